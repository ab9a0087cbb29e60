#include "db/copybase.h"

#include "db/callsstore.h"
#include "db/postgres.h"
#include "db/postgres/servercalls.h"
#include "db/sqlite/filecalls.h"
#include "db/tables.h"

#include <sqlite3.h>

#include <functional>
#include <limits>
#include <vector>

namespace telvoro::db {

namespace {

// The small tables in the order they are copied: groups before the
// subscribers that name them.
const QList<Table> &smallTables()
{
    static const QList<Table> tables = {Table::Groups, Table::Users, Table::TelCodes};
    return tables;
}

QByteArray serverTable(const char *name)
{
    return QByteArray(pg::SchemaName) + ".\"" + name + '"';
}

// Rows go to the server in blocks of about this size.
constexpr qsizetype kBlockBytes = 256 * 1024;
// Progress is told every so many calls.
constexpr qint64 kProgressRows = 100000;

void tell(const CopyProgress &progress, const QString &table, qint64 rows)
{
    if (progress)
        progress(table, rows);
}

// Asked of every call before it goes to the writer as read: whether it
// goes.
using CallCheck = std::function<bool(const CallRow &row)>;

// Every call of from into to, in stored order, empty values kept empty; the
// caller's transaction on the target holds them. The number of calls.
qint64 copyCalls(CallsStore &from, CallsStore &to, const CopyProgress &progress, const CallCheck &check)
{
    tell(progress, QStringLiteral("Calls"), 0);
    const std::unique_ptr<CallsCursor> cursor = from.cursor();
    const std::unique_ptr<CallsWriter> writer = to.writer();
    qint64 rows = 0;
    while (cursor->next()) {
        if (check(cursor->row()))
            writer->writeRow(cursor->row());
        if (++rows % kProgressRows == 0)
            tell(progress, QStringLiteral("Calls"), rows);
    }
    writer->flush();
    return rows;
}

// The calls named in a refusal; the others are only counted.
constexpr std::size_t kNamedCalls = 20;

// A call whose fields the target cannot hold as the source holds them.
struct OddCall
{
    qint64 rowId = 0;
    unsigned fields = 0; // CallRow::Field bits
};

// The column of a CallRow::Field bit.
const char *fieldColumn(unsigned field)
{
    switch (field) {
    case CallRow::CallDataField:
        return "CallData";
    case CallRow::CallTimeField:
        return "CallTime";
    case CallRow::TypeField:
        return "Type";
    case CallRow::TimeCallField:
        return "TimeCall";
    case CallRow::PriceField:
        return "Price";
    case CallRow::PriceTarifField:
        return "PriceTarif";
    case CallRow::MonthField:
        return "Month";
    }
    return "";
}

bool fitsServerInteger(qint64 value)
{
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

// The refusal of a copy to a server of the calls of a table file it cannot
// take as they are: each named by its rowid, column and stored value (as
// SQLite quotes it, so that a text shows as one).
DbError refusedCalls(const QString &path, const std::vector<OddCall> &named, qint64 count)
{
    Database file(path, Database::Mode::ReadOnly);
    QStringList rows;
    for (const OddCall &call : named) {
        for (unsigned field = 1; field <= CallRow::MonthField; field <<= 1) {
            if (!(call.fields & field))
                continue;
            Statement value(
                file, (QByteArray("SELECT quote(") + fieldColumn(field) + ") FROM Calls WHERE rowid = ?").constData());
            value.bind(1, call.rowId);
            rows << QStringLiteral("запись %1, %2 = %3")
                        .arg(call.rowId)
                        .arg(QString::fromLatin1(fieldColumn(field)), value.step() ? value.text(0) : QString());
        }
    }
    if (count > qint64(named.size()))
        rows << QStringLiteral("и еще записей: %1").arg(count - qint64(named.size()));
    return DbError(QStringLiteral("%1: записей, которые сервер не может принять такими, как они хранятся: %2 (%3). "
                                  "Копия не сделана, на сервер ничего не записано")
                       .arg(path)
                       .arg(count)
                       .arg(rows.join(QStringLiteral("; "))));
}

QString nonEmptyTarget(qint64 calls, qint64 subscribers, qint64 groups)
{
    QStringList held;
    if (calls)
        held << QStringLiteral("звонков: %1").arg(calls);
    if (subscribers)
        held << QStringLiteral("абонентов: %1").arg(subscribers);
    if (groups)
        held << QStringLiteral("групп: %1").arg(groups);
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
            throw DbError(QStringLiteral("База на сервере уже не пуста (%1); базу копируют только в пустую").arg(held));
        server.exec(("DELETE FROM " + serverTable("TelCodes")).constData());

        for (const Table table : smallTables()) {
            const SmallTable &t = smallTable(table);
            tell(progress, QString::fromLatin1(t.name), 0);
            Database file = openExistingTable(tablePath(dataFolder, table), Database::Mode::ReadOnly);
            Statement select(
                file, ("SELECT " + columnNames(table, false) + " FROM " + t.name + " ORDER BY rowid").constData());
            server.copyBegin(serverCopySql(table).constData());
            QByteArray block;
            qint64 rows = 0;
            while (select.step()) {
                for (int c = 0; c < int(t.columns.size()); ++c) {
                    if (c)
                        block += '\t';
                    sqlite3_stmt *h = select.handle();
                    switch (sqlite3_column_type(h, c)) {
                    case SQLITE_NULL:
                        block += "\\N";
                        break;
                    case SQLITE_INTEGER:
                        pg::appendCopyNumber(block, qint64(sqlite3_column_int64(h, c)));
                        break;
                    case SQLITE_FLOAT:
                        pg::appendCopyNumber(block, sqlite3_column_double(h, c));
                        break;
                    default:
                        pg::appendCopyText(block, select.bytes(c));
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
            if (table == Table::Groups) {
                counts.groups = rows;
                // New groups made on the server go on from the copied numbers.
                server.exec("SELECT setval(pg_get_serial_sequence('telvoro.\"Groups\"', 'Ind'), "
                            "coalesce(max(\"Ind\"), 0) + 1, false) FROM telvoro.\"Groups\"");
            } else if (table == Table::Users) {
                counts.subscribers = rows;
            } else {
                counts.dialCodes = rows;
            }
        }

        const std::unique_ptr<CallsStore> calls = openCallsStore(dataFolder, CallsStore::Access::ReadOnly);
        pg::ServerCallsStore serverCalls(server);
        // What does not read as a date, a time or a number, or does not fit
        // the server's column, the server cannot hold as it is: the copy is
        // refused rather than store it changed.
        std::vector<OddCall> odd;
        qint64 oddCount = 0;
        counts.calls = copyCalls(*calls, serverCalls, progress, [&](const CallRow &row) {
            unsigned fields = row.unreadable | row.inexact;
            if (row.hasType && !fitsServerInteger(row.type))
                fields |= CallRow::TypeField;
            if (row.hasMonth && !fitsServerInteger(row.month))
                fields |= CallRow::MonthField;
            if (fields) {
                if (odd.size() < kNamedCalls)
                    odd.push_back({row.rowId, fields});
                ++oddCount;
            }
            // Once the copy is to be refused, the rest is only looked at.
            return oddCount == 0;
        });
        if (oddCount > 0)
            throw refusedCalls(tablePath(dataFolder, Table::Calls), odd, oddCount);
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

    // The four files in one transaction of one connection: a copy that fails
    // half-way leaves the folder as empty as it was, ready to try again.
    Database calls = openExistingTable(tablePath(dataFolder, Table::Calls));
    for (const Table table : smallTables()) {
        const SmallTable &t = smallTable(table);
        Statement attach(calls, (QByteArray("ATTACH DATABASE ? AS ") + t.name).constData());
        attach.bind(1, tablePath(dataFolder, table));
        attach.run();
    }
    Transaction transaction(calls);
    const auto rowsOf = [&calls](const char *table) {
        return fileRows(calls, (QByteArray(table) + '.' + table).constData());
    };
    const QString held = nonEmptyTarget(fileRows(calls, "main.Calls"), rowsOf("Users"), rowsOf("Groups"));
    if (!held.isEmpty())
        throw DbError(
            QStringLiteral("%1 уже не пуста (%2); базу копируют только в пустую папку").arg(dataFolder, held));

    for (const Table table : smallTables()) {
        const SmallTable &t = smallTable(table);
        tell(progress, QString::fromLatin1(t.name), 0);
        const QByteArray select = "SELECT " + columnNames(table, true) + " FROM " + serverTable(t.name) +
                                  " ORDER BY \"" + t.serverOrder + '"';
        const pg::Result rows = server.query(select.constData());
        const QByteArray attached = QByteArray(t.name) + '.' + t.name;
        if (table == Table::TelCodes)
            calls.exec(("DELETE FROM " + attached).constData());
        QByteArray marks = "?";
        for (qsizetype c = 1; c < t.columns.size(); ++c)
            marks += ",?";
        const QByteArray insertSql =
            "INSERT INTO " + attached + " (" + columnNames(table, false) + ") VALUES (" + marks + ')';
        Statement insert(calls, insertSql.constData());
        for (int r = 0; r < rows.rows(); ++r) {
            for (int c = 0; c < int(t.columns.size()); ++c) {
                if (rows.isNull(r, c)) {
                    insert.bindNull(c + 1);
                    continue;
                }
                const QByteArray value = rows.bytes(r, c);
                switch (t.columns.at(c).kind) {
                case ColumnKind::Integer:
                    insert.bind(c + 1, value.toLongLong());
                    break;
                case ColumnKind::Real:
                    insert.bind(c + 1, value.toDouble());
                    break;
                case ColumnKind::Text:
                    insert.bind(c + 1, QString::fromUtf8(value));
                    break;
                }
            }
            insert.run();
        }
        (table == Table::Groups  ? counts.groups
         : table == Table::Users ? counts.subscribers
                                 : counts.dialCodes) = rows.rows();
    }

    pg::ServerCallsStore serverCalls(server);
    FileCallsStore fileCalls(calls);
    // A date or time the server holds that has no stored form of the files
    // (a day before year 1 or after 9999, 24:00:00) goes in as the server's
    // text: the file holds it as it is. The empty folder gives the n-th call
    // rowid n.
    struct OddServerCall
    {
        qint64 id;    // the server's Id
        qint64 rowId; // the file's
        unsigned fields;
    };
    std::vector<OddServerCall> odd;
    qint64 written = 0;
    counts.calls = copyCalls(serverCalls, fileCalls, progress, [&](const CallRow &row) {
        ++written;
        if (row.unreadable)
            odd.push_back({row.rowId, written, row.unreadable});
        return true;
    });
    if (!odd.empty()) {
        Statement update(calls, "UPDATE main.Calls SET CallData = coalesce(?1, CallData), CallTime = coalesce(?2, "
                                "CallTime) WHERE rowid = ?3");
        for (const OddServerCall &call : odd) {
            const pg::Result texts = server.query("SELECT \"CallData\"::text, \"CallTime\"::text FROM "
                                                  "telvoro.\"Calls\" WHERE \"Id\" = $1",
                                                  {QByteArray::number(call.id)});
            if (texts.rows() != 1)
                throw DbError(QStringLiteral("Звонок базы на сервере (Id %1) изменился во время копирования; копия "
                                             "не сделана")
                                  .arg(call.id));
            const unsigned fields[] = {CallRow::CallDataField, CallRow::CallTimeField};
            for (int c = 0; c < 2; ++c) {
                if ((call.fields & fields[c]) && !texts.isNull(0, c))
                    update.bind(c + 1, texts.text(0, c));
                else
                    update.bindNull(c + 1);
            }
            update.bind(3, call.rowId);
            update.run();
        }
    }
    transaction.commit();
    return counts;
}

} // namespace telvoro::db
