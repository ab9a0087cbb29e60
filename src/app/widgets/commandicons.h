#pragma once

#include <QIcon>

namespace telvoro::app {

// The main window's commands whose style pictures would say something
// else (an info sign for the chart, a magnifier for the settings, a floppy
// disk for the export).
enum class CommandPicture {
    Chart,    // "Нарисовать диаграмму" and the "Диаграммы" page: a pie
    Settings, // "Настройки": a gear
    Export,   // "Экспорт отчета в Excel": a spreadsheet
};

// The desktop theme's icon for the command where the theme has one, else
// the drawn picture.
QIcon commandIcon(CommandPicture picture);
// The picture drawn by the program, the same everywhere.
QIcon drawnCommandIcon(CommandPicture picture);

} // namespace telvoro::app
