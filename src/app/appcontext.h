#pragma once

#include "base/settings.h"
#include "base/settingsstore.h"
#include "db/tables.h"

#include <QString>
#include <QStringList>

namespace telvoro::app {

// What the running program holds once, process-wide: where the tables and the
// settings live, the current settings, and the subscriber numbers met by the
// last import run.
struct AppContext
{
    SettingsStore *store = nullptr;
    QString dataFolder;
    // The base on a PostgreSQL server (DBConn, a libpq connection string);
    // empty: the table files in dataFolder.
    QString databaseConnInfo;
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

// Where the context's tables live: the server's base when a connection string
// is set, otherwise the table files of the data folder.
db::BaseLocation baseLocation(const AppContext &context);

} // namespace telvoro::app
