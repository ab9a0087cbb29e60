#pragma once

#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/sqlite/callcolumns.h"

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The call table in its table file, Calls.db: rowid order is the stored
// order. Its connection is opened without SQLite's own mutex (see
// db/callsstore.h for the threads).
namespace telvoro::db {

class FileCallsStore final : public CallsStore
{
public:
    // Opens the existing table of the data folder; a DbError when it is
    // missing or not a table.
    FileCallsStore(const QString &dataFolder, Access access);
    // The table of an open Calls.db connection the caller keeps, e.g. one
    // with the other table files attached, whose transaction spans them all.
    explicit FileCallsStore(Database &db);
    ~FileCallsStore() override;

    Database &database() { return *m_db; }

    // A transaction that only appends calls extends the column copy of the
    // table after its commit (db/sqlite/callcolumns.h), when the copy named
    // the table as it was before.
    WriteTransaction beginWrite() override;
    void lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber) override;
    void markFileStart() override;
    void keepFile() override;
    bool dropFile() noexcept override;
    bool isEmpty() override;
    std::optional<std::pair<qint64, qint64>> rowIdBounds() override;
    // A store opened read-only from its data folder brings the compact copy
    // of the table beside its file up to date (db/sqlite/callcolumns.h), and
    // its cursors read that copy while it names the file as it is.
    void prepareScans(int threads, const std::function<bool()> &live = {}) override;
    bool contains(const QDate &date, const QTime &time, const QString &abonNumber) override;
    qint64 count() override;
    void clear() override;

private:
    std::unique_ptr<CallsWriter> makeWriter() override;
    std::unique_ptr<CallsCursor> makeCursor(const RowIdRange &range, const SkippedCallColumns &skipped) override;

    Database m_own; // unopened when the caller keeps the connection
    Database *m_db;
    // Calls.db's path, when the store opened it: its write transactions
    // carry the column copy over their commits.
    QString m_callsPath;
    std::weak_ptr<CallColumns::Appending> m_appending; // of the write transaction open
    std::unique_ptr<Statement> m_contains;
    // Calls.db's path when the store reads through the compact copy.
    QString m_columnsSource;
    std::shared_ptr<CallColumns> m_columns;
    bool m_columnsLooked = false;
};

// One SELECT over the range, stepped a row at a time.
class FileCallsCursor final : public CallsCursor
{
public:
    explicit FileCallsCursor(Database &db, const RowIdRange &range = {}, const SkippedCallColumns &skipped = {});
    ~FileCallsCursor() override;

    bool next() override;
    // Starts again over another range with the same open ends as the first.
    void restart(const RowIdRange &range);

private:
    void bindRange(const RowIdRange &range);

    Statement m_select;
    bool m_done = false;
};

// While a writer lives, has the system write the table file's pages to disk
// as they reach it, a little at a time, instead of all of them at the
// commit's sync: the import then waits at its commit for the last pages
// only. It only starts writing (sync_file_range without waiting), so what is
// durable when is still the journal's and the commit's business. It uses
// the descriptor SQLite opened the file with and never closes it: closing
// any descriptor of the file would drop the process's locks on it. Where
// the system has no such call, or the descriptor is not found, it does
// nothing.
class EarlyWriteback
{
public:
    explicit EarlyWriteback(const QString &path);
    ~EarlyWriteback();
    EarlyWriteback(const EarlyWriteback &) = delete;
    EarlyWriteback &operator=(const EarlyWriteback &) = delete;

    // Begins, once, when the writer has many rows to write: a few rows
    // are not worth a thread.
    void start();

private:
    void run();

    QString m_path;
    bool m_started = false;
    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Appends calls in batches of rows, one prepared statement for a whole
// batch, the texts converted into buffers kept from row to row. Rows wait in
// the batch until it is full or flush() is called; a flush writes the rows
// waiting with statements of fewer rows, halving down to one.
class FileCallsWriter final : public CallsWriter
{
public:
    // 2,560 parameters a statement: SQLite takes up to 32,766 since 3.32.
    static constexpr int kBatchRows = 256;

    explicit FileCallsWriter(FileCallsStore &store);
    ~FileCallsWriter() override;

    void write(const CallRecord &call) override;
    // The texts are bound as they are, without a copy.
    void writeStored(const StoredCall &call) override;
    void writeRow(const CallRow &row) override;
    void flush() override;
    void releaseTexts() override;
    void discard() override;

private:
    // The buffers write() converts a record's texts into.
    struct Buffers
    {
        char dateBytes[16];
        char timeBytes[16];
        QByteArray directionBytes, abonNumberBytes, numberTelBytes;
    };
    void pend(const StoredCall &call);
    // Writes rows first … first + count - 1 of the waiting ones with the
    // statement of that many rows.
    void run(Statement &s, int first, int count);
    // The statement of 1, 2, 4 … kBatchRows / 2 rows, made when first needed.
    Statement &smaller(int rows);
    QByteArrayView utf8(QStringView text, QByteArray &buffer);

    Database &m_database;
    EarlyWriteback m_writeback;
    Statement m_batch;
    Statement m_single;
    std::array<std::unique_ptr<Statement>, 8> m_smaller; // by log2 of the rows; one row is m_single
    QStringEncoder m_encoder{QStringEncoder::Utf8};
    std::array<StoredCall, kBatchRows> m_rows;
    std::array<Buffers, kBatchRows> m_buffers;
    int m_pending = 0;
};

} // namespace telvoro::db
