#pragma once

#include "db/callsstore.h"
#include "db/postgres.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <memory>
#include <optional>

// The call table on a database server: the same rows, values and stored
// order as Calls.db (the identity column "Id" stands for the rowid).
//
// Threads: a connection and what is made on it belong to one thread at a
// time; threads that read at once each open a connection of their own.
namespace telvoro::db::pg {

class ServerCallsStore final : public CallsStore
{
public:
    // A connection of the store's own.
    explicit ServerCallsStore(const QString &connInfo);
    // The table on a connection the caller keeps, e.g. one whose transaction
    // also holds other tables.
    explicit ServerCallsStore(Connection &connection);
    ~ServerCallsStore() override;

    Connection &connection() { return *m_connection; }

    WriteTransaction beginWrite() override;
    // Inside a transaction: waits until no other program stores a file
    // whose first call is this one, and keeps others waiting until the
    // transaction ends; two imports of one folder so store each file once.
    void lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber) override;
    void markFileStart() override;
    void keepFile() override;
    bool dropFile() noexcept override;
    bool isEmpty() override;
    std::optional<std::pair<qint64, qint64>> rowIdBounds() override;
    bool contains(const QDate &date, const QTime &time, const QString &abonNumber) override;
    qint64 count() override;
    void clear() override;

private:
    std::unique_ptr<CallsWriter> makeWriter() override;
    std::unique_ptr<CallsCursor> makeCursor(const RowIdRange &range, const SkippedCallColumns &skipped) override;

    std::unique_ptr<Connection> m_own; // none when the caller keeps the connection
    Connection *m_connection;
};

// Appends calls with COPY in its binary form, which costs the server less
// to read than text: rows go to the server in blocks while they are
// written, and flush() ends the COPY. A caller flushes a file's rows before
// keeping the file or committing; discard() ends a COPY whose file is not
// stored (the transaction, or the file's savepoint, is then rolled back).
class ServerCallsWriter final : public CallsWriter
{
public:
    explicit ServerCallsWriter(ServerCallsStore &store)
        : m_connection(store.connection())
    {
    }
    ~ServerCallsWriter() override;

    void write(const CallRecord &call) override;
    // The texts are copied at once.
    void writeStored(const StoredCall &call) override;
    void writeRow(const CallRow &row) override;
    void flush() override;
    // Nothing to do: the texts are copied already, and the COPY goes on.
    void releaseTexts() override { }
    void discard() override;

private:
    void begin();
    // Sends the block once it is big enough.
    void sendFullBlock();
    // The block, for a row to be appended to it.
    QByteArray &rowBlock();

    Connection &m_connection;
    QByteArray m_block;
    bool m_started = false; // the COPY's data has begun: its header is written
    bool m_copying = false; // the server is in the COPY: a block has been sent
};

// Reads the rows of one range in stored order as one COPY TO of a query, in
// COPY's binary form: the server streams them and the cursor takes them a
// row at a time (the connection runs nothing else until the cursor is gone).
// Leaving before the last row cancels the rest on the server. The values are
// those the text forms of a table file would give.
class ServerCallsCursor final : public CallsCursor
{
public:
    // Skipped columns are not sent: they come as empty.
    explicit ServerCallsCursor(ServerCallsStore &store, const RowIdRange &range = {},
                               const SkippedCallColumns &skipped = {});
    ~ServerCallsCursor() override;

    bool next() override;

private:
    bool readRow(QByteArrayView &row);

    Connection &m_connection;
    bool m_done = false;
    bool m_headerRead = false;
    // Which of "Id" and the table's columns, in that order, the server sends.
    std::array<bool, 1 + kCallsColumnCount> m_sent{};
    qint16 m_fieldCount = 0;
};

// COPY's binary form for the table's columns: the header that opens the
// data, one row in the table's column order, the trailer that ends it. A
// date or time text that does not read as the stored form, or a number too
// large for its column, is refused with a DbError, as the server would
// refuse it in text.
void appendBinaryCopyHeader(QByteArray &out);
void appendBinaryCopyRow(QByteArray &out, const CallRecord &call);
void appendBinaryCopyRow(QByteArray &out, const StoredCall &call);
// A row as read from either storage, its empty values kept empty.
void appendBinaryCopyRow(QByteArray &out, const CallRow &row);
void appendBinaryCopyTrailer(QByteArray &out);

} // namespace telvoro::db::pg
