#pragma once

#include "db/callstable.h"
#include "db/postgres.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

// The call table on a database server: the same rows, values and stored
// order as Calls.db (the identity column "Id" stands for the rowid), with the
// same reader and writer shapes as the table file's.
//
// Threads: a connection and what is made on it belong to one thread at a
// time; threads that read at once each open a connection of their own.
namespace telvoro::db::pg {

class CallsTable
{
public:
    explicit CallsTable(Connection &connection) : m_connection(connection) {}

    Connection &connection() { return m_connection; }
    bool isEmpty();
    std::optional<std::pair<qint64, qint64>> rowIdBounds();
    // The import's duplicate test: whether a stored call has this date, time
    // and subscriber number.
    bool contains(const QDate &date, const QTime &time, const QString &abonNumber);
    qint64 count();
    void clear();

    // Inside a transaction: waits until no other program stores a file
    // whose first call is this one, and keeps others waiting until the
    // transaction ends; two imports of one folder so store each file once.
    void lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber);

private:
    Connection &m_connection;
};

// Appends calls with COPY: rows go to the server in blocks while they are
// written, and flush() ends the COPY. A caller that stores a file in one
// transaction flushes before committing; discard() ends a COPY whose file is
// not stored (the transaction is then rolled back).
class CallsWriter
{
public:
    explicit CallsWriter(CallsTable &table) : m_connection(table.connection()) {}
    ~CallsWriter();

    void write(const CallRecord &call);
    // The texts are copied at once.
    void writeStored(const StoredCall &call);
    void flush();
    void discard();

private:
    void begin();

    Connection &m_connection;
    QByteArray m_block;
    bool m_copying = false;
};

// Reads the rows of one range in stored order as one COPY TO of a query, in
// COPY's binary form: the server streams them and the cursor takes them a
// row at a time (the connection runs nothing else until the cursor is gone).
// Leaving before the last row cancels the rest on the server. The values are
// those the text forms of a table file would give.
class CallsCursor
{
public:
    // Skipped columns are not sent: they come as empty.
    explicit CallsCursor(CallsTable &table, const RowIdRange &range = {}, const SkippedCallColumns &skipped = {});
    ~CallsCursor();
    CallsCursor(const CallsCursor &) = delete;
    CallsCursor &operator=(const CallsCursor &) = delete;

    bool next();
    const CallRow &row() const { return m_row; }

private:
    bool readRow(QByteArrayView &row);

    Connection &m_connection;
    bool m_done = false;
    bool m_headerRead = false;
    // Which of "Id" and the table's columns, in that order, the server sends.
    std::array<bool, 11> m_sent{};
    qint16 m_fieldCount = 0;
    CallRow m_row;
};

// One row in COPY's text form, LF-terminated, in the table's column order.
void appendCopyRow(QByteArray &out, const CallRecord &call);
void appendCopyRow(QByteArray &out, const StoredCall &call);
// A row as read from either storage, its empty values kept empty.
void appendCopyRow(QByteArray &out, const CallRow &row);

} // namespace telvoro::db::pg
