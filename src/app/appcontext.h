#pragma once

#include "app/settings.h"
#include "app/settingsstore.h"

#include <QString>
#include <QStringList>

namespace telvoro {

// What the running program holds once, process-wide: where the tables and the
// settings live, the current settings, and the subscriber numbers met by the
// last import run.
struct AppContext
{
    SettingsStore *store = nullptr;
    QString dataFolder;
    // The folder of the program file, where the documentation is looked for
    // first; empty means the running program's own folder.
    QString programFolder;
    CurrentSettings current;
    QStringList importedNumberList;
    // The program's short date and long time formats, in the profile's
    // notation (fDate, fTime); empty until a profile has been read.
    QString shortDateFormat;
    QString longTimeFormat;
};

} // namespace telvoro
