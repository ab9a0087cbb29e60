/*
 * Turns one constant column list into the SQL of both storages, converts dates and times to and
 * from their stored texts, divides rowids into ranges and makes records of rows. The text writers
 * fill a caller's buffer and return the length. The readers check length, separators and ranges
 * before they compute, and give none for a text that fails. Nothing here changes shared state.
 */
#include "db/callstable.h"

namespace telvoro::db {

namespace {

// The order here is the stored order. The index statements below name AbonNumber, CallData and
// CallTime by hand, so renaming one of these means changing them too.
constexpr std::array<CallsColumn, kCallsColumnCount> kColumns{{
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

// Fills the places from the last to the first, with leading zeros: 7 in width 2 becomes "07". The
// value must not be negative and must fit the width. No terminating zero is written; the place
// after the last digit is returned, so calls can be chained.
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
    // The caller must have checked that the text reaches at + width.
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

// m indexes kDays, so it must be 1 to 12; readStoredDate() tests the month before it calls this.
int daysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

} // namespace

const std::array<CallsColumn, kCallsColumnCount> &callsColumns()
{
    return kColumns;
}

QByteArray callsColumnNames(bool quoted)
{
    QByteArray list;
    for (const CallsColumn &c : kColumns) {
        if (!list.isEmpty())
            list += ", ";
        list += quoted ? '"' + QByteArray(c.name) + '"' : QByteArray(c.name);
    }
    return list;
}

QByteArray callsServerSchemaSql(const char *schema)
{
    const QByteArray table = QByteArray(schema) + ".\"Calls\"";
    // "Id" is not in kColumns, so callsColumnNames() leaves it out.
    QByteArray sql = "CREATE TABLE IF NOT EXISTS " + table + " (\"Id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const CallsColumn &c : kColumns)
        sql += ", \"" + QByteArray(c.name) + "\" " + c.serverType;
    return sql + ");CREATE INDEX IF NOT EXISTS \"CallsByStart\" ON " + table +
           " (\"AbonNumber\", \"CallData\", \"CallTime\");";
}

QByteArray callsSchemaSql()
{
    QByteArray columns;
    for (const CallsColumn &c : kColumns) {
        if (!columns.isEmpty())
            columns += ", ";
        columns += QByteArray(c.name) + ' ' + c.fileType;
    }
    // The index serves the import's duplicate test. The subscriber comes
    // first: a log lists each subscriber's calls in time order, so their
    // entries go into the index side by side.
    return "CREATE TABLE IF NOT EXISTS Calls (" + columns +
           ");"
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
    // Whole seconds take 8 bytes and others 12, the two lengths readStoredTime() accepts.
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
    // A -1 from number() fails the lower bounds here, so bad digits need no test of their own.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    // The Julian day of a Gregorian date (Fliegel and Van Flandern).
    const qint64 a = (14 - m) / 12;
    // The year is counted from March, which puts the leap day last: January and February become
    // months 10 and 11 of the year before. For 2000-01-01, a is 1, yy 6799 and mm 10, which gives
    // 2451545.
    const qint64 yy = y + 4800 - a;
    const qint64 mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::optional<int> readStoredTime(QByteArrayView text)
{
    // The length is tested first, so the fixed positions read here and below exist.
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
    // 01:02:03.004 gives 3723004; the largest result, 86399999, fits an int.
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

QTime timeFromText(const QString &text)
{
    const std::optional<int> ms = readStoredTime(text.toLatin1());
    return ms ? QTime::fromMSecsSinceStartOfDay(*ms) : QTime();
}

QList<RowIdRange> splitRowIds(qint64 first, qint64 last, int parts)
{
    // A single range open at both ends covers the whole table.
    if (parts <= 1 || last <= first)
        return {RowIdRange{}};
    // Both the width of the full qint64 range and span * i below can exceed 64 bits.
    const __int128 span = __int128(last) - first + 1;
    // With more parts than rowids, some ranges would be empty.
    if (parts > span)
        parts = int(span);
    QList<RowIdRange> ranges;
    std::optional<qint64> from;
    for (int i = 1; i < parts; ++i) {
        // Rowids 1 to 10 in 3 parts give the bounds 4 and 7: up to 3, 4 to 6, and 7 onwards. Each
        // bound ends one range and starts the next, so no row is missed or read twice.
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
    // fromUtf8() copies the bytes, so the record stays valid after the cursor moves on.
    call.direction = QString::fromUtf8(direction);
    call.abonNumber = QString::fromUtf8(abonNumber);
    if (hasNumberTel)
        call.numberTel = QString::fromUtf8(numberTel);
    // These are copied without a look at their has* flags, so an empty field must hold 0 in the
    // row.
    call.timeCall = timeCall;
    call.price = price;
    call.priceTarif = priceTarif;
    call.month = int(month);
    return call;
}

} // namespace telvoro::db
