#include "db/tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace telvoro::db {

namespace {

const char *schemaFor(Table table)
{
    switch (table) {
    case Table::Calls:
        // The index serves the import's duplicate test. The subscriber comes
        // first: a log lists each subscriber's calls in time order, so their
        // entries go into the index side by side.
        return "CREATE TABLE IF NOT EXISTS Calls ("
               " CallData TEXT, CallTime TEXT, Type INTEGER, Direction TEXT,"
               " AbonNumber TEXT, NumberTel TEXT, TimeCall INTEGER,"
               " Price REAL, PriceTarif REAL, Month INTEGER);"
               "CREATE INDEX IF NOT EXISTS CallsByStart ON Calls (AbonNumber, CallData, CallTime);";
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

// Opens an existing table file and makes sure it really is a database.
Database openExisting(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw DbError(QStringLiteral("%1: the table file does not exist").arg(path));
    Database db(path, Database::Mode::ReadWrite);
    Statement probe(db, "SELECT count(*) FROM sqlite_master");
    probe.step();
    return db;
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

QString defaultDataFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Data"));
}

void prepareDataFolder(const QString &dataFolder)
{
    if (!QDir().mkpath(dataFolder))
        throw DbError(QStringLiteral("%1: cannot create the data folder").arg(dataFolder));

    for (Table table : {Table::Calls, Table::Users, Table::Groups, Table::TelCodes}) {
        const QString path = tablePath(dataFolder, table);
        const bool existed = QFileInfo::exists(path);
        {
            Database db = existed ? openExisting(path) : Database(path, Database::Mode::ReadWriteCreate);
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

QString dateText(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

QString timeText(const QTime &time)
{
    return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QDate dateFromText(const QString &text)
{
    return QDate::fromString(text, Qt::ISODate);
}

QTime timeFromText(const QString &text)
{
    return QTime::fromString(text, text.size() > 8 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// ---- Calls

CallsTable::CallsTable(const QString &dataFolder)
    : m_db(openExisting(tablePath(dataFolder, Table::Calls)))
{
}

bool CallsTable::isEmpty()
{
    Statement any(m_db, "SELECT 1 FROM Calls LIMIT 1");
    return !any.step();
}

bool CallsTable::contains(const QDate &date, const QTime &time, const QString &abonNumber)
{
    if (!m_contains)
        m_contains = std::make_unique<Statement>(
            m_db, "SELECT 1 FROM Calls WHERE CallData = ? AND CallTime = ? AND AbonNumber = ? LIMIT 1");
    m_contains->bind(1, dateText(date)).bind(2, timeText(time)).bind(3, abonNumber);
    const bool found = m_contains->step();
    m_contains->reset();
    return found;
}

void CallsTable::append(const CallRecord &call)
{
    if (!m_insert)
        m_insert = std::make_unique<Statement>(
            m_db, "INSERT INTO Calls (CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                  " TimeCall, Price, PriceTarif, Month) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement &s = *m_insert;
    s.bind(1, dateText(call.callData)).bind(2, timeText(call.callTime));
    if (call.type)
        s.bind(3, qint64(*call.type));
    else
        s.bindNull(3);
    s.bind(4, call.direction).bind(5, call.abonNumber).bind(6, call.numberTel);
    s.bind(7, call.timeCall).bind(8, call.price).bind(9, call.priceTarif).bind(10, qint64(call.month));
    s.run();
}

void CallsTable::scan(const std::function<bool(const CallRecord &)> &visit)
{
    Statement s(m_db, "SELECT CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                      " TimeCall, Price, PriceTarif, Month FROM Calls ORDER BY rowid");
    CallRecord call;
    while (s.step()) {
        call.callData = dateFromText(s.text(0));
        call.callTime = timeFromText(s.text(1));
        call.type = s.isNull(2) ? std::nullopt : std::optional<int>(int(s.integer(2)));
        call.direction = s.text(3);
        call.abonNumber = s.text(4);
        call.numberTel = s.isNull(5) ? std::nullopt : std::optional<QString>(s.text(5));
        call.timeCall = s.integer(6);
        call.price = s.real(7);
        call.priceTarif = s.real(8);
        call.month = int(s.integer(9));
        if (!visit(call))
            break;
    }
}

qint64 CallsTable::count()
{
    Statement s(m_db, "SELECT count(*) FROM Calls");
    s.step();
    return s.integer(0);
}

void CallsTable::clear()
{
    m_insert.reset();
    m_contains.reset();
    m_db.exec("DELETE FROM Calls");
}

// ---- Users

UsersTable::UsersTable(const QString &dataFolder)
    : m_db(openExisting(tablePath(dataFolder, Table::Users)))
{
}

QList<Subscriber> UsersTable::all()
{
    Statement s(m_db, "SELECT rowid, GroupID, Name, NumberTel, Abonplata FROM Users ORDER BY rowid");
    QList<Subscriber> rows;
    while (s.step())
        rows.append({s.integer(0), s.optInteger(1), s.text(2), s.optInteger(3), s.real(4)});
    return rows;
}

qint64 UsersTable::append(const Subscriber &subscriber)
{
    Statement s(m_db, "INSERT INTO Users (GroupID, Name, NumberTel, Abonplata) VALUES (?, ?, ?, ?)");
    s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel).bind(4, subscriber.abonplata);
    s.run();
    return m_db.lastInsertRowId();
}

void UsersTable::update(const Subscriber &subscriber)
{
    Statement s(m_db, "UPDATE Users SET GroupID = ?, Name = ?, NumberTel = ?, Abonplata = ? WHERE rowid = ?");
    s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel);
    s.bind(4, subscriber.abonplata).bind(5, subscriber.rowId);
    s.run();
}

// ---- Groups

GroupsTable::GroupsTable(const QString &dataFolder)
    : m_db(openExisting(tablePath(dataFolder, Table::Groups)))
{
}

QList<SubscriberGroup> GroupsTable::all()
{
    Statement s(m_db, "SELECT Ind, Name, Kkk FROM Groups ORDER BY rowid");
    QList<SubscriberGroup> rows;
    while (s.step())
        rows.append({s.integer(0), s.text(1), s.isNull(1), s.optInteger(2)});
    return rows;
}

qint64 GroupsTable::append(const QString &name)
{
    Statement s(m_db, "INSERT INTO Groups (Name) VALUES (?)");
    s.bind(1, name);
    s.run();
    return m_db.lastInsertRowId();
}

// ---- TelCodes

TelCodesTable::TelCodesTable(const QString &dataFolder)
    : m_db(openExisting(tablePath(dataFolder, Table::TelCodes)))
{
}

QList<DialCodeEntry> TelCodesTable::all()
{
    Statement s(m_db, "SELECT OneCode, TwoCode, Punkt, Type FROM TelCodes ORDER BY rowid");
    QList<DialCodeEntry> rows;
    while (s.step())
        rows.append({s.text(0), s.text(1), s.text(2), int(s.integer(3))});
    return rows;
}

void TelCodesTable::append(const DialCodeEntry &entry)
{
    Statement s(m_db, "INSERT INTO TelCodes (OneCode, TwoCode, Punkt, Type) VALUES (?, ?, ?, ?)");
    s.bind(1, entry.oneCode).bind(2, entry.twoCode).bind(3, entry.punkt).bind(4, qint64(entry.type));
    s.run();
}

} // namespace telvoro::db
