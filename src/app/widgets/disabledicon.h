#pragma once

#include <QIcon>

namespace telvoro::app {

// The icon with a disabled look that plainly reads as disabled: grey and
// faint. The style's own disabled pictures keep dark line drawings nearly
// as dark as when enabled.
QIcon withDisabledLook(const QIcon &icon);

} // namespace telvoro::app
