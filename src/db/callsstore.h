#pragma once

#include "base/records.h"
#include "db/base.h"
#include "db/callstable.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The call table of a base, whichever storage holds it: the same rows,
// values and stored order from the table file Calls.db and from a database
// server, through one store, its writers and its cursors. Which storage a
// store talks to is settled once, when openCallsStore() opens it.
//
// Threads: a store (and the writers or cursors made on it) belongs to one
// thread at a time; it has a connection of its own, opened without SQLite's
// own mutex for a table file. Several threads may read the table at once,
// each through a store of its own (open them with Access::ReadOnly), e.g.
// each scanning one of the ranges splitRowIds() gives. Each connection reads
// the table as it was when its cursor started; scans that must agree should
// run while nothing writes.
namespace telvoro::db {

// Appends calls to the table. Rows may wait in the writer until flush(), so
// a caller that writes a file in one transaction flushes before committing.
// A writer must be gone before its store.
class CallsWriter
{
public:
    virtual ~CallsWriter();
    CallsWriter(const CallsWriter &) = delete;
    CallsWriter &operator=(const CallsWriter &) = delete;

    virtual void write(const CallRecord &call) = 0;
    // The texts may be used as they are, without a copy: they must stay
    // unchanged until the next flush() or releaseTexts().
    virtual void writeStored(const StoredCall &call) = 0;
    // A row as read from either storage, its empty values kept empty; its
    // texts are used before this returns.
    virtual void writeRow(const CallRow &row) = 0;
    // Writes the rows still waiting.
    virtual void flush() = 0;
    // Leaves the writer holding no view of the texts given so far: a table
    // file's writer writes the rows waiting; a server's writer copied them
    // already and goes on.
    virtual void releaseTexts() = 0;
    // Drops the rows still waiting, when their file is not stored.
    virtual void discard() = 0;

protected:
    CallsWriter() = default;
};

// Reads the rows of one range in stored order:
//   const auto cursor = store.cursor(range);
//   while (cursor->next()) use(cursor->row());
// A cursor must be gone before its store.
class CallsCursor
{
public:
    virtual ~CallsCursor();
    CallsCursor(const CallsCursor &) = delete;
    CallsCursor &operator=(const CallsCursor &) = delete;

    // Moves to the next row; false after the last one.
    virtual bool next() = 0;
    const CallRow &row() const { return m_row; }

protected:
    CallsCursor() = default;

    // The current row, which next() fills in.
    CallRow m_row;
};

class CallsStore
{
public:
    enum class Access { ReadWrite, ReadOnly };

    virtual ~CallsStore();
    CallsStore(const CallsStore &) = delete;
    CallsStore &operator=(const CallsStore &) = delete;

    virtual WriteTransaction beginWrite() = 0;
    // Inside a write transaction, before the duplicate test of a file: waits
    // while another program stores a file whose first call is this one. On
    // table files the write transaction already keeps writers apart.
    virtual void lockFileStart(const QDate &date, const QTime &time, const QString &abonNumber) = 0;
    // Inside a write transaction that stores several files, one after the
    // other: the rows written after markFileStart() are kept by keepFile()
    // or given up by dropFile(), the files stored before them in the
    // transaction staying either way. The writer's rows are flushed or
    // discarded first. dropFile() answers false when the storage gave up the
    // whole transaction (a full disk, a lost server): then none of its files
    // is kept. It never throws.
    virtual void markFileStart() = 0;
    virtual void keepFile() = 0;
    virtual bool dropFile() noexcept = 0;
    virtual bool isEmpty() = 0;
    // The lowest and highest rowid; none for an empty table.
    virtual std::optional<std::pair<qint64, qint64>> rowIdBounds() = 0;
    // Whether a stored call has this date, time and subscriber number (the
    // import's duplicate test).
    virtual bool contains(const QDate &date, const QTime &time, const QString &abonNumber) = 0;
    virtual qint64 count() = 0;
    // Before scans of the whole table, on the thread that makes them: lets
    // the storage ready itself to give them quickly, reading with up to
    // threads connections (0: one a core). What the cursors give stays the
    // same; a storage that cannot ready itself gives it the slow way. live,
    // when given, is called on this thread every few milliseconds while that
    // takes; its false gives the readying up.
    virtual void prepareScans(int threads, const std::function<bool()> &live = {});
    // Removes every row and gives the space they took back to the storage;
    // the table stays.
    virtual void clear() = 0;

    std::unique_ptr<CallsWriter> writer() { return makeWriter(); }
    // Skipped columns are not read: they come as empty.
    std::unique_ptr<CallsCursor> cursor(const RowIdRange &range = {}, const SkippedCallColumns &skipped = {})
    {
        return makeCursor(range, skipped);
    }

    // One call, written at once.
    void append(const CallRecord &call);
    // Visits every row in stored order until visit returns false.
    void scan(const std::function<bool(const CallRecord &)> &visit);

protected:
    CallsStore() = default;

private:
    virtual std::unique_ptr<CallsWriter> makeWriter() = 0;
    virtual std::unique_ptr<CallsCursor> makeCursor(const RowIdRange &range, const SkippedCallColumns &skipped) = 0;
};

// Opens the existing call table of a base; a DbError when it is missing or
// not a table. A base on a server has a connection of its own for each
// store; access matters to a table file only.
std::unique_ptr<CallsStore> openCallsStore(const BaseLocation &base,
                                           CallsStore::Access access = CallsStore::Access::ReadWrite);
// The same for the table files of a data folder.
std::unique_ptr<CallsStore> openCallsStore(const QString &dataFolder,
                                           CallsStore::Access access = CallsStore::Access::ReadWrite);

} // namespace telvoro::db
