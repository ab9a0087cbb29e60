/*
 * Paints small tool-button pictures with QPainter and wraps them in a QIcon. icon() asks render()
 * for pixmaps in two scales and two states; render() sets up a transparent pixmap and a painter,
 * and draw() chooses the shapes for the requested Picture. Shapes are given in units of a 16 by 16
 * square whatever the scale. Nothing is cached, so each icon() call paints four pixmaps anew.
 */
#include "subscribers/widgets/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace telvoro::subscribers::pictures {

namespace {

const QColor kInk(40, 40, 40);
const QColor kBoxFill(255, 255, 255);
const QColor kTick(0, 110, 0);
const QColor kNavInk(0, 0, 128);
const QColor kRed(176, 0, 0);

void drawBox(QPainter &p)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kBoxFill);
    // A pen 1 wide centred on 2.5 covers 2 to 3, so the half offset keeps the antialiased frame
    // sharp at scale 1.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
}

void drawTick(QPainter &p, const QColor &color)
{
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
}

// x is the left edge of a shape 5 wide whichever way it points: at 5.5 the right-pointing tip is
// at 10.5 and the left-pointing one at 5.5.
void drawTriangle(QPainter &p, bool right, qreal x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kNavInk);
    QPolygonF t = right ? QPolygonF({QPointF(x, 3.5), QPointF(x + 5, 8), QPointF(x, 12.5)})
                        : QPolygonF({QPointF(x + 5, 3.5), QPointF(x, 8), QPointF(x + 5, 12.5)});
    p.drawPolygon(t);
}

void draw(QPainter &p, Picture picture)
{
    switch (picture) {
    case Picture::TickAll:
        drawBox(p);
        drawTick(p, kTick);
        break;
    case Picture::UntickAll:
        drawBox(p);
        break;
    case Picture::ExpandAll:
    case Picture::CollapseAll:
        drawBox(p);
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        // The horizontal stroke alone is a minus; the vertical one turns it into a plus.
        if (picture == Picture::ExpandAll)
            p.drawLine(QPointF(8, 5), QPointF(8, 11));
        break;
    case Picture::SwitchView:
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        // A tree on the left, a list on the right.
        p.drawLine(QPointF(2.5, 3), QPointF(2.5, 12.5));
        p.drawLine(QPointF(2.5, 7.5), QPointF(5, 7.5));
        p.drawLine(QPointF(2.5, 12.5), QPointF(5, 12.5));
        p.fillRect(QRectF(1, 1.5, 4, 3), kInk);
        p.fillRect(QRectF(5, 6, 2.5, 3), kInk);
        p.fillRect(QRectF(5, 11, 2.5, 3), kInk);
        // A bar reaches 1 above and below its y: 7.5 fills 6.5 to 8.5, level with the middle box
        // on the left.
        for (qreal y : {3.0, 7.5, 12.0})
            p.fillRect(QRectF(10, y - 1, 5, 2), kNavInk);
        break;
    case Picture::First:
        p.fillRect(QRectF(4, 3.5, 1.5, 9), kNavInk);
        drawTriangle(p, false, 6);
        break;
    case Picture::Prior:
        drawTriangle(p, false, 5.5);
        break;
    case Picture::Next:
        drawTriangle(p, true, 5.5);
        break;
    case Picture::Last:
        drawTriangle(p, true, 5);
        p.fillRect(QRectF(10.5, 3.5, 1.5, 9), kNavInk);
        break;
    case Picture::Insert:
        p.fillRect(QRectF(3, 7, 10, 2), kNavInk);
        p.fillRect(QRectF(7, 3, 2, 10), kNavInk);
        break;
    case Picture::Delete:
        p.fillRect(QRectF(3, 7, 10, 2), kNavInk);
        break;
    case Picture::Edit: {
        p.setPen(QPen(kNavInk, 1));
        p.setBrush(QColor(255, 230, 150));
        QPolygonF pencil({QPointF(3, 13), QPointF(4, 10), QPointF(11, 3), QPointF(13, 5), QPointF(6, 12)});
        p.drawPolygon(pencil);
        break;
    }
    case Picture::Post:
        drawTick(p, kNavInk);
        break;
    case Picture::Cancel: {
        QPen pen(kRed, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    }
    case Picture::Refresh: {
        QPen pen(kNavInk, 1.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
        // arc runs from 60 to 340 degrees and the arrowhead sits at its 60-degree end.
        p.drawArc(QRectF(3.5, 3.5, 9, 9), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kNavInk);
        p.drawPolygon(QPolygonF({QPointF(9.5, 1.5), QPointF(13, 4.5), QPointF(9, 6.5)}));
        break;
    }
    }
}

QPixmap render(Picture picture, qreal scale, bool disabled)
{
    QPixmap pixmap(QSize(16, 16) * scale);
    // At scale 2 the pixmap has 32 by 32 device pixels; the ratio, set before the painter opens,
    // lets draw() keep its 16 units.
    pixmap.setDevicePixelRatio(scale);
    // A new QPixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (disabled)
        p.setOpacity(0.35);
    draw(p, picture);
    return pixmap;
}

} // namespace

QIcon icon(Picture picture)
{
    QIcon result;
    for (qreal scale : {1.0, 2.0}) {
        result.addPixmap(render(picture, scale, false), QIcon::Normal);
        result.addPixmap(render(picture, scale, true), QIcon::Disabled);
    }
    return result;
}

} // namespace telvoro::subscribers::pictures
