#pragma once

#include <QString>

class QWidget;

namespace telvoro {

// The application's standard error box: the message with a full stop
// appended when it ends in none of ". ? ! …", under the application title,
// error icon, OK.
void showErrorBox(QWidget *parent, const QString &message);

// Marks a window as one of the program's own, so that the main window runs
// onActivated when it becomes active again after this one.
void markOwnWindow(QWidget *window);
bool isOwnWindow(const QWidget *window);

} // namespace telvoro
