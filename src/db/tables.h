#pragma once

#include "base/records.h"
#include "db/base.h"
#include "db/callstable.h"
#include "db/sqlite.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace telvoro::db {


enum class Table { Calls, Users, Groups, TelCodes };

// "<folder>/Calls.db" and so on; the table inside each file has the file's base name.
QString tableFileName(Table table);
QString tablePath(const QString &dataFolder, Table table);
// Where a program keeps its tables unless told otherwise: "Data" beside the
// program file when the folder holds the marker file the build leaves there
// (a program run from its build folder), otherwise the user's data folder
// $XDG_DATA_HOME/Telvoro/Data (~/.local/share/Telvoro/Data), since an
// installed program cannot write beside itself.
QString dataFolderFor(const QString &programFolder);
QString defaultDataFolder();
// The marker file's name.
QString dataBesideProgramMarker();

// ---- The columns of the three small tables (Users, Groups, TelCodes)

// How a column's values are held and read back (a server sends each as text).
enum class ColumnKind { Integer, Real, Text };

struct TableColumn
{
    const char *name;
    ColumnKind kind;
    const char *fileType;   // its declaration in the table file
    const char *serverType; // and on a database server
};

// A small table as both kinds of base hold it: the columns in stored order.
// A table file gives the stored order by its rowid; a server by serverOrder,
// either a column of the list or "Id", an identity column of the server's
// own that is not in the list.
struct SmallTable
{
    Table table;
    const char *name;
    const char *serverOrder;
    QList<TableColumn> columns;
};

// The layout of Users, Groups or TelCodes (not Calls: see callstable.h).
const SmallTable &smallTable(Table table);
// Its column names in stored order, comma-separated; quoted for a server,
// which keeps the names' case only so.
QByteArray columnNames(Table table, bool quoted = false);
// The CREATE statement of the table in its file, and on a server in the
// given schema.
QByteArray tableSchemaSql(Table table);
QByteArray tableServerSchemaSql(Table table, const char *schema);
// The server's COPY statement taking rows of all the columns, in order,
// as text.
QByteArray serverCopySql(Table table);
// The columns of an editing grid's row fields (GridRow), in the grid's
// order: Users' Name, NumberTel, GroupID and Abonplata; Groups' Name.
QList<TableColumn> gridColumns(Table table);

// Makes the folder and every missing table; a missing TelCodes.db is filled
// from the built-in dialling-code reference in one step: it is made whole at
// telCodesBuildingPath() and renamed into place, so a start killed while it
// fills leaves no TelCodes.db, and the next start makes it again (what was
// left beside it is made anew). An existing file is never replaced: one that
// is not a readable table makes a DbError naming it.
void prepareDataFolder(const QString &dataFolder);
QString telCodesBuildingPath(const QString &telCodesPath);
// Heard after each row of the reference is written while TelCodes.db is
// made: the tests stop the program there, as a kill would. Empty: none.
void setTelCodesRowHook(std::function<void(qsizetype rows)> hook);
// The same for some of the tables only (none: nothing is made, not even the
// folder), so that a broken table stands in the way of what needs it alone.
void prepareTables(const QString &dataFolder, const QList<Table> &tables);
QList<Table> allTables();

// Whether the file at path is there but is no readable table file (not a
// database, or damaged); a file that is only busy is not broken.
bool isBrokenTableFile(const QString &path);
// Renames a broken table file to "<path>.broken-<yyyyMMdd-HHmmss>", with the
// journal files beside it, so that a new table can take its place; the new
// name. Throws DbError when the file cannot be moved.
QString moveBrokenTableAside(const QString &path);

// The built-in dialling-code reference, in its stored order.
QList<DialCodeEntry> builtInDialCodes();

// Opens an existing table file and makes sure it really is a database; a
// DbError naming the file otherwise.
Database openExistingTable(const QString &path, Database::Mode mode = Database::Mode::ReadWrite);

} // namespace telvoro::db
