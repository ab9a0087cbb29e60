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
// prices as numbers, the subscriber numbers and directions as small
// dictionaries, so that a scan reads a few bytes a call instead of stepping
// SQLite's records.
//
// Calls.db stays the only truth. The copy names the state of the table file
// it was made from (the file's size, modification time and inode, SQLite's
// file change counter and page count, the first and last rowid); a copy that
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
        Days,
        Times,
        Types,
        NumberEnds, // end of each row's NumberTel in NumberBytes; top bit: NULL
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
    // Makes the copy anew from the table, reading its rows with up to threads
    // connections of its own; written to a part file and renamed into place,
    // and only when no commit came meanwhile. False when no copy could be
    // made (the folder is read-only, the disk full, the table changed, live
    // said no): the copy is then missing, never wrong. live, when given, is
    // called on this thread every few milliseconds meanwhile.
    static bool build(Database &db, const QString &callsPath, int threads, const std::function<bool()> &live = {});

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
        std::size_t size() const { return m_size; }
        char operator[](std::size_t i) const { return m_data[i]; }
        char *resize(std::size_t size)
        {
            if (size > m_capacity) {
                m_data.reset(new char[size]);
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
    using Buffers = std::array<Buffer, SegmentCount>;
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
        std::int64_t firstRowId = 0;
        std::int64_t lastRowId = 0;
        bool operator==(const Source &) const = default;
    };
    static std::optional<Source> sourceOf(Database &db, const QString &callsPath);

    QString m_path;
    QString m_callsPath;
    Source m_source;
    int m_fd = -1;
    std::vector<Block> m_blocks;
    std::mutex m_spareMutex;
    std::vector<std::unique_ptr<Buffers>> m_spare;
};

} // namespace telvoro::db
