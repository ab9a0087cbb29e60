/*
 * Builds the shared fonts, each with a style hint that guides Qt's substitute for a missing
 * family.
 */
#include "base/widgets/theme.h"

namespace telvoro::theme {

QFont designFont()
{
    QFont font(kDesignFamily, 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont monospacedFont(int pointSize)
{
    QFont font(QStringLiteral("Courier New"), pointSize);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace telvoro::theme
