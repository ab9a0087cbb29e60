/*
 * Passes every event on to Qt and turns an exception that escapes a handler into a text for the
 * error box. The three catch clauses only fill the message, so a single call below them shows it.
 */
#include "app/widgets/application.h"

#include "base/error.h"
#include "base/widgets/errorbox.h"

#include <exception>

namespace telvoro::app {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Неизвестная ошибка");
    }
    // Shown outside the handler, once the exception is gone.
    showErrorBox(activeWindow(), message);
    // An event whose handler failed counts as handled.
    return true;
}

} // namespace telvoro::app
