#pragma once

#include "base/records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

// The call table as both storages hold it: its columns, its stored text
// forms, and the shapes of a row as read and as written. The table itself
// is reached through a CallsStore (db/callsstore.h).
namespace telvoro::db {

// One column of the call table: its name, and its declared type in a table
// file and on a database server.
struct CallsColumn
{
    const char *name;
    const char *fileType;
    const char *serverType;
};
inline constexpr int kCallsColumnCount = 10;
// The columns in stored order: the one list every statement on the table is
// made from, in either storage.
const std::array<CallsColumn, kCallsColumnCount> &callsColumns();

// The CREATE statements of the call table and its index.
QByteArray callsSchemaSql();
// The call table's column names in stored order, comma-separated; quoted
// for a database server, which keeps the names' case only so.
QByteArray callsColumnNames(bool quoted = false);
// The CREATE statements of the call table and its index on a server, in the
// given schema, with the identity column "Id" giving the stored order.
QByteArray callsServerSchemaSql(const char *schema);

// The stored text forms of CallData ("YYYY-MM-DD") and CallTime ("HH:MM:SS",
// with ".zzz" when there are milliseconds).
QString dateText(const QDate &date);
QString timeText(const QTime &time);
// Written into out, which has room for 10 (date) or 12 (time) bytes; the
// length written is returned (0 for an invalid date or time, whose text is
// empty).
qsizetype writeDateText(const QDate &date, char *out);
qsizetype writeTimeText(const QTime &time, char *out);
// The reverse, by hand: none unless the text is exactly one of those forms
// naming a real day or time of day. A day is a Julian day number, as
// QDate::toJulianDay() counts; a time is milliseconds since midnight.
std::optional<qint64> readStoredDate(QByteArrayView text);
std::optional<int> readStoredTime(QByteArrayView text);
QTime timeFromText(const QString &text);

// A half-open range of rowids, [from, to); an open end reaches the end of
// the table.
struct RowIdRange
{
    std::optional<qint64> from;
    std::optional<qint64> to;
};

// Splits the rowids first..last (inclusive) into at most parts ranges of
// about equal width, in order; the first starts open and the last ends open,
// so together they cover every row whatever rowid it has.
QList<RowIdRange> splitRowIds(qint64 first, qint64 last, int parts);

// One row of the call table as stored, read by a CallsCursor. A has* flag
// is false when the field is empty: NULL, and for the number columns also a
// text (an empty or unreadable one), so an empty Price or TimeCall is never
// taken for 0. The texts are the stored UTF-8 bytes and stay valid only until
// the cursor moves.
struct CallRow
{
    qint64 rowId = 0;
    qint64 callDay = 0;       // Julian day (QDate::fromJulianDay)
    bool hasCallDay = false;  // false also when the text is not "YYYY-MM-DD"
    int callSecond = 0;       // seconds since midnight
    int callMsec = 0;         // the milliseconds of "HH:MM:SS.zzz", else 0
    bool hasCallTime = false; // false also when the text is not "HH:MM:SS[.zzz]"
    qint64 type = 0;
    bool hasType = false;
    QByteArrayView direction;
    bool hasDirection = false;
    QByteArrayView abonNumber;
    bool hasAbonNumber = false;
    // The row before it, from the same cursor, has the same AbonNumber. Set
    // where the storage knows it without comparing; false says nothing.
    bool abonNumberAsBefore = false;
    QByteArrayView numberTel;
    bool hasNumberTel = false;
    qint64 timeCall = 0;
    bool hasTimeCall = false;
    double price = 0;
    bool hasPrice = false;
    double priceTarif = 0;
    bool hasPriceTarif = false;
    qint64 month = 0;
    bool hasMonth = false;

    // The fields a reading cannot make anything of, as bits.
    enum Field : unsigned {
        CallDataField = 1u << 0,
        CallTimeField = 1u << 1,
        TypeField = 1u << 2,
        TimeCallField = 1u << 3,
        PriceField = 1u << 4,
        PriceTarifField = 1u << 5,
        MonthField = 1u << 6,
    };
    // The fields that are empty (has* false) although the table holds
    // something there: a date or time not in its stored form (on a server, a
    // day outside the years 1 to 9999 or 24:00:00), a number column holding a
    // text. NULL and an empty text are merely empty and set no bit.
    unsigned unreadable = 0;
    // The whole-number fields read as less than the table holds: a fraction
    // in a table file's integer column (Type 2.7 is read as 2).
    unsigned inexact = 0;

    // The row as a record: empty dates and times become invalid ones, other
    // empty values 0 (Type and NumberTel stay empty).
    CallRecord toRecord() const;
};

// Columns a reader can do without. They are not read at all and come as
// empty (has* false), which saves a summary scan a good part of its time.
struct SkippedCallColumns
{
    bool rowId = false; // rowId comes as 0 from a server; a table file gives it anyway
    // Rows without a type are not wanted and the type's value is not read: a
    // server leaves those rows out and gives the others type 0 (a table
    // file gives every row with its type anyway).
    bool type = false;
    bool direction = false;
    bool numberTel = false;
    bool priceTarif = false;
};

// A call in its stored form: UTF-8 texts, the date and the time in their
// stored text forms.
struct StoredCall
{
    QByteArrayView callData;
    QByteArrayView callTime;
    std::optional<int> type;
    QByteArrayView direction;
    QByteArrayView abonNumber;
    QByteArrayView numberTel;
    bool hasNumberTel = false;
    qint64 timeCall = 0;
    double price = 0;
    double priceTarif = 0;
    int month = 0;
};

} // namespace telvoro::db
