#pragma once

#include <QApplication>

namespace telvoro::app {

// The program's application object. A failure that no handler catches ends
// that handler only: it is shown in the standard error box and the program
// goes on with the next event.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace telvoro::app
