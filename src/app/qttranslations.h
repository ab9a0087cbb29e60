#pragma once

class QCoreApplication;

namespace telvoro::app {

// Installs Qt's own Russian texts (standard buttons, file and print dialogs,
// context menus of text fields) on the application, whatever the system's
// language: the program speaks Russian throughout. Returns false when the
// translation files are missing; Qt's English texts stay then.
bool installQtTranslations(QCoreApplication &app);

} // namespace telvoro::app
