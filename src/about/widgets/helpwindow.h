#pragma once

#include <QDialog>

class QTextBrowser;

namespace telvoro::about {

// "Справка": the documentation's HTML page shown by the program itself, for
// a desktop that has neither an RTF program nor a browser. Not modal; its
// links within the page move through it, links to the web go to the
// desktop.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *parent = nullptr);

    // Shows the page of the file `htmlFile` from its beginning.
    void showPage(const QString &htmlFile);

    QTextBrowser *m_browser = nullptr;
};

} // namespace telvoro::about
