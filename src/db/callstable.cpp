#include "db/callstable.h"

#include "db/pgcalls.h"
#include "db/tables.h"

#include <sqlite3.h>

namespace telvoro::db {

namespace {

struct Column
{
    const char *name;
    const char *type;       // in a table file
    const char *serverType; // on a database server
};

// The columns of Calls.db in their stored order: the one list every
// statement on the table is made from.
constexpr std::array<Column, 10> kColumns{{
    {"CallData", "TEXT", "date"},
    {"CallTime", "TEXT", "time(3)"},
    {"Type", "INTEGER", "integer"},
    {"Direction", "TEXT", "text"},
    {"AbonNumber", "TEXT", "text"},
    {"NumberTel", "TEXT", "text"},
    {"TimeCall", "INTEGER", "bigint"},
    {"Price", "REAL", "double precision"},
    {"PriceTarif", "REAL", "double precision"},
    {"Month", "INTEGER", "integer"},
}};
constexpr int kColumnCount = int(kColumns.size());

QByteArray columnList()
{
    return callsColumnNames(false);
}

QByteArray insertSql(int rows)
{
    QByteArray one = "(?";
    for (int i = 1; i < kColumnCount; ++i)
        one += ",?";
    one += ')';
    QByteArray sql = "INSERT INTO Calls (" + columnList() + ") VALUES ";
    for (int i = 0; i < rows; ++i) {
        if (i)
            sql += ',';
        sql += one;
    }
    return sql;
}

QByteArray selectSql(const RowIdRange &range, const SkippedCallColumns &skipped)
{
    // A skipped column keeps its place in the row as a NULL.
    QByteArray columns;
    for (const Column &c : kColumns) {
        const QByteArrayView name(c.name);
        const bool skip = (skipped.direction && name == "Direction") || (skipped.numberTel && name == "NumberTel")
                          || (skipped.priceTarif && name == "PriceTarif");
        columns += ", ";
        columns += skip ? QByteArray("NULL") : QByteArray(c.name);
    }
    QByteArray sql = "SELECT rowid" + columns + " FROM Calls";
    if (range.from)
        sql += " WHERE rowid >= ?1";
    if (range.to)
        sql += range.from ? " AND rowid < ?2" : " WHERE rowid < ?2";
    return sql + " ORDER BY rowid";
}

char *digits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The number the width digits at text[at] spell; -1 when one is no digit.
int number(QByteArrayView text, qsizetype at, int width)
{
    int value = 0;
    for (int i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

void readText(sqlite3_stmt *s, int column, QByteArrayView &value, bool &has)
{
    has = sqlite3_column_type(s, column) != SQLITE_NULL;
    if (!has) {
        value = {};
        return;
    }
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    value = QByteArrayView(data, sqlite3_column_bytes(s, column));
}

// A number column holds a value only when SQLite stored a number there.
void readInteger(sqlite3_stmt *s, int column, qint64 &value, bool &has)
{
    const int type = sqlite3_column_type(s, column);
    has = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    value = has ? sqlite3_column_int64(s, column) : 0;
}

void readReal(sqlite3_stmt *s, int column, double &value, bool &has)
{
    const int type = sqlite3_column_type(s, column);
    has = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    value = has ? sqlite3_column_double(s, column) : 0;
}

} // namespace

QByteArray callsColumnNames(bool quoted)
{
    QByteArray list;
    for (const Column &c : kColumns) {
        if (!list.isEmpty())
            list += ", ";
        list += quoted ? '"' + QByteArray(c.name) + '"' : QByteArray(c.name);
    }
    return list;
}

QByteArray callsServerSchemaSql(const char *schema)
{
    const QByteArray table = QByteArray(schema) + ".\"Calls\"";
    QByteArray sql = "CREATE TABLE IF NOT EXISTS " + table
        + " (\"Id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const Column &c : kColumns)
        sql += ", \"" + QByteArray(c.name) + "\" " + c.serverType;
    return sql + ");CREATE INDEX IF NOT EXISTS \"CallsByStart\" ON " + table
        + " (\"AbonNumber\", \"CallData\", \"CallTime\");";
}

QByteArray callsSchemaSql()
{
    QByteArray columns;
    for (const Column &c : kColumns) {
        if (!columns.isEmpty())
            columns += ", ";
        columns += QByteArray(c.name) + ' ' + c.type;
    }
    // The index serves the import's duplicate test. The subscriber comes
    // first: a log lists each subscriber's calls in time order, so their
    // entries go into the index side by side.
    return "CREATE TABLE IF NOT EXISTS Calls (" + columns + ");"
           "CREATE INDEX IF NOT EXISTS CallsByStart ON Calls (AbonNumber, CallData, CallTime);";
}

// ---- Stored text forms

qsizetype writeDateText(const QDate &date, char *out)
{
    if (!date.isValid())
        return 0;
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    char *p = digits(out, y, 4);
    *p++ = '-';
    p = digits(p, m, 2);
    *p++ = '-';
    p = digits(p, d, 2);
    return p - out;
}

qsizetype writeTimeText(const QTime &time, char *out)
{
    if (!time.isValid())
        return 0;
    char *p = digits(out, time.hour(), 2);
    *p++ = ':';
    p = digits(p, time.minute(), 2);
    *p++ = ':';
    p = digits(p, time.second(), 2);
    if (time.msec()) {
        *p++ = '.';
        p = digits(p, time.msec(), 3);
    }
    return p - out;
}

QString dateText(const QDate &date)
{
    char bytes[16];
    return QString::fromLatin1(bytes, writeDateText(date, bytes));
}

QString timeText(const QTime &time)
{
    char bytes[16];
    return QString::fromLatin1(bytes, writeTimeText(time, bytes));
}

std::optional<qint64> readStoredDate(QByteArrayView text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const int y = number(text, 0, 4);
    const int m = number(text, 5, 2);
    const int d = number(text, 8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    // The Julian day of a Gregorian date (Fliegel and Van Flandern).
    const qint64 a = (14 - m) / 12;
    const qint64 yy = y + 4800 - a;
    const qint64 mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::optional<int> readStoredTime(QByteArrayView text)
{
    if ((text.size() != 8 && text.size() != 12) || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    const int h = number(text, 0, 2);
    const int m = number(text, 3, 2);
    const int s = number(text, 6, 2);
    int ms = 0;
    if (text.size() == 12) {
        if (text[8] != '.')
            return std::nullopt;
        ms = number(text, 9, 3);
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0)
        return std::nullopt;
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

QTime timeFromText(const QString &text)
{
    const std::optional<int> ms = readStoredTime(text.toLatin1());
    return ms ? QTime::fromMSecsSinceStartOfDay(*ms) : QTime();
}

QList<RowIdRange> splitRowIds(qint64 first, qint64 last, int parts)
{
    if (parts <= 1 || last <= first)
        return {RowIdRange{}};
    const __int128 span = __int128(last) - first + 1;
    if (parts > span)
        parts = int(span);
    QList<RowIdRange> ranges;
    std::optional<qint64> from;
    for (int i = 1; i < parts; ++i) {
        const qint64 to = qint64(first + span * i / parts);
        ranges.append({from, to});
        from = to;
    }
    ranges.append({from, std::nullopt});
    return ranges;
}

CallRecord CallRow::toRecord() const
{
    CallRecord call;
    if (hasCallDay)
        call.callData = QDate::fromJulianDay(callDay);
    if (hasCallTime)
        call.callTime = QTime::fromMSecsSinceStartOfDay(callSecond * 1000 + callMsec);
    if (hasType)
        call.type = int(type);
    call.direction = QString::fromUtf8(direction);
    call.abonNumber = QString::fromUtf8(abonNumber);
    if (hasNumberTel)
        call.numberTel = QString::fromUtf8(numberTel);
    call.timeCall = timeCall;
    call.price = price;
    call.priceTarif = priceTarif;
    call.month = int(month);
    return call;
}

// ---- The table

CallsTable::CallsTable(const QString &dataFolder, Access access) : CallsTable(BaseLocation{dataFolder, {}}, access)
{
}

CallsTable::CallsTable(const BaseLocation &base, Access access)
{
    if (base.onServer()) {
        m_server = std::make_unique<pg::Connection>(base.connInfo);
        m_serverTable = std::make_unique<pg::CallsTable>(*m_server);
        return;
    }
    m_db = openExistingTable(tablePath(base.dataFolder, Table::Calls),
                             access == Access::ReadOnly ? Database::Mode::ReadOnly : Database::Mode::ReadWrite);
}

WriteTransaction CallsTable::beginWrite()
{
    if (m_server)
        return WriteTransaction(*m_server);
    return WriteTransaction(m_db);
}

void CallsTable::lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber)
{
    if (m_serverTable)
        m_serverTable->lockFileStart(date, time, abonNumber);
}

CallsTable::~CallsTable() = default;
CallsTable::CallsTable(CallsTable &&) noexcept = default;

bool CallsTable::isEmpty()
{
    if (m_serverTable)
        return m_serverTable->isEmpty();
    Statement any(m_db, "SELECT 1 FROM Calls LIMIT 1");
    return !any.step();
}

std::optional<std::pair<qint64, qint64>> CallsTable::rowIdBounds()
{
    if (m_serverTable)
        return m_serverTable->rowIdBounds();
    // Two statements: SQLite answers min() or max() of the rowid from the
    // b-tree's end, but both in one query only with a full scan.
    Statement first(m_db, "SELECT rowid FROM Calls ORDER BY rowid LIMIT 1");
    if (!first.step())
        return std::nullopt;
    Statement last(m_db, "SELECT rowid FROM Calls ORDER BY rowid DESC LIMIT 1");
    last.step();
    return std::pair(first.integer(0), last.integer(0));
}

bool CallsTable::contains(const QDate &date, const QTime &time, const QString &abonNumber)
{
    if (m_serverTable)
        return m_serverTable->contains(date, time, abonNumber);
    if (!m_contains)
        m_contains = std::make_unique<Statement>(
            m_db, "SELECT 1 FROM Calls WHERE CallData = ? AND CallTime = ? AND AbonNumber = ? LIMIT 1");
    char dateBytes[16];
    char timeBytes[16];
    m_contains->bindUtf8Static(1, QByteArrayView(dateBytes, writeDateText(date, dateBytes)));
    m_contains->bindUtf8Static(2, QByteArrayView(timeBytes, writeTimeText(time, timeBytes)));
    m_contains->bind(3, abonNumber);
    const bool found = m_contains->step();
    m_contains->reset();
    return found;
}

void CallsTable::append(const CallRecord &call)
{
    if (!m_appender)
        m_appender = std::make_unique<CallsWriter>(*this);
    m_appender->write(call);
    m_appender->flush();
}

void CallsTable::scan(const std::function<bool(const CallRecord &)> &visit)
{
    CallsCursor cursor(*this);
    while (cursor.next()) {
        if (!visit(cursor.row().toRecord()))
            break;
    }
}

qint64 CallsTable::count()
{
    if (m_serverTable)
        return m_serverTable->count();
    Statement s(m_db, "SELECT count(*) FROM Calls");
    s.step();
    return s.integer(0);
}

void CallsTable::clear()
{
    m_appender.reset();
    m_contains.reset();
    if (m_serverTable) {
        m_serverTable->clear();
        return;
    }
    m_db.exec("DELETE FROM Calls");
}

// ---- The reader

CallsCursor::CallsCursor(CallsTable &table, const RowIdRange &range, const SkippedCallColumns &skipped)
{
    if (pg::CallsTable *server = table.serverTable()) {
        m_server = std::make_unique<pg::CallsCursor>(*server, range, skipped);
        m_current = &m_server->row();
        return;
    }
    m_select.emplace(table.database(), selectSql(range, skipped).constData());
    if (range.from)
        m_select->bind(1, *range.from);
    if (range.to)
        m_select->bind(2, *range.to);
}

CallsCursor::~CallsCursor() = default;

bool CallsCursor::nextOnServer()
{
    return m_server->next();
}

bool CallsCursor::next()
{
    if (m_server)
        return nextOnServer();
    // Stepping a finished statement would start it again.
    if (m_done || !m_select->step()) {
        m_done = true;
        return false;
    }
    sqlite3_stmt *s = m_select->handle();
    CallRow &r = m_row;
    r.rowId = sqlite3_column_int64(s, 0);

    QByteArrayView text;
    bool has = false;
    readText(s, 1, text, has);
    const std::optional<qint64> day = has ? readStoredDate(text) : std::nullopt;
    r.hasCallDay = day.has_value();
    r.callDay = day.value_or(0);
    readText(s, 2, text, has);
    const std::optional<int> ms = has ? readStoredTime(text) : std::nullopt;
    r.hasCallTime = ms.has_value();
    r.callSecond = ms.value_or(0) / 1000;
    r.callMsec = ms.value_or(0) % 1000;

    readInteger(s, 3, r.type, r.hasType);
    readText(s, 4, r.direction, r.hasDirection);
    readText(s, 5, r.abonNumber, r.hasAbonNumber);
    readText(s, 6, r.numberTel, r.hasNumberTel);
    readInteger(s, 7, r.timeCall, r.hasTimeCall);
    readReal(s, 8, r.price, r.hasPrice);
    readReal(s, 9, r.priceTarif, r.hasPriceTarif);
    readInteger(s, 10, r.month, r.hasMonth);
    return true;
}

// ---- The writer

namespace {
// The page cache of a writing connection, in KiB: enough to keep the index
// of a large table in memory while rows go in.
constexpr const char *kWriterCacheSize = "PRAGMA cache_size = -65536";
} // namespace

CallsWriter::CallsWriter(CallsTable &table)
{
    if (pg::CallsTable *server = table.serverTable()) {
        m_server = std::make_unique<pg::CallsWriter>(*server);
        return;
    }
    m_batch.emplace(table.database(), insertSql(kBatchRows).constData());
    m_single.emplace(table.database(), insertSql(1).constData());
    table.database().exec(kWriterCacheSize);
}

CallsWriter::~CallsWriter() = default;

void CallsWriter::discard()
{
    m_pending = 0;
    if (m_server)
        m_server->discard();
}

void CallsWriter::write(const CallRecord &call)
{
    if (m_server) {
        m_server->write(call);
        return;
    }
    Buffers &b = m_buffers[size_t(m_pending)];
    StoredCall row;
    row.callData = QByteArrayView(b.dateBytes, writeDateText(call.callData, b.dateBytes));
    row.callTime = QByteArrayView(b.timeBytes, writeTimeText(call.callTime, b.timeBytes));
    row.type = call.type;
    row.direction = utf8(call.direction, b.directionBytes);
    row.abonNumber = utf8(call.abonNumber, b.abonNumberBytes);
    row.hasNumberTel = call.numberTel.has_value();
    if (row.hasNumberTel)
        row.numberTel = utf8(*call.numberTel, b.numberTelBytes);
    row.timeCall = call.timeCall;
    row.price = call.price;
    row.priceTarif = call.priceTarif;
    row.month = call.month;
    pend(row);
}

void CallsWriter::writeStored(const StoredCall &call)
{
    if (m_server) {
        m_server->writeStored(call);
        return;
    }
    pend(call);
}

void CallsWriter::pend(const StoredCall &call)
{
    m_rows[size_t(m_pending++)] = call;
    if (m_pending == kBatchRows) {
        for (int i = 0; i < kBatchRows; ++i)
            bindRow(*m_batch, i * kColumnCount, m_rows[size_t(i)]);
        m_pending = 0;
        m_batch->runKeepingBindings();
    }
}

void CallsWriter::releaseTexts()
{
    if (!m_server)
        flush();
}

void CallsWriter::flush()
{
    if (m_server) {
        m_server->flush();
        return;
    }
    const int pending = m_pending;
    m_pending = 0;
    for (int i = 0; i < pending; ++i) {
        bindRow(*m_single, 0, m_rows[size_t(i)]);
        m_single->runKeepingBindings();
    }
}

// The row's values into parameters base + 1 … base + 10; its texts stay in
// place until the statement has run.
void CallsWriter::bindRow(Statement &s, int base, const StoredCall &row)
{
    s.bindUtf8Static(base + 1, row.callData);
    s.bindUtf8Static(base + 2, row.callTime);
    if (row.type)
        s.bind(base + 3, qint64(*row.type));
    else
        s.bindNull(base + 3);
    s.bindUtf8Static(base + 4, row.direction);
    s.bindUtf8Static(base + 5, row.abonNumber);
    if (row.hasNumberTel)
        s.bindUtf8Static(base + 6, row.numberTel);
    else
        s.bindNull(base + 6);
    s.bind(base + 7, row.timeCall).bind(base + 8, row.price).bind(base + 9, row.priceTarif);
    s.bind(base + 10, qint64(row.month));
}

QByteArrayView CallsWriter::utf8(QStringView text, QByteArray &buffer)
{
    m_encoder.resetState();
    const qsizetype room = m_encoder.requiredSpace(text.size());
    if (buffer.size() < room)
        buffer.resize(room);
    char *end = m_encoder.appendToBuffer(buffer.data(), text);
    return QByteArrayView(buffer.constData(), end - buffer.constData());
}

} // namespace telvoro::db
