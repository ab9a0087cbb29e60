/*
 * Describes the small tables once and derives from that description their CREATE and COPY
 * statements, column lists and grid columns. From these it makes a data folder ready:
 * prepareTables() creates or probes each table file, while a missing TelCodes.db is filled beside
 * its place and renamed into it. prepareBase() does this for a folder or hands the work to the
 * server code. Broken files are recognised and moved aside by separate functions that the
 * preparation itself does not call. At the end, WriteTransaction holds a write that is rolled back
 * unless it was committed.
 */
#include "db/tables.h"

#include "db/postgres.h"
#include "db/sqlite/tablefiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace telvoro::db {

namespace {

constexpr const char *kCallsPageSize = "PRAGMA page_size = 65536";

// The statements are kept in statics because the caller gets a bare pointer into them, which would
// dangle if it pointed into a local QByteArray.
const char *schemaFor(Table table)
{
    if (table == Table::Calls) {
        static const QByteArray calls = callsSchemaSql();
        return calls.constData();
    }
    static const QByteArray users = tableSchemaSql(Table::Users);
    static const QByteArray groups = tableSchemaSql(Table::Groups);
    static const QByteArray telCodes = tableSchemaSql(Table::TelCodes);
    return (table == Table::Users ? users : table == Table::Groups ? groups : telCodes).constData();
}

QByteArray join(const QList<QByteArray> &parts)
{
    QByteArray joined;
    for (const QByteArray &part : parts) {
        if (!joined.isEmpty())
            joined += ", ";
        joined += part;
    }
    return joined;
}

// Adds the quotes but does not double a quote inside the name, so it suits only plain names like
// those in smallTable().
QByteArray quotedName(const char *name)
{
    return '"' + QByteArray(name) + '"';
}

QByteArray serverTableName(Table table)
{
    return QByteArray(pg::SchemaName) + '.' + quotedName(smallTable(table).name);
}

// Splits one line of the reference CSV: commas, double quotes around a field
// that holds a comma or a quote, "" for a quote inside one.
QStringList splitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it to end it. So "a," gives "a" and an empty field, and an
    // empty line gives one empty field.
    fields << field;
    return fields;
}

std::function<void(qsizetype)> &telCodesRowHook()
{
    static std::function<void(qsizetype)> hook;
    return hook;
}

void fillTelCodes(const QString &path)
{
    // The table must already exist in the file. One transaction spans all the rows, which spares
    // SQLite a separate commit to disk for each row.
    sqlite::TelCodesFile codes(Database(path, Database::Mode::ReadWrite));
    Transaction transaction(codes.database());
    qsizetype written = 0;
    for (const DialCodeEntry &entry : builtInDialCodes()) {
        codes.append(entry);
        // Called after a row is written but before the commit, with the count starting at 1, so a
        // stop here leaves the rows uncommitted.
        if (telCodesRowHook())
            telCodesRowHook()(++written);
    }
    transaction.commit();
}

// The journal goes too, since SQLite would take a leftover one as belonging to the next file of
// that name and roll it back into it. Files that are not there are passed over.
void removeWithJournal(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Makes TelCodes.db in one step: the reference is filled beside its place
// and renamed into it once whole, so that the file at its place is always
// complete. A start killed while filling leaves only the file beside it,
// which the next start makes anew.
void makeTelCodes(const QString &path)
{
    const QString building = telCodesBuildingPath(path);
    removeWithJournal(building);
    try {
        {
            // The inner block closes this connection before fillTelCodes() opens its own on the
            // same file.
            Database db(building, Database::Mode::ReadWriteCreate);
            db.exec(schemaFor(Table::TelCodes));
        }
        fillTelCodes(building);
    } catch (const DbError &) {
        // A damaged built-in reference also arrives here as a DbError, since it is read during the
        // filling. Other exceptions leave the file behind, and the removal at the start of the
        // next attempt clears it.
        removeWithJournal(building);
        throw;
    }
    if (std::rename(QFile::encodeName(building).constData(), QFile::encodeName(path).constData()) != 0) {
        // The reason is read before the clean-up, because removing files may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        removeWithJournal(building);
        throw DbError(
            QStringLiteral("%1: не удалось поставить на место справочник телефонных кодов: %2").arg(path, reason));
    }
    // The rename itself outlasts a power cut once the folder is written.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    // A folder that cannot be opened or synced is not an error: the table is already complete and
    // in place, and only its surviving a power cut is less certain.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

// The layouts are built once and live as long as the program, so the reference may be kept. The
// order of the columns matters: the CREATE statements, columnNames() and COPY all follow it, and
// rows sent to the server must give their values in that same order.
const SmallTable &smallTable(Table table)
{
    static const SmallTable users{Table::Users,
                                  "Users",
                                  "Id",
                                  {{"GroupID", ColumnKind::Integer, "INTEGER", "bigint"},
                                   {"Name", ColumnKind::Text, "TEXT", "text"},
                                   {"NumberTel", ColumnKind::Integer, "INTEGER", "bigint"},
                                   {"Abonplata", ColumnKind::Real, "REAL", "double precision"}}};
    // Ind is the group's number: the file gives it out itself, the server
    // from a sequence unless a copied base brings its numbers along.
    static const SmallTable groups{Table::Groups,
                                   "Groups",
                                   "Ind",
                                   {{"Ind", ColumnKind::Integer, "INTEGER PRIMARY KEY AUTOINCREMENT",
                                     "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
                                    {"Name", ColumnKind::Text, "TEXT", "text"},
                                    {"Kkk", ColumnKind::Integer, "INTEGER", "bigint"}}};
    // Type is the one number here that the server holds in 32 bits; the table file's INTEGER takes
    // up to 64.
    static const SmallTable telCodes{Table::TelCodes,
                                     "TelCodes",
                                     "Id",
                                     {{"OneCode", ColumnKind::Text, "TEXT", "text"},
                                      {"TwoCode", ColumnKind::Text, "TEXT", "text"},
                                      {"Punkt", ColumnKind::Text, "TEXT", "text"},
                                      {"Type", ColumnKind::Integer, "INTEGER", "integer"}}};
    switch (table) {
    case Table::Users:
        return users;
    case Table::Groups:
        return groups;
    case Table::TelCodes:
        return telCodes;
    case Table::Calls:
        break;
    }
    // Calls ends up here, so every function that starts from smallTable() throws for it as well.
    throw DbError(QStringLiteral("таблица звонков устроена не так, как ее создает программа"));
}

// For Groups, quoted, the result is "Ind", "Name", "Kkk".
QByteArray columnNames(Table table, bool quoted)
{
    QList<QByteArray> names;
    for (const TableColumn &c : smallTable(table).columns)
        names << (quoted ? quotedName(c.name) : QByteArray(c.name));
    return join(names);
}

// Groups gives CREATE TABLE IF NOT EXISTS Groups ( Ind INTEGER PRIMARY KEY AUTOINCREMENT, Name
// TEXT, Kkk INTEGER); and running it on a file that has the table changes nothing. It does not add
// a column to a table made earlier, so a new column in the layout reaches only new files.
QByteArray tableSchemaSql(Table table)
{
    const SmallTable &t = smallTable(table);
    QList<QByteArray> columns;
    for (const TableColumn &c : t.columns)
        columns << QByteArray(c.name) + ' ' + c.fileType;
    // The text a file keeps in its schema, as the first files were made.
    return "CREATE TABLE IF NOT EXISTS " + QByteArray(t.name) + " ( " + join(columns) + ");";
}

QByteArray tableServerSchemaSql(Table table, const char *schema)
{
    const SmallTable &t = smallTable(table);
    QList<QByteArray> columns;
    // Groups is ordered by Ind, which is in its list and already carries the primary key. Users
    // and TelCodes are ordered by Id, which their lists lack, so it is put in front of them.
    bool orderIsColumn = false;
    for (const TableColumn &c : t.columns) {
        columns << quotedName(c.name) + ' ' + c.serverType;
        orderIsColumn |= qstrcmp(c.name, t.serverOrder) == 0;
    }
    // The identity column giving the stored order a file's rowid gives.
    if (!orderIsColumn)
        columns.prepend(quotedName(t.serverOrder) + " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    return "CREATE TABLE IF NOT EXISTS " + QByteArray(schema) + '.' + quotedName(t.name) + " ( " + join(columns) + ");";
}

QByteArray serverCopySql(Table table)
{
    // Naming the columns lets the server number Id itself for Users and TelCodes. For Groups the
    // list includes Ind, so copied rows bring their own numbers, and PostgreSQL does not advance
    // the identity's sequence for them.
    return "COPY " + serverTableName(table) + " (" + columnNames(table, true) + ") FROM STDIN";
}

// The outer loop runs over the grid's names, so the result follows the grid and not the stored
// order: GroupID is stored first in Users but comes third here. This order must stay in step with
// UsersGridField and GroupsGridField, whose values index a row's fields.
QList<TableColumn> gridColumns(Table table)
{
    const QList<const char *> names = table == Table::Users
                                          ? QList<const char *>{"Name", "NumberTel", "GroupID", "Abonplata"}
                                          : QList<const char *>{"Name"};
    QList<TableColumn> columns;
    for (const char *name : names) {
        for (const TableColumn &c : smallTable(table).columns) {
            if (qstrcmp(c.name, name) == 0)
                columns << c;
        }
    }
    return columns;
}

Database openExistingTable(const QString &path, Database::Mode mode)
{
    if (!QFileInfo::exists(path))
        throw DbError(QStringLiteral("%1: файла таблицы нет").arg(path));
    Database db(path, mode);
    // SQLite does not read a file's header on opening it, so a file that is no database would be
    // noticed only at some later query. Counting the schema's rows forces that read now. A file of
    // zero bytes passes, since SQLite takes it for an empty database.
    Statement probe(db, "SELECT count(*) FROM sqlite_master");
    probe.step();
    return db;
}

QString tableFileName(Table table)
{
    switch (table) {
    case Table::Calls:
        return QStringLiteral("Calls.db");
    case Table::Users:
        return QStringLiteral("Users.db");
    case Table::Groups:
        return QStringLiteral("Groups.db");
    case Table::TelCodes:
        return QStringLiteral("TelCodes.db");
    }
    return {};
}

QString tablePath(const QString &dataFolder, Table table)
{
    return QDir(dataFolder).filePath(tableFileName(table));
}

QString dataBesideProgramMarker()
{
    return QStringLiteral("data-beside-program");
}

// Only names the folder, which need not exist yet. The marker has to be a file; a folder of that
// name does not count.
QString dataFolderFor(const QString &programFolder)
{
    const QDir program(programFolder);
    if (QFileInfo(program.filePath(dataBesideProgramMarker())).isFile())
        return program.filePath(QStringLiteral("Data"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Telvoro/Data"));
}

QString defaultDataFolder()
{
    // Qt knows the program's folder only once the QCoreApplication object exists, so this must not
    // be called before that.
    return dataFolderFor(QCoreApplication::applicationDirPath());
}

QString telCodesBuildingPath(const QString &telCodesPath)
{
    return telCodesPath + QStringLiteral(".new");
}

void setTelCodesRowHook(std::function<void(qsizetype rows)> hook)
{
    telCodesRowHook() = std::move(hook);
}

void prepareDataFolder(const QString &dataFolder)
{
    prepareTables(dataFolder, allTables());
}

// Uses SQLite directly to get at the result code, and opens read-only so that asking does not
// create a file. A missing path counts as not broken.
bool isBrokenTableFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // SQLite may hand back a handle even when opening fails, so it is closed in either case;
    // closing a null one does nothing.
    sqlite3_close(db);
    // A busy or locked file is someone else's, not a broken one.
    return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
}

// The stamp is exact to the second, so a second file put aside within the same second gets -2 at
// the end, the next -3. The table file moves first: if that fails, the throw comes before its
// journal files are touched and they stay together.
QString moveBrokenTableAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside))
        throw DbError(QStringLiteral("%1: не удалось отложить файл в %2").arg(path, aside));
    // A journal left beside the broken file would be played into the new one.
    for (const char *companion : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(companion);
        if (QFileInfo::exists(from))
            QFile::rename(from, aside + QLatin1String(companion));
    }
    // Companions keep their suffix after the new name, which is where SQLite looks for them when
    // the put-aside file is opened. One that cannot be moved raises no error.
    return aside;
}

QList<Table> allTables()
{
    return {Table::Calls, Table::Users, Table::Groups, Table::TelCodes};
}

// Tables are made one after another, so a DbError at one leaves those before it in the list ready
// and those after it untouched.
void prepareTables(const QString &dataFolder, const QList<Table> &tables)
{
    if (tables.isEmpty())
        return;
    if (!QDir().mkpath(dataFolder))
        throw DbError(QStringLiteral("%1: не удалось создать папку данных").arg(dataFolder));

    for (Table table : tables) {
        const QString path = tablePath(dataFolder, table);
        // Asked before anything is opened, because opening in ReadWriteCreate mode makes the file.
        const bool existed = QFileInfo::exists(path);
        // Only a missing file is filled from the reference; an existing TelCodes.db whose rows
        // were deleted stays empty.
        if (table == Table::TelCodes && !existed) {
            makeTelCodes(path);
            continue;
        }
        {
            Database db = existed ? openExistingTable(path) : Database(path, Database::Mode::ReadWriteCreate);
            // Large pages for the call table: fewer pages to fill and
            // write while an import appends, and a shallower index. The
            // size can only be chosen before the first table is made.
            if (!existed && table == Table::Calls)
                db.exec(kCallsPageSize);
            // Run on existing files too, so that an empty database gets its table.
            db.exec(schemaFor(table));
        }
    }
}

QList<DialCodeEntry> builtInDialCodes()
{
    QFile file(QStringLiteral(":/data/telcodes.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw DbError(QStringLiteral("встроенный справочник телефонных кодов отсутствует"));
    QList<DialCodeEntry> entries;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QStringList fields = splitCsvLine(lines.at(i).trimmed());
        if (fields.size() != 4)
            throw DbError(QStringLiteral("встроенный справочник телефонных кодов поврежден в строке %1").arg(i + 1));
        // A fourth field that is not a number becomes 0, as toInt() gives.
        entries.append({fields.at(0), fields.at(1), fields.at(2), fields.at(3).toInt()});
    }
    return entries;
}

// ---- Bases and transactions

void prepareBase(const BaseLocation &base)
{
    if (!base.onServer()) {
        prepareDataFolder(base.dataFolder);
        return;
    }
    pg::Connection server(base.connInfo);
    pg::prepareBase(server, builtInDialCodes());
}

// m_open is null once the transaction was committed or moved away, and only an object that still
// holds it rolls back.
WriteTransaction::WriteTransaction(std::unique_ptr<Open> open)
    : m_open(std::move(open))
{
}

WriteTransaction::~WriteTransaction()
{
    // Leaving a scope early, by a return or an exception, thus undoes the write. Destructors are
    // noexcept, so an exception escaping rollback() would end the program.
    if (m_open)
        m_open->rollback();
}

WriteTransaction::WriteTransaction(WriteTransaction &&other) noexcept = default;

WriteTransaction &WriteTransaction::operator=(WriteTransaction &&other) noexcept
{
    // Without this check, assigning an object to itself would roll back its own open transaction.
    if (this != &other) {
        if (m_open)
            m_open->rollback();
        m_open = std::move(other.m_open);
    }
    return *this;
}

// Needs an open transaction: after a successful commit or a move m_open is null, so this may
// succeed only once per object.
void WriteTransaction::commit()
{
    // Left open when the commit fails, so that it is rolled back.
    m_open->commit();
    m_open.reset();
}

} // namespace telvoro::db
