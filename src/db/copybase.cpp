#include "db/copybase.h"

#include "db/callstable.h"
#include "db/pgcalls.h"
#include "db/postgres.h"
#include "db/tables.h"

#include <sqlite3.h>

#include <QDate>
#include <QTime>

#include <charconv>
#include <vector>

namespace telvoro::db {

namespace {

enum class Kind { Integer, Real, Text };

struct Column
{
    const char *name;
    Kind kind;
};

// The three small tables, their columns as both kinds of base hold them.
struct SmallTable
{
    Table table;
    const char *name;
    const char *serverOrder; // the column giving the stored order on a server
    std::vector<Column> columns;
};

const std::vector<SmallTable> &smallTables()
{
    static const std::vector<SmallTable> tables = {
        {Table::Groups, "Groups", "Ind", {{"Ind", Kind::Integer}, {"Name", Kind::Text}, {"Kkk", Kind::Integer}}},
        {Table::Users,
         "Users",
         "Id",
         {{"GroupID", Kind::Integer}, {"Name", Kind::Text}, {"NumberTel", Kind::Integer}, {"Abonplata", Kind::Real}}},
        {Table::TelCodes,
         "TelCodes",
         "Id",
         {{"OneCode", Kind::Text}, {"TwoCode", Kind::Text}, {"Punkt", Kind::Text}, {"Type", Kind::Integer}}},
    };
    return tables;
}

QByteArray columnNames(const SmallTable &t, bool quoted)
{
    QByteArray list;
    for (const Column &c : t.columns) {
        if (!list.isEmpty())
            list += ", ";
        list += quoted ? '"' + QByteArray(c.name) + '"' : QByteArray(c.name);
    }
    return list;
}

QByteArray serverTable(const char *name)
{
    return QByteArray(pg::SchemaName) + ".\"" + name + '"';
}

// Rows go to the server in blocks of about this size.
constexpr qsizetype kBlockBytes = 256 * 1024;
// Progress is told every so many calls.
constexpr qint64 kProgressRows = 100000;

void appendNumber(QByteArray &out, qint64 value)
{
    char bytes[24];
    out.append(bytes, std::to_chars(bytes, bytes + sizeof bytes, value).ptr - bytes);
}

void appendNumber(QByteArray &out, double value)
{
    char bytes[32];
    out.append(bytes, std::to_chars(bytes, bytes + sizeof bytes, value).ptr - bytes);
}

// One call row with its empty values kept, in COPY's text form.
void appendCopyRow(QByteArray &out, const CallRow &r)
{
    char bytes[16];
    if (r.hasCallDay)
        out.append(bytes, writeDateText(QDate::fromJulianDay(r.callDay), bytes));
    else
        out += "\\N";
    out += '\t';
    if (r.hasCallTime)
        out.append(bytes, writeTimeText(QTime::fromMSecsSinceStartOfDay(r.callSecond * 1000 + r.callMsec), bytes));
    else
        out += "\\N";
    const auto text = [&out](bool has, QByteArrayView value) {
        out += '\t';
        pg::appendCopyField(out, has ? std::optional(value.toByteArray()) : std::nullopt);
    };
    const auto integer = [&out](bool has, qint64 value) {
        out += '\t';
        if (has)
            appendNumber(out, value);
        else
            out += "\\N";
    };
    const auto real = [&out](bool has, double value) {
        out += '\t';
        if (has)
            appendNumber(out, value);
        else
            out += "\\N";
    };
    integer(r.hasType, r.type);
    text(r.hasDirection, r.direction);
    text(r.hasAbonNumber, r.abonNumber);
    text(r.hasNumberTel, r.numberTel);
    integer(r.hasTimeCall, r.timeCall);
    real(r.hasPrice, r.price);
    real(r.hasPriceTarif, r.priceTarif);
    integer(r.hasMonth, r.month);
    out += '\n';
}

// The same row into Calls.db, through a statement over the table's columns;
// its texts are the cursor's and must stay until the statement has run.
void bindCallRow(Statement &s, const CallRow &r)
{
    if (r.hasCallDay)
        s.bind(1, dateText(QDate::fromJulianDay(r.callDay)));
    else
        s.bindNull(1);
    if (r.hasCallTime)
        s.bind(2, timeText(QTime::fromMSecsSinceStartOfDay(r.callSecond * 1000 + r.callMsec)));
    else
        s.bindNull(2);
    const auto text = [&s](int at, bool has, QByteArrayView value) {
        if (has)
            s.bindUtf8Static(at, value);
        else
            s.bindNull(at);
    };
    const auto integer = [&s](int at, bool has, qint64 value) {
        if (has)
            s.bind(at, value);
        else
            s.bindNull(at);
    };
    integer(3, r.hasType, r.type);
    text(4, r.hasDirection, r.direction);
    text(5, r.hasAbonNumber, r.abonNumber);
    text(6, r.hasNumberTel, r.numberTel);
    integer(7, r.hasTimeCall, r.timeCall);
    if (r.hasPrice)
        s.bind(8, r.price);
    else
        s.bindNull(8);
    if (r.hasPriceTarif)
        s.bind(9, r.priceTarif);
    else
        s.bindNull(9);
    integer(10, r.hasMonth, r.month);
}

void tell(const CopyProgress &progress, const QString &table, qint64 rows)
{
    if (progress)
        progress(table, rows);
}

QString nonEmptyTarget(qint64 calls, qint64 subscribers, qint64 groups)
{
    QStringList held;
    if (calls)
        held << QStringLiteral("%1 calls").arg(calls);
    if (subscribers)
        held << QStringLiteral("%1 subscribers").arg(subscribers);
    if (groups)
        held << QStringLiteral("%1 groups").arg(groups);
    return held.join(QStringLiteral(", "));
}

qint64 fileRows(Database &db, const char *table)
{
    Statement s(db, (QByteArray("SELECT count(*) FROM ") + table).constData());
    s.step();
    return s.integer(0);
}

} // namespace

CopyCounts copyFolderToServer(const QString &dataFolder, const QString &connInfo, const CopyProgress &progress)
{
    pg::Connection server(connInfo);
    pg::prepareBase(server, builtInDialCodes());
    CopyCounts counts;

    server.exec("BEGIN");
    try {
        // Two copies into one base at once: the second finds the first's rows.
        server.exec("LOCK TABLE telvoro.\"Calls\", telvoro.\"Users\", telvoro.\"Groups\" IN EXCLUSIVE MODE");
        const auto serverRows = [&server](const char *table) {
            return server.query(("SELECT count(*) FROM " + serverTable(table)).constData()).integer(0, 0);
        };
        const QString held = nonEmptyTarget(serverRows("Calls"), serverRows("Users"), serverRows("Groups"));
        if (!held.isEmpty())
            throw DbError(QStringLiteral("The server base already holds %1; a base is copied only into an empty "
                                         "one")
                              .arg(held));
        server.exec(("DELETE FROM " + serverTable("TelCodes")).constData());

        for (const SmallTable &t : smallTables()) {
            tell(progress, QString::fromLatin1(t.name), 0);
            Database file = openExistingTable(tablePath(dataFolder, t.table), Database::Mode::ReadOnly);
            Statement select(file, ("SELECT " + columnNames(t, false) + " FROM " + t.name + " ORDER BY rowid")
                                       .constData());
            server.copyBegin(
                ("COPY " + serverTable(t.name) + " (" + columnNames(t, true) + ") FROM STDIN").constData());
            QByteArray block;
            qint64 rows = 0;
            while (select.step()) {
                for (int c = 0; c < int(t.columns.size()); ++c) {
                    if (c)
                        block += '\t';
                    sqlite3_stmt *h = select.handle();
                    switch (sqlite3_column_type(h, c)) {
                    case SQLITE_NULL: block += "\\N"; break;
                    case SQLITE_INTEGER: appendNumber(block, qint64(sqlite3_column_int64(h, c))); break;
                    case SQLITE_FLOAT: appendNumber(block, sqlite3_column_double(h, c)); break;
                    default: pg::appendCopyField(block, select.bytes(c));
                    }
                }
                block += '\n';
                ++rows;
                if (block.size() >= kBlockBytes) {
                    server.copySend(block);
                    block.clear();
                }
            }
            server.copySend(block);
            server.copyEnd();
            if (t.table == Table::Groups) {
                counts.groups = rows;
                // New groups made on the server go on from the copied numbers.
                server.exec("SELECT setval(pg_get_serial_sequence('telvoro.\"Groups\"', 'Ind'), "
                            "coalesce(max(\"Ind\"), 0) + 1, false) FROM telvoro.\"Groups\"");
            } else if (t.table == Table::Users) {
                counts.subscribers = rows;
            } else {
                counts.dialCodes = rows;
            }
        }

        tell(progress, QStringLiteral("Calls"), 0);
        CallsTable calls(dataFolder, CallsTable::Access::ReadOnly);
        CallsCursor cursor(calls);
        server.copyBegin(
            ("COPY " + serverTable("Calls") + " (" + callsColumnNames(true) + ") FROM STDIN").constData());
        QByteArray block;
        while (cursor.next()) {
            appendCopyRow(block, cursor.row());
            if (++counts.calls % kProgressRows == 0)
                tell(progress, QStringLiteral("Calls"), counts.calls);
            if (block.size() >= kBlockBytes) {
                server.copySend(block);
                block.clear();
            }
        }
        server.copySend(block);
        server.copyEnd();
        server.exec("COMMIT");
    } catch (...) {
        try {
            server.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    return counts;
}

CopyCounts copyServerToFolder(const QString &connInfo, const QString &dataFolder, const CopyProgress &progress)
{
    pg::Connection server(connInfo);
    pg::checkBase(server);
    prepareDataFolder(dataFolder);
    CopyCounts counts;

    {
        Database callsFile = openExistingTable(tablePath(dataFolder, Table::Calls), Database::Mode::ReadOnly);
        Database usersFile = openExistingTable(tablePath(dataFolder, Table::Users), Database::Mode::ReadOnly);
        Database groupsFile = openExistingTable(tablePath(dataFolder, Table::Groups), Database::Mode::ReadOnly);
        const QString held =
            nonEmptyTarget(fileRows(callsFile, "Calls"), fileRows(usersFile, "Users"), fileRows(groupsFile, "Groups"));
        if (!held.isEmpty())
            throw DbError(QStringLiteral("%1 already holds %2; a base is copied only into an empty folder")
                              .arg(dataFolder, held));
    }

    for (const SmallTable &t : smallTables()) {
        tell(progress, QString::fromLatin1(t.name), 0);
        const pg::Result rows = server.query(
            ("SELECT " + columnNames(t, true) + " FROM " + serverTable(t.name) + " ORDER BY \"" + t.serverOrder + '"').constData());
        Database file = openExistingTable(tablePath(dataFolder, t.table));
        Transaction transaction(file);
        if (t.table == Table::TelCodes)
            file.exec("DELETE FROM TelCodes");
        QByteArray marks = "?";
        for (size_t c = 1; c < t.columns.size(); ++c)
            marks += ",?";
        Statement insert(file, (QByteArray("INSERT INTO ") + t.name + " (" + columnNames(t, false) + ") VALUES ("
                                + marks + ")")
                                   .constData());
        for (int r = 0; r < rows.rows(); ++r) {
            for (int c = 0; c < int(t.columns.size()); ++c) {
                if (rows.isNull(r, c)) {
                    insert.bindNull(c + 1);
                    continue;
                }
                const QByteArray value = rows.bytes(r, c);
                switch (t.columns[size_t(c)].kind) {
                case Kind::Integer: insert.bind(c + 1, value.toLongLong()); break;
                case Kind::Real: insert.bind(c + 1, value.toDouble()); break;
                case Kind::Text: insert.bind(c + 1, QString::fromUtf8(value)); break;
                }
            }
            insert.run();
        }
        transaction.commit();
        (t.table == Table::Groups ? counts.groups : t.table == Table::Users ? counts.subscribers : counts.dialCodes) =
            rows.rows();
    }

    tell(progress, QStringLiteral("Calls"), 0);
    Database callsFile = openExistingTable(tablePath(dataFolder, Table::Calls));
    Transaction transaction(callsFile);
    QByteArray marks = "?";
    for (int c = 1; c < 10; ++c)
        marks += ",?";
    Statement insert(callsFile, ("INSERT INTO Calls (" + callsColumnNames(false) + ") VALUES (" + marks + ")").constData());
    pg::CallsTable calls(server);
    pg::CallsCursor cursor(calls);
    while (cursor.next()) {
        bindCallRow(insert, cursor.row());
        insert.run();
        if (++counts.calls % kProgressRows == 0)
            tell(progress, QStringLiteral("Calls"), counts.calls);
    }
    transaction.commit();
    return counts;
}

} // namespace telvoro::db
