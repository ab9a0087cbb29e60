#pragma once

#include <QObject>

namespace telvoro::app {

// The application's hint style: 10-point type on RGB(192, 220, 192), shown up
// to 10 seconds. Installed on the application once; further installs do nothing.
class HintStyle : public QObject
{
    Q_OBJECT

public:
    static void install();
    static constexpr int kHideTimeoutMs = 10000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace telvoro::app
