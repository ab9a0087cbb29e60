/*
 * Moves call rows to and from the server's "Calls" table in COPY's text form and answers small
 * questions about that table. On the way in, records become text lines gathered in a block, and
 * the COPY starts only when a block is full or at the final flush. On the way out, one COPY of a
 * query is read line by line and split into fields. The row writers, the COPY column list and the
 * cursor's reads share one column order and must change together. Table, writer and cursor use the
 * same connection, which takes no other statement while a COPY is open.
 */
#include "db/pgcalls.h"

#include <libpq-fe.h>

#include <charconv>


namespace telvoro::db::pg {

namespace {

// The quotes matter: PostgreSQL folds an unquoted name to lower case and would not find the table.
const QByteArray &tableName()
{
    static const QByteArray name = QByteArray(SchemaName) + ".\"Calls\"";
    return name;
}

// Rows go to the server in blocks of about this many bytes.
constexpr qsizetype kCopyBlockBytes = 256 * 1024;

QByteArray dateParam(const QDate &date)
{
    char bytes[16];
    return QByteArray(bytes, writeDateText(date, bytes));
}

QByteArray timeParam(const QTime &time)
{
    char bytes[16];
    return QByteArray(bytes, writeTimeText(time, bytes));
}

// A NULL or unreadable number leaves 0 with hasValue false. The zero is set first because
// from_chars leaves the value alone on failure, and the cursor reuses one row, so the previous
// row's number would otherwise remain.
template<typename T>
void readNumber(QByteArrayView text, bool has, T &value, bool &hasValue)
{
    value = 0;
    hasValue = has && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

// The fields of one row in COPY's text form (TAB between fields, a line end
// after the last, \N for NULL, a backslash before an escaped character).
// Values without an escape are views into the row; the others are decoded
// into `unescaped`, which is made large enough first so that no view moves.
class CopyFields
{
public:
    // The line end is cut off here so that it does not become part of the last field. The row's
    // bytes must outlive the views handed out.
    CopyFields(QByteArrayView row, QByteArray &unescaped)
        : m_row(row.endsWith('\n') ? row.chopped(1) : row)
        , m_unescaped(unescaped)
    {
    }

    // The next field; false in `has` for NULL (and when the row has no more).
    QByteArrayView next(bool &has)
    {
        // After the last field m_at is one past the size, while m_at equal to the size still means
        // an empty last field. For "a" and a TAB, the size is 2: the first field moves m_at to 2,
        // the second is empty and moves it to 3, and the next call finds no more.
        if (m_at > m_row.size()) {
            has = false;
            return {};
        }
        const char *const begin = m_row.data() + m_at;
        const char *const rowEnd = m_row.data() + m_row.size();
        const char *end = begin;
        bool escaped = false;
        // A TAB inside a value arrives as a backslash and a letter, so a raw TAB can only be a
        // separator.
        for (; end != rowEnd && *end != '\t'; ++end)
            escaped = escaped || *end == '\\';
        const QByteArrayView field(begin, end - begin);
        m_at += field.size() + 1;
        // NULL is recognised on the raw bytes, before decoding. A stored text of backslash and N
        // arrives with its backslash doubled, three bytes long, and is not mistaken for it.
        has = !(field.size() == 2 && begin[0] == '\\' && begin[1] == 'N');
        if (!has)
            return {};
        return escaped ? unescape(field) : field;
    }

private:
    QByteArrayView unescape(QByteArrayView field)
    {
        // The buffer is set up at the first escaped field of a row. Decoding only shortens text,
        // so the row's own size is enough for all its fields together, and later appends do not
        // move the bytes that earlier views point to.
        if (!m_reserved) {
            m_unescaped.resize(0);
            m_unescaped.reserve(m_row.size());
            m_reserved = true;
        }
        const qsizetype start = m_unescaped.size();
        for (qsizetype i = 0; i < field.size(); ++i) {
            char c = field[i];
            if (c == '\\' && i + 1 < field.size()) {
                switch (c = field[++i]) {
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'v': c = '\v'; break;
                // Any other escaped character stands for itself, which covers the doubled
                // backslash.
                default: break;
                }
            }
            m_unescaped.append(c);
        }
        return QByteArrayView(m_unescaped.constData() + start, m_unescaped.size() - start);
    }

private:
    QByteArrayView m_row;
    QByteArray &m_unescaped;
    qsizetype m_at = 0;
    bool m_reserved = false;
};

// The server writes a time with up to three decimals, dropping trailing
// zeros ("12:00:00.5"); the table file's form has none or exactly three.
std::optional<int> readServerTime(QByteArrayView text)
{
    // Eight characters are a time without decimals and need no padding; more than twelve would not
    // fit the buffer below.
    if (text.size() <= 8 || text.size() > 12)
        return readStoredTime(text);
    // "12:00:00.5" covers the first ten bytes and the two zeros left at the end make it
    // "12:00:00.500".
    char padded[12] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
    std::copy(text.begin(), text.end(), padded);
    return readStoredTime(QByteArrayView(padded, 12));
}

} // namespace

bool CallsTable::isEmpty()
{
    return m_connection.query(("SELECT 1 FROM " + tableName() + " LIMIT 1").constData()).rows() == 0;
}

std::optional<std::pair<qint64, qint64>> CallsTable::rowIdBounds()
{
    // An aggregate over an empty table still gives one row, with NULL in both columns, so testing
    // the first is enough. Both bounds are inclusive, whereas the upper end of a cursor's range is
    // exclusive.
    const Result r = m_connection.query(("SELECT min(\"Id\"), max(\"Id\") FROM " + tableName()).constData());
    if (r.isNull(0, 0))
        return std::nullopt;
    return std::make_pair(r.integer(0, 0), r.integer(0, 1));
}

// In SQL a comparison with NULL is never true, hence the separate IS NULL forms. They still
// mention $2 and $3 with a cast, because all three parameters are sent each time and the server
// has to find a type for each.
bool CallsTable::contains(const QDate &date, const QTime &time, const QString &abonNumber)
{
    // A call without a date or time was stored with none: it matches one
    // without, as an empty text matches an empty text in a table file.
    const QByteArray sql = "SELECT 1 FROM " + tableName() + " WHERE \"AbonNumber\" = $1 AND "
        + (date.isValid() ? "\"CallData\" = $2::date" : "\"CallData\" IS NULL AND $2::date IS NULL") + " AND "
        + (time.isValid() ? "\"CallTime\" = $3::time" : "\"CallTime\" IS NULL AND $3::time IS NULL") + " LIMIT 1";
    const Params params{abonNumber.toUtf8(), date.isValid() ? std::optional(dateParam(date)) : std::nullopt,
                        time.isValid() ? std::optional(timeParam(time)) : std::nullopt};
    return m_connection.query(sql.constData(), params).rows() > 0;
}

qint64 CallsTable::count()
{
    return m_connection.query(("SELECT count(*) FROM " + tableName()).constData()).integer(0, 0);
}

// DELETE does not reset the identity counter, so rows stored later get higher "Id" values than the
// removed ones had.
void CallsTable::clear()
{
    m_connection.exec(("DELETE FROM " + tableName()).constData());
}

// The lock is released when the transaction ends; outside one it would be gone as soon as the
// statement finished. Different calls whose hashes happen to be equal merely wait for each other.
void CallsTable::lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber)
{
    // The first key sets these locks apart from any other use of advisory
    // locks on the server; the second is the file's first call.
    m_connection.query("SELECT pg_advisory_xact_lock(1952804466, hashtext($1::text || '|' || $2::text || '|' || $3::text))",
                       {abonNumber.toUtf8(), dateParam(date), timeParam(time)});
}

void appendCopyRow(QByteArray &out, const CallRecord &call)
{
    // The record in its stored form first: one row writer serves both.
    char dateBytes[16];
    char timeBytes[16];
    // The stored form holds views only, so the encoded texts are kept in named locals that live
    // until the row is written.
    const QByteArray direction = call.direction.toUtf8();
    const QByteArray abonNumber = call.abonNumber.toUtf8();
    const QByteArray numberTel = call.numberTel ? call.numberTel->toUtf8() : QByteArray();
    StoredCall stored;
    stored.callData = QByteArrayView(dateBytes, writeDateText(call.callData, dateBytes));
    stored.callTime = QByteArrayView(timeBytes, writeTimeText(call.callTime, timeBytes));
    stored.type = call.type;
    stored.direction = direction;
    stored.abonNumber = abonNumber;
    stored.numberTel = numberTel;
    // Keeps a missing number, written as NULL, apart from one that is present but empty.
    stored.hasNumberTel = call.numberTel.has_value();
    stored.timeCall = call.timeCall;
    stored.price = call.price;
    stored.priceTarif = call.priceTarif;
    stored.month = call.month;
    appendCopyRow(out, stored);
}

void appendCopyRow(QByteArray &out, const StoredCall &call)
{
    // An empty date or time text is a value the import could not read.
    const auto textOrNull = [&out](QByteArrayView text) {
        // An empty field in COPY's text form is an empty text and not NULL, so the NULL marker is
        // written out.
        if (text.isEmpty())
            out += "\\N";
        else
            out += text;
    };
    textOrNull(call.callData);
    out += '\t';
    textOrNull(call.callTime);
    out += '\t';
    if (call.type)
        appendCopyNumber(out, qint64(*call.type));
    else
        out += "\\N";
    out += '\t';
    appendCopyText(out, call.direction);
    out += '\t';
    appendCopyText(out, call.abonNumber);
    out += '\t';
    if (call.hasNumberTel)
        appendCopyText(out, call.numberTel);
    else
        out += "\\N";
    out += '\t';
    appendCopyNumber(out, call.timeCall);
    out += '\t';
    appendCopyNumber(out, call.price);
    out += '\t';
    appendCopyNumber(out, call.priceTarif);
    out += '\t';
    appendCopyNumber(out, qint64(call.month));
    out += '\n';
}

// Each value has its own flag here, so direction, subscriber number and amounts can also go out as
// NULL, which the other two forms write as values.
void appendCopyRow(QByteArray &out, const CallRow &r)
{
    const auto nullOr = [&out](bool has, const auto &write) {
        if (has)
            write();
        else
            out += "\\N";
    };
    char bytes[16];
    nullOr(r.hasCallDay, [&] { out.append(bytes, writeDateText(QDate::fromJulianDay(r.callDay), bytes)); });
    out += '\t';
    nullOr(r.hasCallTime, [&] {
        // Seconds of the day and milliseconds are joined again: 43200 and 500 give 43200500 ms,
        // which is 12:00:00.500.
        out.append(bytes, writeTimeText(QTime::fromMSecsSinceStartOfDay(r.callSecond * 1000 + r.callMsec), bytes));
    });
    out += '\t';
    nullOr(r.hasType, [&] { appendCopyNumber(out, r.type); });
    out += '\t';
    nullOr(r.hasDirection, [&] { appendCopyText(out, r.direction); });
    out += '\t';
    nullOr(r.hasAbonNumber, [&] { appendCopyText(out, r.abonNumber); });
    out += '\t';
    nullOr(r.hasNumberTel, [&] { appendCopyText(out, r.numberTel); });
    out += '\t';
    nullOr(r.hasTimeCall, [&] { appendCopyNumber(out, r.timeCall); });
    out += '\t';
    nullOr(r.hasPrice, [&] { appendCopyNumber(out, r.price); });
    out += '\t';
    nullOr(r.hasPriceTarif, [&] { appendCopyNumber(out, r.priceTarif); });
    out += '\t';
    nullOr(r.hasMonth, [&] { appendCopyNumber(out, r.month); });
    out += '\n';
}

// A COPY still open is ended as failed, so rows that were not flushed are not stored. Exceptions
// stop here because a destructor may run while another one is already in flight.
CallsWriter::~CallsWriter()
{
    if (m_copying) {
        try {
            discard();
        } catch (...) {
        }
    }
}

// "Id" is not in the column list, so the server numbers the rows itself. The flag is set only
// after the server has accepted the COPY, since copyBegin throws on refusal.
void CallsWriter::begin()
{
    m_connection.copyBegin(("COPY " + tableName() + " (" + callsColumnNames(true) + ") FROM STDIN").constData());
    m_copying = true;
}

// Until the first block is full nothing has been sent and the connection can still run queries.
// After that it is held by the COPY until flush() or discard().
void CallsWriter::write(const CallRecord &call)
{
    appendCopyRow(m_block, call);
    if (m_block.size() >= kCopyBlockBytes) {
        if (!m_copying)
            begin();
        m_connection.copySend(m_block);
        m_block.clear();
    }
}

void CallsWriter::writeStored(const StoredCall &call)
{
    appendCopyRow(m_block, call);
    if (m_block.size() >= kCopyBlockBytes) {
        if (!m_copying)
            begin();
        m_connection.copySend(m_block);
        m_block.clear();
    }
}

void CallsWriter::flush()
{
    // Without any rows no COPY is started. An empty block alone is no reason to leave: the last
    // row may have filled and sent a block, and that COPY still has to be ended.
    if (m_block.isEmpty() && !m_copying)
        return;
    if (!m_copying)
        begin();
    m_connection.copySend(m_block);
    m_block.clear();
    // Cleared before copyEnd, which finishes the COPY even when it throws; otherwise the
    // destructor would try to end it a second time.
    m_copying = false;
    m_connection.copyEnd();
}

void CallsWriter::discard()
{
    m_block.clear();
    if (!m_copying)
        return;
    m_copying = false;
    // Ending a COPY with an error message makes the server drop its rows.
    PQputCopyEnd(m_connection.handle(), "file not stored");
    // libpq accepts the next command only after all results have been read. The error result is
    // the expected answer here and is not reported.
    while (PGresult *r = PQgetResult(m_connection.handle()))
        PQclear(r);
}

// A skipped column is replaced by NULL in the query instead of being left out, so the number and
// order of fields stay the same and next() needs no knowledge of what was skipped.
CallsCursor::CallsCursor(CallsTable &table, const RowIdRange &range, const SkippedCallColumns &skipped)
    : m_connection(table.connection())
{
    QByteArray columns;
    for (const QByteArray &name : callsColumnNames(true).split(',')) {
        const QByteArray column = name.trimmed();
        const bool skip = (skipped.direction && column == "\"Direction\"")
            || (skipped.numberTel && column == "\"NumberTel\"") || (skipped.priceTarif && column == "\"PriceTarif\"");
        columns += (columns.isEmpty() ? "" : ", ") + (skip ? QByteArray("NULL") : column);
    }
    // COPY takes no parameters; the bounds are numbers written here.
    QByteArray sql = "COPY (SELECT \"Id\", " + columns + " FROM " + tableName();
    // The lower bound is included and the upper one is not: from 1 to 101 reads rows 1 to 100, and
    // a neighbouring range can start at 101 without overlap.
    if (range.from)
        sql += " WHERE \"Id\" >= " + QByteArray::number(*range.from);
    if (range.to)
        sql += (range.from ? " AND" : " WHERE") + QByteArray(" \"Id\" < ") + QByteArray::number(*range.to);
    // SQL promises no order without this clause, and the rows must come in stored order.
    sql += " ORDER BY \"Id\") TO STDOUT";
    m_connection.copyOutBegin(sql.constData());
}

// Frees the connection for other statements when reading stopped early.
CallsCursor::~CallsCursor()
{
    if (!m_done)
        m_connection.copyOutAbandon();
}

// The text fields of the row are views into the received line or the decoding buffer, so they hold
// only until the next call. Once this has returned false it keeps doing so.
bool CallsCursor::next()
{
    QByteArrayView line;
    if (m_done || !m_connection.copyOutRow(line)) {
        m_done = true;
        return false;
    }
    CopyFields fields(line, m_unescaped);
    CallRow &r = m_row;
    bool has = false;
    QByteArrayView text = fields.next(has);
    readNumber(text, has, r.rowId, has);

    text = fields.next(has);
    // A date that cannot be read is treated like NULL: the flag is false and the day is 0.
    const std::optional<qint64> day = has ? readStoredDate(text) : std::nullopt;
    r.hasCallDay = day.has_value();
    r.callDay = day.value_or(0);
    text = fields.next(has);
    const std::optional<int> ms = has ? readServerTime(text) : std::nullopt;
    r.hasCallTime = ms.has_value();
    // 43200500 ms is split into second 43200 of the day and 500 ms, the reverse of what the row
    // writer does.
    r.callSecond = ms.value_or(0) / 1000;
    r.callMsec = ms.value_or(0) % 1000;

    text = fields.next(has);
    readNumber(text, has, r.type, r.hasType);
    r.direction = fields.next(r.hasDirection);
    r.abonNumber = fields.next(r.hasAbonNumber);
    r.numberTel = fields.next(r.hasNumberTel);
    text = fields.next(has);
    readNumber(text, has, r.timeCall, r.hasTimeCall);
    text = fields.next(has);
    readNumber(text, has, r.price, r.hasPrice);
    text = fields.next(has);
    readNumber(text, has, r.priceTarif, r.hasPriceTarif);
    text = fields.next(has);
    readNumber(text, has, r.month, r.hasMonth);
    return true;
}

} // namespace telvoro::db::pg
