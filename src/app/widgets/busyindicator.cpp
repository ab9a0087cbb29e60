/*
 * Draws a three-quarter arc that turns while active. The timer id is also the active flag:
 * setActive starts or kills the timer, timerEvent advances the angle, and paintEvent draws only
 * while the id is not zero.
 */
#include "app/widgets/busyindicator.h"

#include <QPainter>
#include <QTimerEvent>

namespace telvoro::app {

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
}

void BusyIndicator::setActive(bool active)
{
    if (active == isActive())
        return;
    if (active) {
        m_timer = startTimer(80);
    } else {
        killTimer(m_timer);
        m_timer = 0;
    }
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    if (!isActive())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Qt counts sixteenths of a degree, anticlockwise, so the minus sign turns the arc clockwise.
    painter.drawArc(rect().adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer) {
        m_angle = (m_angle + 30) % 360;
        update();
    }
}

} // namespace telvoro::app
