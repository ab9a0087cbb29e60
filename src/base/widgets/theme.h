#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The look the windows share: their colours, fonts and the shape of the
// borderless panels, each given once here so that the windows cannot drift
// apart.
namespace telvoro::theme {

// The program's green: the import and About panels, the settings dialog's
// text fields and lists, the subscriber views and the hints.
inline const QColor kGreen(192, 220, 192);
// The tick of the check boxes the program draws itself.
inline const QColor kTickGreen(0, 110, 0);

// The corner radius of the borderless rounded panels (the import and About
// windows).
constexpr int kPanelCorner = 14;

// The family the windows are designed in.
inline const QString kDesignFamily = QStringLiteral("MS Sans Serif");

// The designed windows' font: MS Sans Serif 8 points, or the platform's
// plain sans-serif where that font is missing.
QFont designFont();
// Courier New at the given size, or the platform's monospaced font where
// that font is missing: the report views' fixed-width texts.
QFont monospacedFont(int pointSize);

} // namespace telvoro::theme
