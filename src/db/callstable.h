#pragma once

#include "db/base.h"
#include "db/records.h"
#include "db/sqlite.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QTime>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Calls.db: its columns, its stored text forms, its one writer and its one
// reader.
//
// Threads: a CallsTable (and the writer or cursors made on it) belongs to one
// thread at a time; its connection is opened without SQLite's own mutex.
// Several threads may read the table at once, each through a CallsTable of
// its own (open them with Access::ReadOnly), e.g. each scanning one of the
// ranges splitRowIds() gives. Each connection reads the table as it was when
// its cursor started; scans that must agree should run while nothing writes.
namespace telvoro::db {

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

// One row of Calls.db as stored, read by CallsCursor. A has* flag is false
// when the field is empty: NULL, and for the number columns also a text
// (an empty or unreadable one), so an empty Price or TimeCall is never taken
// for 0. The texts are the stored UTF-8 bytes and stay valid only until the
// cursor moves.
struct CallRow
{
    qint64 rowId = 0;
    qint64 callDay = 0;  // Julian day (QDate::fromJulianDay)
    bool hasCallDay = false; // false also when the text is not "YYYY-MM-DD"
    int callSecond = 0;  // seconds since midnight
    int callMsec = 0;    // the milliseconds of "HH:MM:SS.zzz", else 0
    bool hasCallTime = false; // false also when the text is not "HH:MM:SS[.zzz]"
    qint64 type = 0;
    bool hasType = false;
    QByteArrayView direction;
    bool hasDirection = false;
    QByteArrayView abonNumber;
    bool hasAbonNumber = false;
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

    // The row as a record: empty dates and times become invalid ones, other
    // empty values 0 (Type and NumberTel stay empty).
    CallRecord toRecord() const;
};

class CallsWriter;
namespace pg {
class CallsTable;
class CallsCursor;
class CallsWriter;
}

class CallsTable
{
public:
    enum class Access { ReadWrite, ReadOnly };

    // Opens the existing table of the data folder; a DbError when it is
    // missing or not a table.
    explicit CallsTable(const QString &dataFolder, Access access = Access::ReadWrite);
    // The same on either storage: a base on a server has a connection of its
    // own for each table object.
    explicit CallsTable(const BaseLocation &base, Access access = Access::ReadWrite);
    ~CallsTable();
    CallsTable(CallsTable &&) noexcept;

    // The table file; only for a base of table files.
    Database &database() { return m_db; }
    // The table on a server; null for a base of table files.
    pg::CallsTable *serverTable() { return m_serverTable.get(); }
    WriteTransaction beginWrite();
    // Inside a write transaction, before the duplicate test of a file: waits
    // while another program stores a file whose first call is this one. On
    // table files the write transaction already keeps writers apart.
    void lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber);
    bool isEmpty();
    // The lowest and highest rowid; none for an empty table.
    std::optional<std::pair<qint64, qint64>> rowIdBounds();
    // Whether a stored call has this date, time and subscriber number (the
    // import's duplicate test).
    bool contains(const QDate &date, const QTime &time, const QString &abonNumber);
    void append(const CallRecord &call);
    // Visits every row in stored order until visit returns false.
    void scan(const std::function<bool(const CallRecord &)> &visit);
    qint64 count();
    // Removes every row; the table stays.
    void clear();

private:
    Database m_db;
    std::unique_ptr<pg::Connection> m_server;
    std::unique_ptr<pg::CallsTable> m_serverTable;
    std::unique_ptr<CallsWriter> m_appender;
    std::unique_ptr<Statement> m_contains;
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

// Reads the rows of one range in stored (rowid) order:
//   CallsCursor cursor(table);
//   while (cursor.next()) use(cursor.row());
class CallsCursor
{
public:
    explicit CallsCursor(CallsTable &table, const RowIdRange &range = {}, const SkippedCallColumns &skipped = {});
    ~CallsCursor();
    CallsCursor(const CallsCursor &) = delete;
    CallsCursor &operator=(const CallsCursor &) = delete;

    // Moves to the next row; false after the last one.
    bool next();
    const CallRow &row() const { return *m_current; }

private:
    bool nextOnServer();

    std::optional<Statement> m_select;
    std::unique_ptr<pg::CallsCursor> m_server;
    CallRow m_row;
    const CallRow *m_current = &m_row;
    bool m_done = false;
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

// Appends calls to the table in batches of rows, one prepared statement for
// a whole batch, the texts converted into buffers kept from row to row. Rows
// wait in the batch until it is full or flush() is called, so a caller that
// writes a file in one transaction flushes before committing.
class CallsWriter
{
public:
    static constexpr int kBatchRows = 64;

    explicit CallsWriter(CallsTable &table);
    ~CallsWriter();

    void write(const CallRecord &call);
    // The texts are bound as they are, without a copy: they must stay
    // unchanged until the next flush().
    void writeStored(const StoredCall &call);
    // Writes the rows still waiting.
    void flush();
    // Leaves the writer holding no view of the texts given so far: a table
    // file's writer writes the rows waiting; a server's writer copied them
    // already and goes on with the same COPY.
    void releaseTexts();
    // Drops the rows still waiting, when their file is not stored.
    void discard();

private:
    // The buffers write() converts a record's texts into.
    struct Buffers
    {
        char dateBytes[16];
        char timeBytes[16];
        QByteArray directionBytes, abonNumberBytes, numberTelBytes;
    };
    void pend(const StoredCall &call);
    static void bindRow(Statement &s, int base, const StoredCall &row);
    QByteArrayView utf8(QStringView text, QByteArray &buffer);

    std::optional<Statement> m_batch;
    std::optional<Statement> m_single;
    std::unique_ptr<pg::CallsWriter> m_server;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
    std::array<StoredCall, kBatchRows> m_rows;
    std::array<Buffers, kBatchRows> m_buffers;
    int m_pending = 0;
};

} // namespace telvoro::db
