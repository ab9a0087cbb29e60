/*
 * Paints an unwrapped label itself, cutting the text anew at each paint to the width inside the
 * margins, so a resize needs no stored short text; QLabel paints a wrapped one.
 */
#include "base/widgets/elidedlabel.h"

#include <QPainter>

namespace telvoro {

QString ElidedLabel::shownText() const
{
    if (isWrapped())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::setWrapped(bool wrapped)
{
    setWordWrap(wrapped);
    update();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (isWrapped()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), int(alignment()), shownText());
}

} // namespace telvoro
