#include "db/tables.h"

#include "db/postgres.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace telvoro::db {

namespace {

constexpr const char *kCallsPageSize = "PRAGMA page_size = 65536";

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

QByteArray quotedName(const char *name)
{
    return '"' + QByteArray(name) + '"';
}

QByteArray serverTableName(Table table)
{
    return QByteArray(pg::SchemaName) + '.' + quotedName(smallTable(table).name);
}

// "?, ?, ?" for a table file, "$1, $2, $3" for a server: one a column.
QByteArray placeholders(Table table, bool server)
{
    QList<QByteArray> marks;
    for (qsizetype i = 0; i < smallTable(table).columns.size(); ++i)
        marks << (server ? '$' + QByteArray::number(i + 1) : QByteArray("?"));
    return join(marks);
}

// The whole table in stored order, optionally led by what gives that order
// (rowid, or the server's order column).
QByteArray selectAllSql(Table table, bool server, bool withOrder = false)
{
    const SmallTable &t = smallTable(table);
    const QByteArray order = server ? quotedName(t.serverOrder) : QByteArray("rowid");
    return "SELECT " + (withOrder ? order + ", " : QByteArray()) + columnNames(table, server) + " FROM "
        + (server ? serverTableName(table) : QByteArray(t.name)) + " ORDER BY " + order;
}

QByteArray insertSql(Table table, bool server)
{
    return "INSERT INTO " + (server ? serverTableName(table) : QByteArray(smallTable(table).name)) + " ("
        + columnNames(table, server) + ") VALUES (" + placeholders(table, server) + ')';
}

// Sets every column of the row whose rowid (a server: order column) is
// the last parameter.
QByteArray updateSql(Table table, bool server)
{
    const SmallTable &t = smallTable(table);
    QList<QByteArray> sets;
    for (qsizetype i = 0; i < t.columns.size(); ++i) {
        const char *name = t.columns.at(i).name;
        sets << (server ? quotedName(name) + " = $" + QByteArray::number(i + 1) : QByteArray(name) + " = ?");
    }
    const QByteArray key = server ? quotedName(t.serverOrder) + " = $" + QByteArray::number(t.columns.size() + 1)
                                  : QByteArray("rowid = ?");
    return "UPDATE " + (server ? serverTableName(table) : QByteArray(t.name)) + " SET " + join(sets) + " WHERE "
        + key;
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
    fields << field;
    return fields;
}

void fillTelCodes(const QString &path)
{
    Database db(path, Database::Mode::ReadWrite);
    Transaction transaction(db);
    Statement insert(db, insertSql(Table::TelCodes, false).constData());
    for (const DialCodeEntry &entry : builtInDialCodes()) {
        insert.bind(1, entry.oneCode).bind(2, entry.twoCode).bind(3, entry.punkt).bind(4, qint64(entry.type));
        insert.run();
    }
    transaction.commit();
}

} // namespace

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
    static const SmallTable groups{
        Table::Groups,
        "Groups",
        "Ind",
        {{"Ind", ColumnKind::Integer, "INTEGER PRIMARY KEY AUTOINCREMENT",
          "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
         {"Name", ColumnKind::Text, "TEXT", "text"},
         {"Kkk", ColumnKind::Integer, "INTEGER", "bigint"}}};
    static const SmallTable telCodes{Table::TelCodes,
                                     "TelCodes",
                                     "Id",
                                     {{"OneCode", ColumnKind::Text, "TEXT", "text"},
                                      {"TwoCode", ColumnKind::Text, "TEXT", "text"},
                                      {"Punkt", ColumnKind::Text, "TEXT", "text"},
                                      {"Type", ColumnKind::Integer, "INTEGER", "integer"}}};
    switch (table) {
    case Table::Users: return users;
    case Table::Groups: return groups;
    case Table::TelCodes: return telCodes;
    case Table::Calls: break;
    }
    throw DbError(QStringLiteral("the call table has a layout of its own"));
}

QByteArray columnNames(Table table, bool quoted)
{
    QList<QByteArray> names;
    for (const TableColumn &c : smallTable(table).columns)
        names << (quoted ? quotedName(c.name) : QByteArray(c.name));
    return join(names);
}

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
    bool orderIsColumn = false;
    for (const TableColumn &c : t.columns) {
        columns << quotedName(c.name) + ' ' + c.serverType;
        orderIsColumn |= qstrcmp(c.name, t.serverOrder) == 0;
    }
    // The identity column giving the stored order a file's rowid gives.
    if (!orderIsColumn)
        columns.prepend(quotedName(t.serverOrder) + " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    return "CREATE TABLE IF NOT EXISTS " + QByteArray(schema) + '.' + quotedName(t.name) + " ( " + join(columns)
        + ");";
}

QByteArray serverCopySql(Table table)
{
    return "COPY " + serverTableName(table) + " (" + columnNames(table, true) + ") FROM STDIN";
}

Database openExistingTable(const QString &path, Database::Mode mode)
{
    if (!QFileInfo::exists(path))
        throw DbError(QStringLiteral("%1: the table file does not exist").arg(path));
    Database db(path, mode);
    Statement probe(db, "SELECT count(*) FROM sqlite_master");
    probe.step();
    return db;
}

QString tableFileName(Table table)
{
    switch (table) {
    case Table::Calls: return QStringLiteral("Calls.db");
    case Table::Users: return QStringLiteral("Users.db");
    case Table::Groups: return QStringLiteral("Groups.db");
    case Table::TelCodes: return QStringLiteral("TelCodes.db");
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
    return dataFolderFor(QCoreApplication::applicationDirPath());
}

void prepareDataFolder(const QString &dataFolder)
{
    prepareTables(dataFolder, allTables());
}

bool isBrokenTableFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // A busy or locked file is someone else's, not a broken one.
    return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
}

QString moveBrokenTableAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside))
        throw DbError(QStringLiteral("%1: cannot move the file aside to %2").arg(path, aside));
    // A journal left beside the broken file would be played into the new one.
    for (const char *companion : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(companion);
        if (QFileInfo::exists(from))
            QFile::rename(from, aside + QLatin1String(companion));
    }
    return aside;
}

QList<Table> allTables()
{
    return {Table::Calls, Table::Users, Table::Groups, Table::TelCodes};
}

void prepareTables(const QString &dataFolder, const QList<Table> &tables)
{
    if (tables.isEmpty())
        return;
    if (!QDir().mkpath(dataFolder))
        throw DbError(QStringLiteral("%1: cannot create the data folder").arg(dataFolder));

    for (Table table : tables) {
        const QString path = tablePath(dataFolder, table);
        const bool existed = QFileInfo::exists(path);
        {
            Database db = existed ? openExistingTable(path) : Database(path, Database::Mode::ReadWriteCreate);
            // Large pages for the call table: fewer pages to fill and
            // write while an import appends, and a shallower index. The
            // size can only be chosen before the first table is made.
            if (!existed && table == Table::Calls)
                db.exec(kCallsPageSize);
            db.exec(schemaFor(table));
        }
        if (table == Table::TelCodes && !existed) {
            try {
                fillTelCodes(path);
            } catch (const DbError &) {
                // A half-made reference would be taken for a complete one next time.
                QFile::remove(path);
                throw;
            }
        }
    }
}

QList<DialCodeEntry> builtInDialCodes()
{
    QFile file(QStringLiteral(":/data/telcodes.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw DbError(QStringLiteral("the built-in dialling-code reference is missing"));
    QList<DialCodeEntry> entries;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QStringList fields = splitCsvLine(lines.at(i).trimmed());
        if (fields.size() != 4)
            throw DbError(QStringLiteral("the built-in dialling-code reference is damaged at line %1").arg(i + 1));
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

WriteTransaction::WriteTransaction(Database &db) : m_db(&db)
{
    m_db->exec("BEGIN IMMEDIATE");
}

WriteTransaction::WriteTransaction(pg::Connection &server, const char *lockSql) : m_server(&server)
{
    m_server->exec("BEGIN");
    if (!lockSql)
        return;
    try {
        m_server->exec(lockSql);
    } catch (...) {
        m_server->exec("ROLLBACK");
        throw;
    }
}

WriteTransaction::~WriteTransaction()
{
    if (!m_open)
        return;
    try {
        if (m_db)
            m_db->exec("ROLLBACK");
        else
            m_server->exec("ROLLBACK");
    } catch (...) {
        // Nothing more can be done for a transaction that cannot be undone.
    }
}

void WriteTransaction::commit()
{
    if (m_db)
        m_db->exec("COMMIT");
    else
        m_server->exec("COMMIT");
    m_open = false;
}

namespace {

std::unique_ptr<pg::Connection> serverOf(const BaseLocation &base)
{
    return base.onServer() ? std::make_unique<pg::Connection>(base.connInfo) : nullptr;
}

Database fileOf(const BaseLocation &base, Table table)
{
    return base.onServer() ? Database() : openExistingTable(tablePath(base.dataFolder, table));
}

std::optional<qint64> optInteger(const pg::Result &r, int row, int column)
{
    return r.isNull(row, column) ? std::nullopt : std::optional<qint64>(r.integer(row, column));
}

std::optional<QByteArray> param(const std::optional<qint64> &value)
{
    return value ? std::optional(QByteArray::number(*value)) : std::nullopt;
}

QByteArray param(double value)
{
    return QByteArray::number(value, 'g', 17);
}

} // namespace

// ---- Users

UsersTable::UsersTable(const QString &dataFolder) : UsersTable(BaseLocation{dataFolder, {}})
{
}

UsersTable::UsersTable(const BaseLocation &base) : m_db(fileOf(base, Table::Users)), m_server(serverOf(base))
{
}

UsersTable::~UsersTable() = default;

WriteTransaction UsersTable::beginWrite()
{
    if (m_server)
        return WriteTransaction(*m_server, "LOCK TABLE telvoro.\"Users\" IN EXCLUSIVE MODE");
    return WriteTransaction(m_db);
}

QList<Subscriber> UsersTable::all()
{
    QList<Subscriber> rows;
    if (m_server) {
        static const QByteArray select = selectAllSql(Table::Users, true, true);
        const pg::Result r = m_server->query(select.constData());
        for (int i = 0; i < r.rows(); ++i)
            rows.append({r.integer(i, 0), optInteger(r, i, 1), r.text(i, 2), optInteger(r, i, 3),
                         r.isNull(i, 4) ? 0 : r.bytes(i, 4).toDouble()});
        return rows;
    }
    static const QByteArray select = selectAllSql(Table::Users, false, true);
    Statement s(m_db, select.constData());
    while (s.step())
        rows.append({s.integer(0), s.optInteger(1), s.text(2), s.optInteger(3), s.real(4)});
    return rows;
}

QList<SubscriberFee> UsersTable::fees()
{
    QList<SubscriberFee> rows;
    if (m_server) {
        const pg::Result r =
            m_server->query("SELECT \"NumberTel\", \"Abonplata\" FROM telvoro.\"Users\" ORDER BY \"Id\"");
        for (int i = 0; i < r.rows(); ++i)
            rows.append({optInteger(r, i, 0),
                         r.isNull(i, 1) ? std::nullopt : std::optional<double>(r.bytes(i, 1).toDouble())});
        return rows;
    }
    Statement s(m_db, "SELECT"
                      " CASE WHEN typeof(NumberTel) IN ('integer', 'real') THEN NumberTel END,"
                      " CASE WHEN typeof(Abonplata) IN ('integer', 'real') THEN Abonplata END"
                      " FROM Users ORDER BY rowid");
    while (s.step())
        rows.append({s.optInteger(0), s.isNull(1) ? std::nullopt : std::optional<double>(s.real(1))});
    return rows;
}

qint64 UsersTable::append(const Subscriber &subscriber)
{
    if (m_server) {
        static const QByteArray insert = insertSql(Table::Users, true) + " RETURNING \"Id\"";
        return m_server
            ->query(insert.constData(), {param(subscriber.groupId), subscriber.name.toUtf8(),
                                         param(subscriber.numberTel), param(subscriber.abonplata)})
            .integer(0, 0);
    }
    static const QByteArray insert = insertSql(Table::Users, false);
    Statement s(m_db, insert.constData());
    s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel).bind(4, subscriber.abonplata);
    s.run();
    return m_db.lastInsertRowId();
}

void UsersTable::appendAll(const QList<Subscriber> &subscribers)
{
    if (subscribers.isEmpty())
        return;
    if (m_server) {
        QByteArray rows;
        for (const Subscriber &s : subscribers) {
            pg::appendCopyField(rows, param(s.groupId));
            rows += '\t';
            pg::appendCopyText(rows, s.name.toUtf8());
            rows += '\t';
            pg::appendCopyField(rows, param(s.numberTel));
            rows += '\t';
            pg::appendCopyNumber(rows, s.abonplata);
            rows += '\n';
        }
        m_server->copyBegin(serverCopySql(Table::Users).constData());
        m_server->copySend(rows);
        m_server->copyEnd();
        return;
    }
    Statement insert(m_db, insertSql(Table::Users, false).constData());
    for (const Subscriber &s : subscribers) {
        insert.bind(1, s.groupId).bind(2, s.name).bind(3, s.numberTel).bind(4, s.abonplata);
        insert.run();
    }
}

void UsersTable::update(const Subscriber &subscriber)
{
    if (m_server) {
        static const QByteArray update = updateSql(Table::Users, true);
        m_server->query(update.constData(),
                        {param(subscriber.groupId), subscriber.name.toUtf8(), param(subscriber.numberTel),
                         param(subscriber.abonplata), QByteArray::number(subscriber.rowId)});
        return;
    }
    static const QByteArray update = updateSql(Table::Users, false);
    Statement s(m_db, update.constData());
    s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel);
    s.bind(4, subscriber.abonplata).bind(5, subscriber.rowId);
    s.run();
}

// ---- Groups

GroupsTable::GroupsTable(const QString &dataFolder) : GroupsTable(BaseLocation{dataFolder, {}})
{
}

GroupsTable::GroupsTable(const BaseLocation &base) : m_db(fileOf(base, Table::Groups)), m_server(serverOf(base))
{
}

GroupsTable::~GroupsTable() = default;

QList<SubscriberGroup> GroupsTable::all()
{
    QList<SubscriberGroup> rows;
    if (m_server) {
        static const QByteArray select = selectAllSql(Table::Groups, true);
        const pg::Result r = m_server->query(select.constData());
        for (int i = 0; i < r.rows(); ++i)
            rows.append({r.integer(i, 0), r.text(i, 1), r.isNull(i, 1), optInteger(r, i, 2)});
        return rows;
    }
    static const QByteArray select = selectAllSql(Table::Groups, false);
    Statement s(m_db, select.constData());
    while (s.step())
        rows.append({s.integer(0), s.text(1), s.isNull(1), s.optInteger(2)});
    return rows;
}

qint64 GroupsTable::append(const QString &name)
{
    if (m_server)
        return m_server
            ->query("INSERT INTO telvoro.\"Groups\" (\"Name\") VALUES ($1) RETURNING \"Ind\"", {name.toUtf8()})
            .integer(0, 0);
    Statement s(m_db, "INSERT INTO Groups (Name) VALUES (?)");
    s.bind(1, name);
    s.run();
    return m_db.lastInsertRowId();
}

// ---- TelCodes

TelCodesTable::TelCodesTable(const QString &dataFolder) : TelCodesTable(BaseLocation{dataFolder, {}})
{
}

TelCodesTable::TelCodesTable(const BaseLocation &base)
    : m_db(fileOf(base, Table::TelCodes)), m_server(serverOf(base))
{
}

TelCodesTable::~TelCodesTable() = default;

QList<DialCodeEntry> TelCodesTable::all()
{
    QList<DialCodeEntry> rows;
    if (m_server) {
        static const QByteArray select = selectAllSql(Table::TelCodes, true);
        const pg::Result r = m_server->query(select.constData());
        for (int i = 0; i < r.rows(); ++i)
            rows.append({r.text(i, 0), r.text(i, 1), r.text(i, 2), int(r.integer(i, 3))});
        return rows;
    }
    static const QByteArray select = selectAllSql(Table::TelCodes, false);
    Statement s(m_db, select.constData());
    while (s.step())
        rows.append({s.text(0), s.text(1), s.text(2), int(s.integer(3))});
    return rows;
}

} // namespace telvoro::db
