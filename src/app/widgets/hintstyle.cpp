/*
 * Sets the colours and font of all tool tips and shows widgets' hints with its own time limit.
 * install puts one filter on the application object, which then sees the events of its widgets.
 */
#include "app/widgets/hintstyle.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace telvoro::app {

void HintStyle::install()
{
    static HintStyle *installed = nullptr;
    if (installed)
        return;
    installed = new HintStyle(qApp);
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(192, 220, 192));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(palette);
    QFont font = QToolTip::font();
    font.setPointSize(10);
    QToolTip::setFont(font);
    qApp->installEventFilter(installed);
}

bool HintStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && !widget->toolTip().isEmpty()) {
            auto *help = static_cast<QHelpEvent *>(event);
            QToolTip::showText(help->globalPos(), widget->toolTip(), widget, {}, kHideTimeoutMs);
            // Stops the event, or the widget would show the hint again with Qt's own timeout.
            // Widgets without a hint text get the event as usual.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace telvoro::app
