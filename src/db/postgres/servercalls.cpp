#include "db/postgres/servercalls.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <limits>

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

namespace {

// COPY's binary form (see BinaryFields): the values go as the server keeps
// them, so that it parses no dates, times or numbers from text.
constexpr char kBinarySignature[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};
constexpr qint64 kJulian2000 = 2451545;

template <typename T>
void putBigEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

void putNull(QByteArray &out)
{
    putBigEndian<qint32>(out, -1);
}

void putText(QByteArray &out, QByteArrayView text)
{
    putBigEndian<qint32>(out, qint32(text.size()));
    out.append(text.data(), text.size());
}

void putInt4(QByteArray &out, qint64 value)
{
    // As the text form would be refused by the column.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw DbError(QStringLiteral("Число %1 не помещается в столбец таблицы звонков на сервере").arg(value));
    putBigEndian<qint32>(out, 4);
    putBigEndian<qint32>(out, qint32(value));
}

void putInt8(QByteArray &out, qint64 value)
{
    putBigEndian<qint32>(out, 8);
    putBigEndian<qint64>(out, value);
}

void putFloat8(QByteArray &out, double value)
{
    putBigEndian<qint32>(out, 8);
    putBigEndian<quint64>(out, std::bit_cast<quint64>(value));
}

// A Julian day as the server's date: days since 2000-01-01.
void putDay(QByteArray &out, qint64 julianDay)
{
    putBigEndian<qint32>(out, 4);
    putBigEndian<qint32>(out, qint32(julianDay - kJulian2000));
}

// A time of day in milliseconds as the server's: microseconds since midnight.
void putTimeOfDay(QByteArray &out, qint64 msecs)
{
    putInt8(out, msecs * 1000);
}

[[noreturn]] void failText(QByteArrayView text)
{
    throw DbError(QStringLiteral("Значение «%1» не читается как дата или время звонка").arg(QString::fromUtf8(text)));
}

// A column the row may leave empty.
void putTypeOrNull(QByteArray &out, const std::optional<int> &type)
{
    if (type)
        putInt4(out, *type);
    else
        putNull(out);
}

void putTextOrNull(QByteArray &out, bool has, QByteArrayView text)
{
    if (has)
        putText(out, text);
    else
        putNull(out);
}

// The duration, both prices and the month, which a call made by the
// program always holds.
void putAmounts(QByteArray &out, qint64 timeCall, double price, double priceTarif, int month)
{
    putInt8(out, timeCall);
    putFloat8(out, price);
    putFloat8(out, priceTarif);
    putInt4(out, month);
}

} // namespace

void appendBinaryCopyHeader(QByteArray &out)
{
    out.append(kBinarySignature, sizeof kBinarySignature);
    putBigEndian<qint32>(out, 0); // flags
    putBigEndian<qint32>(out, 0); // no header extension
}

void appendBinaryCopyTrailer(QByteArray &out)
{
    putBigEndian<qint16>(out, -1);
}

void appendBinaryCopyRow(QByteArray &out, const CallRecord &call)
{
    putBigEndian<qint16>(out, qint16(kCallsColumnCount));
    if (call.callData.isValid())
        putDay(out, call.callData.toJulianDay());
    else
        putNull(out);
    if (call.callTime.isValid())
        putTimeOfDay(out, call.callTime.msecsSinceStartOfDay());
    else
        putNull(out);
    putTypeOrNull(out, call.type);
    putText(out, call.direction.toUtf8());
    putText(out, call.abonNumber.toUtf8());
    putTextOrNull(out, call.numberTel.has_value(), call.numberTel ? call.numberTel->toUtf8() : QByteArray());
    putAmounts(out, call.timeCall, call.price, call.priceTarif, call.month);
}

void appendBinaryCopyRow(QByteArray &out, const StoredCall &call)
{
    putBigEndian<qint16>(out, qint16(kCallsColumnCount));
    // An empty date or time text is a value the import could not read.
    if (call.callData.isEmpty())
        putNull(out);
    else if (const std::optional<qint64> day = readStoredDate(call.callData))
        putDay(out, *day);
    else
        failText(call.callData);
    if (call.callTime.isEmpty())
        putNull(out);
    else if (const std::optional<int> ms = readStoredTime(call.callTime))
        putTimeOfDay(out, *ms);
    else
        failText(call.callTime);
    putTypeOrNull(out, call.type);
    putText(out, call.direction);
    putText(out, call.abonNumber);
    putTextOrNull(out, call.hasNumberTel, call.numberTel);
    putAmounts(out, call.timeCall, call.price, call.priceTarif, call.month);
}

void appendBinaryCopyRow(QByteArray &out, const CallRow &r)
{
    putBigEndian<qint16>(out, qint16(kCallsColumnCount));
    if (r.hasCallDay)
        putDay(out, r.callDay);
    else
        putNull(out);
    if (r.hasCallTime)
        putTimeOfDay(out, qint64(r.callSecond) * 1000 + r.callMsec);
    else
        putNull(out);
    if (r.hasType)
        putInt4(out, r.type);
    else
        putNull(out);
    putTextOrNull(out, r.hasDirection, r.direction);
    putTextOrNull(out, r.hasAbonNumber, r.abonNumber);
    putTextOrNull(out, r.hasNumberTel, r.numberTel);
    if (r.hasTimeCall)
        putInt8(out, r.timeCall);
    else
        putNull(out);
    if (r.hasPrice)
        putFloat8(out, r.price);
    else
        putNull(out);
    if (r.hasPriceTarif)
        putFloat8(out, r.priceTarif);
    else
        putNull(out);
    if (r.hasMonth)
        putInt4(out, r.month);
    else
        putNull(out);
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
    m_connection.copyBegin(
        ("COPY " + tableName() + " (" + callsColumnNames(true) + ") FROM STDIN (FORMAT binary)").constData());
    m_copying = true;
}

QByteArray &ServerCallsWriter::rowBlock()
{
    // The header opens each COPY's data, before its first row.
    if (!m_started) {
        appendBinaryCopyHeader(m_block);
        m_started = true;
    }
    return m_block;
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
    appendBinaryCopyRow(rowBlock(), call);
    sendFullBlock();
}

void ServerCallsWriter::writeStored(const StoredCall &call)
{
    appendBinaryCopyRow(rowBlock(), call);
    sendFullBlock();
}

void ServerCallsWriter::writeRow(const CallRow &row)
{
    appendBinaryCopyRow(rowBlock(), row);
    sendFullBlock();
}

void ServerCallsWriter::flush()
{
    if (!m_started)
        return;
    appendBinaryCopyTrailer(m_block);
    if (!m_copying)
        begin();
    m_connection.copySend(m_block);
    m_block.clear();
    m_started = false;
    m_copying = false;
    m_connection.copyEnd();
}

void ServerCallsWriter::discard()
{
    m_block.clear();
    m_started = false;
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
