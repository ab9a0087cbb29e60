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
    switch (table) {
    case Table::Calls: {
        static const QByteArray calls = callsSchemaSql();
        return calls.constData();
    }
    case Table::Users:
        return "CREATE TABLE IF NOT EXISTS Users ("
               " GroupID INTEGER, Name TEXT, NumberTel INTEGER, Abonplata REAL);";
    case Table::Groups:
        return "CREATE TABLE IF NOT EXISTS Groups ("
               " Ind INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Kkk INTEGER);";
    case Table::TelCodes:
        return "CREATE TABLE IF NOT EXISTS TelCodes ("
               " OneCode TEXT, TwoCode TEXT, Punkt TEXT, Type INTEGER);";
    }
    return "";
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
    Statement insert(db, "INSERT INTO TelCodes (OneCode, TwoCode, Punkt, Type) VALUES (?, ?, ?, ?)");
    for (const DialCodeEntry &entry : builtInDialCodes()) {
        insert.bind(1, entry.oneCode).bind(2, entry.twoCode).bind(3, entry.punkt).bind(4, qint64(entry.type));
        insert.run();
    }
    transaction.commit();
}

} // namespace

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
        const pg::Result r = m_server->query(
            "SELECT \"Id\", \"GroupID\", \"Name\", \"NumberTel\", \"Abonplata\" FROM telvoro.\"Users\" ORDER BY \"Id\"");
        for (int i = 0; i < r.rows(); ++i)
            rows.append({r.integer(i, 0), optInteger(r, i, 1), r.text(i, 2), optInteger(r, i, 3),
                         r.isNull(i, 4) ? 0 : r.bytes(i, 4).toDouble()});
        return rows;
    }
    Statement s(m_db, "SELECT rowid, GroupID, Name, NumberTel, Abonplata FROM Users ORDER BY rowid");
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
    if (m_server)
        return m_server
            ->query("INSERT INTO telvoro.\"Users\" (\"GroupID\", \"Name\", \"NumberTel\", \"Abonplata\") "
                    "VALUES ($1, $2, $3, $4) RETURNING \"Id\"",
                    {param(subscriber.groupId), subscriber.name.toUtf8(), param(subscriber.numberTel),
                     param(subscriber.abonplata)})
            .integer(0, 0);
    Statement s(m_db, "INSERT INTO Users (GroupID, Name, NumberTel, Abonplata) VALUES (?, ?, ?, ?)");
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
        m_server->copyBegin("COPY telvoro.\"Users\" (\"GroupID\", \"Name\", \"NumberTel\", \"Abonplata\") FROM STDIN");
        m_server->copySend(rows);
        m_server->copyEnd();
        return;
    }
    Statement insert(m_db, "INSERT INTO Users (GroupID, Name, NumberTel, Abonplata) VALUES (?, ?, ?, ?)");
    for (const Subscriber &s : subscribers) {
        insert.bind(1, s.groupId).bind(2, s.name).bind(3, s.numberTel).bind(4, s.abonplata);
        insert.run();
    }
}

void UsersTable::update(const Subscriber &subscriber)
{
    if (m_server) {
        m_server->query("UPDATE telvoro.\"Users\" SET \"GroupID\" = $1, \"Name\" = $2, \"NumberTel\" = $3, "
                        "\"Abonplata\" = $4 WHERE \"Id\" = $5",
                        {param(subscriber.groupId), subscriber.name.toUtf8(), param(subscriber.numberTel),
                         param(subscriber.abonplata), QByteArray::number(subscriber.rowId)});
        return;
    }
    Statement s(m_db, "UPDATE Users SET GroupID = ?, Name = ?, NumberTel = ?, Abonplata = ? WHERE rowid = ?");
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

WriteTransaction GroupsTable::beginWrite()
{
    if (m_server)
        return WriteTransaction(*m_server, "LOCK TABLE telvoro.\"Groups\" IN EXCLUSIVE MODE");
    return WriteTransaction(m_db);
}

QList<SubscriberGroup> GroupsTable::all()
{
    QList<SubscriberGroup> rows;
    if (m_server) {
        const pg::Result r =
            m_server->query("SELECT \"Ind\", \"Name\", \"Kkk\" FROM telvoro.\"Groups\" ORDER BY \"Ind\"");
        for (int i = 0; i < r.rows(); ++i)
            rows.append({r.integer(i, 0), r.text(i, 1), r.isNull(i, 1), optInteger(r, i, 2)});
        return rows;
    }
    Statement s(m_db, "SELECT Ind, Name, Kkk FROM Groups ORDER BY rowid");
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

WriteTransaction TelCodesTable::beginWrite()
{
    if (m_server)
        return WriteTransaction(*m_server);
    return WriteTransaction(m_db);
}

QList<DialCodeEntry> TelCodesTable::all()
{
    QList<DialCodeEntry> rows;
    if (m_server) {
        const pg::Result r = m_server->query(
            "SELECT \"OneCode\", \"TwoCode\", \"Punkt\", \"Type\" FROM telvoro.\"TelCodes\" ORDER BY \"Id\"");
        for (int i = 0; i < r.rows(); ++i)
            rows.append({r.text(i, 0), r.text(i, 1), r.text(i, 2), int(r.integer(i, 3))});
        return rows;
    }
    Statement s(m_db, "SELECT OneCode, TwoCode, Punkt, Type FROM TelCodes ORDER BY rowid");
    while (s.step())
        rows.append({s.text(0), s.text(1), s.text(2), int(s.integer(3))});
    return rows;
}

void TelCodesTable::append(const DialCodeEntry &entry)
{
    if (m_server) {
        m_server->query("INSERT INTO telvoro.\"TelCodes\" (\"OneCode\", \"TwoCode\", \"Punkt\", \"Type\") "
                        "VALUES ($1, $2, $3, $4)",
                        {entry.oneCode.toUtf8(), entry.twoCode.toUtf8(), entry.punkt.toUtf8(),
                         QByteArray::number(entry.type)});
        return;
    }
    Statement s(m_db, "INSERT INTO TelCodes (OneCode, TwoCode, Punkt, Type) VALUES (?, ?, ?, ?)");
    s.bind(1, entry.oneCode).bind(2, entry.twoCode).bind(3, entry.punkt).bind(4, qint64(entry.type));
    s.run();
}

} // namespace telvoro::db
