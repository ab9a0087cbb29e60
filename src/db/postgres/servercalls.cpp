#include "db/postgres/servercalls.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <algorithm>
#include <bit>

namespace telvoro::db::pg {

namespace {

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

// Where "Type" stands among "Id" and the table's columns.
constexpr std::size_t kTypeColumn = 3;

[[noreturn]] void failRow()
{
    throw DbError(QStringLiteral("Сервер базы данных прислал строку звонков, которую не удалось прочитать"));
}

// One row in COPY's binary form: a 16-bit field count, then each field as a
// 32-bit length (-1 for NULL) and the value in its type's binary form, every
// number big-endian.
class BinaryFields
{
public:
    explicit BinaryFields(QByteArrayView row)
        : m_row(row)
    {
    }

    qint16 count()
    {
        if (m_row.size() < 2)
            failRow();
        m_at = 2;
        return qFromBigEndian<qint16>(m_row.data());
    }

    // The next field; false in `has` for NULL.
    QByteArrayView next(bool &has)
    {
        if (m_row.size() - m_at < 4)
            failRow();
        const qint32 length = qFromBigEndian<qint32>(m_row.data() + m_at);
        m_at += 4;
        has = length >= 0;
        if (!has)
            return {};
        if (length > m_row.size() - m_at)
            failRow();
        const QByteArrayView value = m_row.sliced(m_at, length);
        m_at += length;
        return value;
    }

private:
    QByteArrayView m_row;
    qsizetype m_at = 0;
};

// An integer column of any width.
template <typename T>
void readInteger(QByteArrayView value, bool has, T &number, bool &hasNumber)
{
    number = 0;
    hasNumber = has;
    if (!has)
        return;
    switch (value.size()) {
    case 2:
        number = T(qFromBigEndian<qint16>(value.data()));
        break;
    case 4:
        number = T(qFromBigEndian<qint32>(value.data()));
        break;
    case 8:
        number = T(qFromBigEndian<qint64>(value.data()));
        break;
    default:
        failRow();
    }
}

void readDouble(QByteArrayView value, bool has, double &number, bool &hasNumber)
{
    number = 0;
    hasNumber = has;
    if (!has)
        return;
    if (value.size() == 8)
        number = std::bit_cast<double>(qFromBigEndian<quint64>(value.data()));
    else if (value.size() == 4)
        number = double(std::bit_cast<float>(qFromBigEndian<quint32>(value.data())));
    else
        failRow();
}

// A date is sent as days since 2000-01-01. Only the days the stored text
// form can hold (years 1 to 9999) are dates here, as for a table file.
std::optional<qint64> readServerDay(QByteArrayView value)
{
    if (value.size() != 4)
        failRow();
    constexpr qint64 kJulian2000 = 2451545;
    constexpr qint64 kFirst = 1721426; // 0001-01-01
    constexpr qint64 kLast = 5373484;  // 9999-12-31
    const qint64 day = kJulian2000 + qFromBigEndian<qint32>(value.data());
    if (day < kFirst || day > kLast)
        return std::nullopt;
    return day;
}

// A time of day is sent as microseconds since midnight. The stored form has
// whole milliseconds and ends before midnight ("24:00:00" is no time here).
std::optional<int> readServerTime(QByteArrayView value)
{
    if (value.size() != 8)
        failRow();
    const qint64 us = qFromBigEndian<qint64>(value.data());
    if (us < 0 || us >= qint64(86400) * 1000 * 1000 || us % 1000 != 0)
        return std::nullopt;
    return int(us / 1000);
}

// The start of a binary COPY: its signature, a flags field and a header
// extension of the length given.
qsizetype binaryHeaderLength(QByteArrayView data)
{
    static constexpr char kSignature[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};
    if (data.size() < 19 || !data.startsWith(QByteArrayView(kSignature, 11)))
        failRow();
    const qint32 extension = qFromBigEndian<qint32>(data.data() + 15);
    if (extension < 0 || extension > data.size() - 19)
        failRow();
    return 19 + extension;
}

} // namespace

ServerCallsStore::ServerCallsStore(const QString &connInfo)
    : m_own(std::make_unique<Connection>(connInfo))
    , m_connection(m_own.get())
{
}

ServerCallsStore::ServerCallsStore(Connection &connection)
    : m_connection(&connection)
{
}

ServerCallsStore::~ServerCallsStore() = default;

WriteTransaction ServerCallsStore::beginWrite()
{
    return WriteTransaction(*m_connection);
}

bool ServerCallsStore::isEmpty()
{
    return m_connection->query(("SELECT 1 FROM " + tableName() + " LIMIT 1").constData()).rows() == 0;
}

std::optional<std::pair<qint64, qint64>> ServerCallsStore::rowIdBounds()
{
    const Result r = m_connection->query(("SELECT min(\"Id\"), max(\"Id\") FROM " + tableName()).constData());
    if (r.isNull(0, 0))
        return std::nullopt;
    return std::make_pair(r.integer(0, 0), r.integer(0, 1));
}

bool ServerCallsStore::contains(const QDate &date, const QTime &time, const QString &abonNumber)
{
    // A call without a date or time was stored with none: it matches one
    // without, as an empty text matches an empty text in a table file.
    const QByteArray sql =
        "SELECT 1 FROM " + tableName() + " WHERE \"AbonNumber\" = $1 AND " +
        (date.isValid() ? "\"CallData\" = $2::date" : "\"CallData\" IS NULL AND $2::date IS NULL") + " AND " +
        (time.isValid() ? "\"CallTime\" = $3::time" : "\"CallTime\" IS NULL AND $3::time IS NULL") + " LIMIT 1";
    const Params params{abonNumber.toUtf8(), date.isValid() ? std::optional(dateParam(date)) : std::nullopt,
                        time.isValid() ? std::optional(timeParam(time)) : std::nullopt};
    return m_connection->query(sql.constData(), params).rows() > 0;
}

qint64 ServerCallsStore::count()
{
    return m_connection->query(("SELECT count(*) FROM " + tableName()).constData()).integer(0, 0);
}

void ServerCallsStore::clear()
{
    // TRUNCATE gives the table's space back at once and starts the Ids
    // again, as a cleared Calls.db starts its rowids; it takes the tables'
    // owner. A role that may only delete rows clears them as before, and the
    // server's autovacuum leaves their space for the next rows.
    const Result owner = m_connection->query(
        ("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class WHERE oid = '" + tableName() + "'::regclass")
            .constData());
    if (owner.text(0, 0) == u"t")
        m_connection->exec(("TRUNCATE " + tableName() + " RESTART IDENTITY").constData());
    else
        m_connection->exec(("DELETE FROM " + tableName()).constData());
}

void ServerCallsStore::lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber)
{
    // The first key sets these locks apart from any other use of advisory
    // locks on the server; the second is the file's first call.
    m_connection->query(
        "SELECT pg_advisory_xact_lock(1952804466, hashtext($1::text || '|' || $2::text || '|' || $3::text))",
        {abonNumber.toUtf8(), dateParam(date), timeParam(time)});
}

void ServerCallsStore::markFileStart()
{
    m_connection->exec("SAVEPOINT file");
}

void ServerCallsStore::keepFile()
{
    m_connection->exec("RELEASE SAVEPOINT file");
}

bool ServerCallsStore::dropFile() noexcept
{
    // After a failed statement the transaction takes nothing but the way
    // back to the savepoint; a lost connection takes nothing at all.
    try {
        m_connection->exec("ROLLBACK TO SAVEPOINT file; RELEASE SAVEPOINT file");
        return true;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<CallsWriter> ServerCallsStore::makeWriter()
{
    return std::make_unique<ServerCallsWriter>(*this);
}

std::unique_ptr<CallsCursor> ServerCallsStore::makeCursor(const RowIdRange &range, const SkippedCallColumns &skipped)
{
    return std::make_unique<ServerCallsCursor>(*this, range, skipped);
}

void appendCopyRow(QByteArray &out, const CallRecord &call)
{
    // The record in its stored form first: one row writer serves both.
    char dateBytes[16];
    char timeBytes[16];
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

ServerCallsWriter::~ServerCallsWriter()
{
    if (m_copying) {
        try {
            discard();
        } catch (...) {
        }
    }
}

void ServerCallsWriter::begin()
{
    m_connection.copyBegin(("COPY " + tableName() + " (" + callsColumnNames(true) + ") FROM STDIN").constData());
    m_copying = true;
}

void ServerCallsWriter::sendFullBlock()
{
    if (m_block.size() < kCopyBlockBytes)
        return;
    if (!m_copying)
        begin();
    m_connection.copySend(m_block);
    m_block.clear();
}

void ServerCallsWriter::write(const CallRecord &call)
{
    appendCopyRow(m_block, call);
    sendFullBlock();
}

void ServerCallsWriter::writeStored(const StoredCall &call)
{
    appendCopyRow(m_block, call);
    sendFullBlock();
}

void ServerCallsWriter::writeRow(const CallRow &row)
{
    appendCopyRow(m_block, row);
    sendFullBlock();
}

void ServerCallsWriter::flush()
{
    if (m_block.isEmpty() && !m_copying)
        return;
    if (!m_copying)
        begin();
    m_connection.copySend(m_block);
    m_block.clear();
    m_copying = false;
    m_connection.copyEnd();
}

void ServerCallsWriter::discard()
{
    m_block.clear();
    if (!m_copying)
        return;
    m_copying = false;
    // Ending a COPY with an error message makes the server drop its rows.
    PQputCopyEnd(m_connection.handle(), "file not stored");
    while (PGresult *r = PQgetResult(m_connection.handle()))
        PQclear(r);
}

ServerCallsCursor::ServerCallsCursor(ServerCallsStore &store, const RowIdRange &range,
                                     const SkippedCallColumns &skipped)
    : m_connection(store.connection())
{
    // Skipped columns are left out of the query altogether: every column the
    // server writes costs it about as much as any other.
    QList<QByteArray> names{"\"Id\""};
    for (const CallsColumn &c : callsColumns())
        names << '"' + QByteArray(c.name) + '"';
    Q_ASSERT(names.size() == qsizetype(m_sent.size()) && names.at(kTypeColumn) == "\"Type\"");
    QByteArray columns;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &column = names.at(i);
        const bool skip = (skipped.rowId && i == 0) || (skipped.type && column == "\"Type\"") ||
                          (skipped.direction && column == "\"Direction\"") ||
                          (skipped.numberTel && column == "\"NumberTel\"") ||
                          (skipped.priceTarif && column == "\"PriceTarif\"");
        m_sent[std::size_t(i)] = !skip;
        if (!skip)
            columns += (columns.isEmpty() ? "" : ", ") + column;
    }
    // COPY takes no parameters; the bounds are numbers written here.
    QList<QByteArray> conditions;
    if (range.from)
        conditions << "\"Id\" >= " + QByteArray::number(*range.from);
    if (range.to)
        conditions << "\"Id\" < " + QByteArray::number(*range.to);
    if (skipped.type)
        conditions << "\"Type\" IS NOT NULL";
    // The binary form costs the server a little less than the text one, and
    // its values need no reading back from text here.
    QByteArray sql = "COPY (SELECT " + columns + " FROM " + tableName();
    if (!conditions.isEmpty())
        sql += " WHERE " + conditions.join(" AND ");
    sql += " ORDER BY \"Id\") TO STDOUT (FORMAT binary)";
    m_connection.copyOutBegin(sql.constData());
    m_fieldCount = qint16(std::count(m_sent.begin(), m_sent.end(), true));
}

ServerCallsCursor::~ServerCallsCursor()
{
    if (!m_done)
        m_connection.copyOutAbandon();
}

bool ServerCallsCursor::readRow(QByteArrayView &row)
{
    for (;;) {
        if (!m_connection.copyOutRow(row))
            return false;
        if (!m_headerRead) {
            row = row.sliced(binaryHeaderLength(row));
            m_headerRead = true;
            if (row.isEmpty())
                continue;
        }
        return true;
    }
}

bool ServerCallsCursor::next()
{
    QByteArrayView line;
    if (m_done || !readRow(line)) {
        m_done = true;
        return false;
    }
    BinaryFields fields(line);
    const qint16 count = fields.count();
    if (count == -1) {
        // The end mark; the server has nothing after it.
        while (readRow(line)) { }
        m_done = true;
        return false;
    }
    if (count != m_fieldCount)
        failRow();
    std::size_t column = 0;
    // The next column's value; a column not sent comes as NULL.
    const auto field = [&](bool &has) {
        if (m_sent[column++])
            return fields.next(has);
        has = false;
        return QByteArrayView();
    };
    CallRow &r = m_row;
    bool has = false;
    QByteArrayView value = field(has);
    readInteger(value, has, r.rowId, has);

    value = field(has);
    const std::optional<qint64> day = has ? readServerDay(value) : std::nullopt;
    r.hasCallDay = day.has_value();
    r.callDay = day.value_or(0);
    r.unreadable = has && !day ? CallRow::CallDataField : 0u;
    value = field(has);
    const std::optional<int> ms = has ? readServerTime(value) : std::nullopt;
    r.hasCallTime = ms.has_value();
    if (has && !ms)
        r.unreadable |= CallRow::CallTimeField;
    r.callSecond = ms.value_or(0) / 1000;
    r.callMsec = ms.value_or(0) % 1000;

    value = field(has);
    readInteger(value, has, r.type, r.hasType);
    if (!m_sent[kTypeColumn])
        r.hasType = true; // only rows with a type were sent
    r.direction = field(r.hasDirection);
    r.abonNumber = field(r.hasAbonNumber);
    r.numberTel = field(r.hasNumberTel);
    value = field(has);
    readInteger(value, has, r.timeCall, r.hasTimeCall);
    value = field(has);
    readDouble(value, has, r.price, r.hasPrice);
    value = field(has);
    readDouble(value, has, r.priceTarif, r.hasPriceTarif);
    value = field(has);
    readInteger(value, has, r.month, r.hasMonth);
    return true;
}

} // namespace telvoro::db::pg
