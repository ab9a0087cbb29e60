#pragma once

#include <QLabel>

namespace telvoro {

// A one-line label that shows a text too long for it with "…" in the
// middle, so that both ends stay in sight; text() stays the whole text.
// Set to wrap, it shows the whole text on as many lines as it needs
// (heightForWidth tells how high that is).
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shownText() const;

    void setWrapped(bool wrapped);
    bool isWrapped() const { return wordWrap(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace telvoro
