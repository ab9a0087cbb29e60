#pragma once

#include "db/callsstore.h"
#include "db/sqlite.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A compact copy of the call table beside its file, "Calls.db-columns": the
// calls column by column in blocks of rows, the days, times, counts and
// prices as numbers packed into as few bytes as each block's values need
// (prices as whole kopecks where that gives them back exactly), the
// subscriber numbers and directions as small dictionaries, so that a scan
// reads a few bytes a call (about 27 for calls as the import stores them)
// instead of stepping SQLite's records.
//
// Calls.db stays the only truth. The copy names the state of the table file
// it was made from (the file's size, modification time and inode, SQLite's
// file change counter, page count and schema cookie, the first and last
// rowid); a copy that
// names another state, or that is damaged or cut short, is not used, and
// anything may delete it at any time. A cursor over the copy gives exactly
// the rows a cursor over the table gives: rows whose values the columns
// cannot hold as the table cursor reads them (an empty or unreadable field,
// a fraction in an integer column) are read from the table, and so is a
// block whose bytes do not match their checksum.
namespace telvoro::db {

// "<Calls.db's path>-columns".
QString callColumnsPath(const QString &callsPath);

class CallColumns : public std::enable_shared_from_this<CallColumns>
{
public:
    struct Segment
    {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::uint64_t hash = 0;
    };
    enum SegmentKind : int {
        Runs,      // (first rowid, rows) of each run of consecutive rowids
        Irregular, // positions of the rows read from the table
        AbonIds,
        AbonDictionary,
        DirectionIds,
        DirectionDictionary,
        // Packed (as offsets from the block's least value, in as few bytes
        // as they need): the days, the times in milliseconds, each NumberTel's
        // length and one (0: NULL), the durations, the prices.
        Days,
        Times,
        Types,
        NumberEnds,
        NumberBytes,
        TimeCalls,
        Prices,
        PriceTarifs,
        Months,
        SegmentCount
    };
    // One block: the rows of the rowids [from, to).
    struct Block
    {
        qint64 from = 0;
        qint64 to = 0;
        std::uint32_t rows = 0;
        // The whole block is read from the table (too many rows the columns
        // cannot hold); it has no segments.
        bool fromTable = false;
        Segment segments[SegmentCount];
    };

    // The copy of the table file db has open at callsPath, when one is there
    // that is whole and names the file's present state; none otherwise (and
    // for a file in write-ahead-log mode, whose header does not follow its
    // commits). db must be outside a transaction.
    static std::shared_ptr<CallColumns> open(Database &db, const QString &callsPath);
    enum class Built {
        Made,
        // Tried and given up (the table changed, live said no, a write
        // failed): the copy is missing, never wrong.
        Failed,
        // Not tried: the folder takes no file, the disk has no room for the
        // copy, or a build of this very state of the table failed before in
        // this process.
        Refused
    };
    // Makes the copy anew from the table, reading its rows with up to threads
    // connections of its own; written to a part file and renamed into place,
    // and only when no commit came meanwhile. live, when given, is called on
    // this thread every few milliseconds meanwhile.
    static Built build(Database &db, const QString &callsPath, int threads, const std::function<bool()> &live = {});

    // Carries the copy over one write transaction that appends calls, so
    // that the first scan after it need not make the copy anew.
    class Appending;

    // Whether the copy still names the state of the table file db has open.
    bool matches(Database &db) const;

    ~CallColumns();
    CallColumns(const CallColumns &) = delete;
    CallColumns &operator=(const CallColumns &) = delete;

    // The rows of range in stored order, as FileCallsCursor reads them from
    // db, which stays open as long as the cursor. The cursor keeps the copy
    // it reads open.
    std::unique_ptr<CallsCursor> cursor(Database &db, const RowIdRange &range, const SkippedCallColumns &skipped);

    // A segment's bytes as read, its room kept from block to block.
    class Buffer
    {
    public:
        const char *data() const { return m_data.get(); }
        char *data() { return m_data.get(); }
        std::size_t size() const { return m_size; }
        char operator[](std::size_t i) const { return m_data[i]; }
        // Room for a word read from any byte of it on.
        char *resize(std::size_t size)
        {
            if (size > m_capacity) {
                m_data.reset(new char[size + 8]());
                m_capacity = size;
            }
            m_size = size;
            return m_data.get();
        }

    private:
        std::unique_ptr<char[]> m_data;
        std::size_t m_size = 0;
        std::size_t m_capacity = 0;
    };
    // The segments as read, then where each NumberTel ends.
    using Buffers = std::array<Buffer, SegmentCount + 1>;
    // Buffers for a cursor, used ones when a cursor gave them back.
    std::unique_ptr<Buffers> takeBuffers();
    void giveBuffers(std::unique_ptr<Buffers> buffers);

    // Reads a segment whole into out; false when it cannot be read or does
    // not match its checksum. Every checksum that fails deletes the copy, so
    // that the next scan makes it anew.
    bool read(const Segment &segment, Buffer &out) const;
    const std::vector<Block> &blocks() const { return m_blocks; }

private:
    CallColumns() = default;

    struct Source
    {
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        std::uint64_t device = 0;
        std::int64_t modifiedNs = 0;
        std::uint32_t changeCounter = 0;
        std::uint32_t pageCount = 0;
        std::uint32_t schemaCookie = 0;
        std::int64_t firstRowId = 0;
        std::int64_t lastRowId = 0;
        bool operator==(const Source &) const = default;
    };
    // The state of the table file: sourceOf() in a read transaction of its
    // own, readSource() in the one db has open.
    static std::optional<Source> sourceOf(Database &db, const QString &callsPath);
    static std::optional<Source> readSource(Database &db, const QString &callsPath);
    // The copy at callsPath's place when it is whole and names source; its
    // file open for reading, or for reading and writing.
    static std::shared_ptr<CallColumns> load(const QString &callsPath, const Source &source, bool forWriting);
    static std::vector<char> headerBytes(const Source &source, std::uint64_t blockCount, std::uint64_t directoryOffset,
                                         const std::vector<char> &directory);

    QString m_path;
    QString m_callsPath;
    Source m_source;
    int m_fd = -1;
    std::vector<Block> m_blocks;
    std::uint64_t m_directoryOffset = 0;
    std::uint64_t m_fileBytes = 0;
    std::mutex m_spareMutex;
    std::vector<std::unique_ptr<Buffers>> m_spare;
};

// Taken in a write transaction on the table file that has written nothing
// yet, while it holds the file's write lock: notes the table's state and
// whether the copy names it. After the transaction's commit, extend() adds
// the rows it appended to the copy (made as the build makes them) and lets
// the copy name the new state, but only when the copy named the state before
// the transaction, the commit was the only one since, and the transaction
// did nothing but append rows past the last rowid. Otherwise, or when the
// copy cannot be written, the copy is left naming the old state, or deleted;
// a copy that names a state it does not hold is never left behind, also not
// by a process killed half way: the new blocks go after the old ones and the
// header that names them is written last, in one piece that carries its own
// checksum.
class CallColumns::Appending
{
public:
    // None when no whole copy names the table's state, or the copy cannot be
    // written.
    static std::unique_ptr<Appending> begin(Database &db, const QString &callsPath);
    ~Appending();
    Appending(const Appending &) = delete;
    Appending &operator=(const Appending &) = delete;

    // The transaction changed more than appended rows (e.g. deleted calls):
    // the copy is not extended.
    void forgo() { m_forgone = true; }
    // Just before the commit.
    void beforeCommit();

    // The points extend() passes, for a caller that wants to act there.
    enum class Step { BlockWritten, DirectoryWritten, HeaderWritten };
    // After the commit, on the same connection, outside a transaction; reads
    // the new rows with up to threads connections of its own (0: one a core).
    // True when the copy names the table's state afterwards. Never throws.
    bool extend(int threads, const std::function<void(Step)> &at = {}) noexcept;

private:
    Appending() = default;
    bool grow(int threads, const std::function<void(Step)> &at);
    // Deletes the copy once its file holds bytes no header names.
    void discard() noexcept;

    Database *m_db = nullptr;
    QString m_callsPath;
    Source m_before;
    std::shared_ptr<CallColumns> m_columns; // open for writing
    std::int64_t m_changesAtBegin = 0;
    std::int64_t m_changesAtCommit = -1;
    bool m_forgone = false;
    bool m_written = false;
};

} // namespace telvoro::db
