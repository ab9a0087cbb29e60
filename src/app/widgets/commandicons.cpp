/*
 * Supplies the icons of three commands, from the desktop theme or drawn with QPainter. The drawing
 * functions work in a square of 16 units, and drawnCommandIcon scales them onto one pixmap for
 * each icon size.
 */
#include "app/widgets/commandicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace telvoro::app {

namespace {

void drawPie(QPainter &p)
{
    const QRectF disc(1.5, 1.5, 13, 13);
    p.setPen(QPen(QColor(40, 70, 120), 1));
    p.setBrush(QColor(70, 130, 200));
    p.drawEllipse(disc);
    p.setBrush(QColor(240, 180, 40));
    // Negative spans run clockwise: this slice goes from 90 degrees at the top to -30, the next
    // from there to -100, and the remaining 170 degrees keep the blue of the whole disc.
    p.drawPie(disc, 90 * 16, -120 * 16);
    p.setBrush(QColor(200, 60, 50));
    p.drawPie(disc, -30 * 16, -70 * 16);
}

void drawGear(QPainter &p)
{
    QPainterPath gear;
    constexpr int kTeeth = 8;
    // Sixteen steps of 22.5 degrees alternate between tooth (7.2) and gap (5.4). Each adds two
    // points, 0.18 radians to either side, so teeth and gaps get flat ends.
    for (int i = 0; i < kTeeth * 2; ++i) {
        const double angle = std::numbers::pi * i / kTeeth;
        const double radius = i % 2 == 0 ? 7.2 : 5.4;
        const QPointF a(8 + radius * std::cos(angle - 0.18), 8 + radius * std::sin(angle - 0.18));
        const QPointF b(8 + radius * std::cos(angle + 0.18), 8 + radius * std::sin(angle + 0.18));
        if (i == 0)
            gear.moveTo(a);
        else
            gear.lineTo(a);
        gear.lineTo(b);
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(8, 8), 2.2, 2.2);
    // With this rule the inner circle, lying inside the outline, becomes a hole.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(QColor(60, 60, 70), 0.8));
    p.setBrush(QColor(150, 155, 165));
    p.drawPath(gear);
}

void drawSheet(QPainter &p)
{
    p.setPen(QPen(QColor(30, 100, 50), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.fillRect(QRectF(2, 3, 12, 3), QColor(40, 140, 70));
    p.setPen(QPen(QColor(30, 100, 50), 0.8));
    for (double y : {9.0, 11.5})
        p.drawLine(QPointF(2, y), QPointF(14, y));
    for (double x : {6.0, 10.0})
        p.drawLine(QPointF(x, 6), QPointF(x, 13.5));
}

} // namespace

QIcon drawnCommandIcon(CommandPicture picture)
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Size 16 gives factor 1 and size 32 factor 2, so the same coordinates fill both.
        p.scale(size / 16.0, size / 16.0);
        switch (picture) {
        case CommandPicture::Chart:
            drawPie(p);
            break;
        case CommandPicture::Settings:
            drawGear(p);
            break;
        case CommandPicture::Export:
            drawSheet(p);
            break;
        }
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon commandIcon(CommandPicture picture)
{
    switch (picture) {
    case CommandPicture::Chart:
        return QIcon::fromTheme(QStringLiteral("office-chart-pie"), drawnCommandIcon(picture));
    case CommandPicture::Settings:
        return QIcon::fromTheme(QStringLiteral("preferences-system"), drawnCommandIcon(picture));
    case CommandPicture::Export:
        return QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"), drawnCommandIcon(picture));
    }
    // Reached only by a value outside the enumeration.
    return {};
}

} // namespace telvoro::app
