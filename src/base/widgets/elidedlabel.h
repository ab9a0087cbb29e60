#pragma once

#include <QLabel>

namespace telvoro {

// A one-line label that shows a text too long for it with "…" in the
// middle, so that both ends stay in sight; text() stays the whole text.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace telvoro
