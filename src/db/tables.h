#pragma once

#include "db/base.h"
#include "db/callstable.h"
#include "base/records.h"
#include "db/sqlite.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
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

// Makes the folder and every missing table; a missing TelCodes.db is filled
// from the built-in dialling-code reference. An existing file is never
// replaced: one that is not a readable table makes a DbError naming it.
void prepareDataFolder(const QString &dataFolder);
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

// A Users.db row's number and fee as the report's fee search reads them:
// NULL, and a text where a number belongs, are empty.
struct SubscriberFee
{
    std::optional<qint64> numberTel;
    std::optional<double> abonplata;
};

class UsersTable
{
public:
    explicit UsersTable(const QString &dataFolder);
    explicit UsersTable(const BaseLocation &base);
    ~UsersTable();

    // The table file; only for a base of table files.
    Database &database() { return m_db; }
    WriteTransaction beginWrite();
    QList<Subscriber> all();
    // Every row's number and fee, in table order.
    QList<SubscriberFee> fees();
    qint64 append(const Subscriber &subscriber);
    // Appends rows in this order; on a server with one COPY, not a statement
    // a row.
    void appendAll(const QList<Subscriber> &subscribers);
    void update(const Subscriber &subscriber);

private:
    Database m_db;
    std::unique_ptr<pg::Connection> m_server;
};

class GroupsTable
{
public:
    explicit GroupsTable(const QString &dataFolder);
    explicit GroupsTable(const BaseLocation &base);
    ~GroupsTable();

    // The table file; only for a base of table files.
    Database &database() { return m_db; }
    QList<SubscriberGroup> all();
    qint64 append(const QString &name);

private:
    Database m_db;
    std::unique_ptr<pg::Connection> m_server;
};

class TelCodesTable
{
public:
    explicit TelCodesTable(const QString &dataFolder);
    explicit TelCodesTable(const BaseLocation &base);
    ~TelCodesTable();

    // The table file; only for a base of table files.
    Database &database() { return m_db; }
    QList<DialCodeEntry> all();

private:
    Database m_db;
    std::unique_ptr<pg::Connection> m_server;
};

} // namespace telvoro::db
