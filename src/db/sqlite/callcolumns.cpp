#include "db/sqlite/callcolumns.h"

#include "base/filestamp.h"
#include "base/workerpool.h"
#include "db/sqlite/filecalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace telvoro::db {

namespace {

constexpr char kMagic[8] = {'T', 'L', 'V', 'C', 'O', 'L', 'S', '1'};
constexpr std::uint32_t kVersion = 3;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kBlockEntryBytes = 24 + std::size_t(CallColumns::SegmentCount) * 24;
// Rowids a block covers at most, so that a block's row positions and
// dictionary ids fit 16 bits.
constexpr qint64 kBlockRowIds = 65535;
constexpr std::uint16_t kNullId = 0xffff;
constexpr std::uint32_t kNullNumber = 0x80000000u;
// A block with more rows than this share that the columns cannot hold is
// read from the table whole.
constexpr std::uint32_t kIrregularShare = 8;

// ---- Checksums: position-weighted sums over four lanes of 64-bit words
// (a Fletcher sum), cheap enough to check every segment a scan reads, then
// mixed with the length. They catch a cut, a flipped bit, bytes moved or
// overwritten; they are no defence against a forger.

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t hashBytes(const char *p, std::size_t n)
{
    std::uint64_t a[4] = {1, 2, 3, 4};
    std::uint64_t b[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        for (int k = 0; k < 4; ++k) {
            a[k] += w[k];
            b[k] += a[k];
        }
    }
    std::uint64_t h = mix(std::uint64_t(n) ^ 0x9e3779b97f4a7c15ull);
    for (int k = 0; k < 4; ++k)
        h = mix(h ^ a[k]) + mix(b[k] + std::uint64_t(k));
    for (; i < n; ++i)
        h = mix(h ^ std::uint8_t(p[i]));
    return h;
}

// ---- Little helpers for the fixed layouts

template <typename T>
void put(std::vector<char> &out, T value)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <typename T>
T get(const char *p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

bool readAt(int fd, char *out, std::size_t bytes, std::uint64_t offset)
{
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, out, bytes, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        bytes -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

bool writeAt(int fd, const char *data, std::size_t bytes, std::uint64_t offset)
{
    while (bytes > 0) {
        const ssize_t put = ::pwrite(fd, data, bytes, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        bytes -= std::size_t(put);
        offset += std::uint64_t(put);
    }
    return true;
}

// Closes a file descriptor when it goes.
struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A read transaction, so that nothing commits between what is looked at.
class ReadTransaction
{
public:
    explicit ReadTransaction(Database &db)
        : m_db(db)
    {
        m_db.exec("BEGIN");
    }
    ~ReadTransaction()
    {
        if (sqlite3_exec(m_db.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    Database &m_db;
};

// ---- Making a block

// Texts of one column of a block, each once, with their ids. Lookups make
// no copy of the text: a few texts are compared in turn, more are hashed.
class Dictionary
{
public:
    std::uint16_t id(QByteArrayView text)
    {
        if (m_hasLast && text == textOf(m_lastId))
            return m_lastId;
        std::optional<std::uint16_t> found;
        if (m_ends.size() <= kListed) {
            for (std::size_t i = 0; i < m_ends.size() && !found; ++i) {
                if (textOf(std::uint16_t(i)) == text)
                    found = std::uint16_t(i);
            }
        } else {
            const auto it = m_ids.constFind(QByteArray::fromRawData(text.data(), text.size()));
            if (it != m_ids.constEnd())
                found = *it;
        }
        if (!found) {
            found = std::uint16_t(m_ends.size());
            m_bytes.insert(m_bytes.end(), text.begin(), text.end());
            m_ends.push_back(std::uint32_t(m_bytes.size()));
            if (m_ends.size() == kListed + 1) {
                for (std::size_t i = 0; i < m_ends.size(); ++i)
                    m_ids.insert(textOf(std::uint16_t(i)).toByteArray(), std::uint16_t(i));
            } else if (m_ends.size() > kListed + 1) {
                m_ids.insert(text.toByteArray(), *found);
            }
        }
        m_lastId = *found;
        m_hasLast = true;
        return *found;
    }
    std::size_t writtenSize() const { return 4 + m_ends.size() * 4 + m_bytes.size(); }
    // The count, the end of each text, the texts.
    void write(std::vector<char> &out) const
    {
        put(out, std::uint32_t(m_ends.size()));
        for (const std::uint32_t end : m_ends)
            put(out, end);
        out.insert(out.end(), m_bytes.begin(), m_bytes.end());
    }

private:
    static constexpr std::size_t kListed = 16;
    QByteArrayView textOf(std::uint16_t id) const
    {
        const std::uint32_t start = id > 0 ? m_ends[id - 1u] : 0;
        return QByteArrayView(m_bytes.data() + start, qsizetype(m_ends[id] - start));
    }

    QHash<QByteArray, std::uint16_t> m_ids; // once there are more than kListed
    std::vector<std::uint32_t> m_ends;
    std::vector<char> m_bytes;
    std::uint16_t m_lastId = 0;
    bool m_hasLast = false;
};

// Whether the columns hold the row exactly as the table cursor reads it.
bool fitsColumns(const CallRow &r)
{
    const auto fits = [](qint64 v, qint64 lo, qint64 hi) { return v >= lo && v <= hi; };
    return r.unreadable == 0 && r.inexact == 0 && r.hasCallDay && r.hasCallTime && r.hasType && r.hasAbonNumber &&
           r.hasTimeCall && r.hasPrice && r.hasPriceTarif && r.hasMonth &&
           fits(r.callDay, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()) &&
           fits(r.type, -128, 127) && fits(r.month, -128, 127) &&
           fits(r.timeCall, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// ---- Packed columns: the days, times, durations, prices and the lengths
// of the other party's numbers, each as the offsets from the block's
// smallest value in units of their greatest common divisor, in as few bytes
// as the largest offset needs. A price column is packed as whole kopecks (or
// tenths of them, ...) when every price of the block is exactly that number
// over its scale, and kept as it is otherwise.

constexpr std::size_t kPackedHeadBytes = 24; // width, decimals, as-is, 5 spare, base, unit
constexpr double kDecimalScales[] = {1, 10, 100, 1000, 10000};
constexpr std::uint8_t kDecimalsAsIs = 0xff;

int bytesFor(std::uint64_t v)
{
    int n = 1;
    while (n < 8 && (v >> (8 * n)) != 0)
        ++n;
    return n;
}

void putPackedHead(std::vector<char> &out, int width, std::uint8_t decimals, std::int64_t base, std::uint64_t unit)
{
    out.push_back(char(width));
    out.push_back(char(decimals));
    out.resize(out.size() + 6, 0);
    put(out, base);
    put(out, unit);
}

// Whole numbers, packed.
void packIntegers(std::vector<char> &out, const std::vector<std::int64_t> &values, std::uint8_t decimals = 0)
{
    std::int64_t base = 0;
    std::uint64_t unit = 0, top = 0;
    if (!values.empty()) {
        base = *std::min_element(values.begin(), values.end());
        for (const std::int64_t v : values)
            unit = std::gcd(unit, std::uint64_t(v) - std::uint64_t(base));
    }
    if (unit == 0)
        unit = 1;
    for (const std::int64_t v : values)
        top = std::max(top, (std::uint64_t(v) - std::uint64_t(base)) / unit);
    const int width = bytesFor(top);
    putPackedHead(out, width, decimals, base, unit);
    const std::size_t at = out.size();
    out.resize(at + values.size() * std::size_t(width));
    char *p = out.data() + at;
    for (const std::int64_t v : values) {
        const std::uint64_t stored = (std::uint64_t(v) - std::uint64_t(base)) / unit;
        std::memcpy(p, &stored, std::size_t(width)); // little-endian: the low bytes
        p += width;
    }
}

// Prices, packed as whole numbers over a scale when that gives back every
// one of them bit for bit.
void packPrices(std::vector<char> &out, const std::vector<double> &values)
{
    std::vector<std::int64_t> scaled(values.size());
    for (std::uint8_t d = 0; d < std::size(kDecimalScales); ++d) {
        const double scale = kDecimalScales[d];
        bool exact = true;
        for (std::size_t i = 0; i < values.size() && exact; ++i) {
            const double v = values[i] * scale;
            exact = std::fabs(v) < 9.0e15;
            if (exact) {
                scaled[i] = std::llround(v);
                const double back = double(scaled[i]) / scale;
                exact = std::memcmp(&back, &values[i], sizeof back) == 0;
            }
        }
        if (exact) {
            packIntegers(out, scaled, d);
            return;
        }
    }
    putPackedHead(out, 8, kDecimalsAsIs, 0, 1);
    const std::size_t at = out.size();
    out.resize(at + values.size() * 8);
    if (!values.empty())
        std::memcpy(out.data() + at, values.data(), values.size() * 8);
}

// A packed column as the cursor reads it, a row at a time: the segment's
// buffer has room for a word read from the last value on.
struct PackedColumn
{
    const char *values = nullptr;
    std::size_t width = 8;
    std::uint64_t mask = ~0ull;
    std::uint64_t base = 0;
    std::uint64_t unit = 1;
    double scale = 1;
    bool asIs = false;

    bool read(const CallColumns::Buffer &in, std::size_t rows, bool prices)
    {
        if (in.size() < kPackedHeadBytes)
            return false;
        width = std::uint8_t(in[0]);
        const std::uint8_t decimals = std::uint8_t(in[1]);
        asIs = decimals == kDecimalsAsIs;
        if (width < 1 || width > 8 || in.size() != kPackedHeadBytes + rows * width ||
            (asIs ? !prices || width != 8 : decimals >= std::size(kDecimalScales) || (!prices && decimals != 0)))
            return false;
        mask = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
        base = get<std::uint64_t>(in.data() + 8);
        unit = get<std::uint64_t>(in.data() + 16);
        scale = asIs ? 1 : kDecimalScales[decimals];
        values = in.data() + kPackedHeadBytes;
        return true;
    }
    std::int64_t integer(std::uint32_t row) const
    {
        std::uint64_t stored;
        std::memcpy(&stored, values + row * width, sizeof stored);
        return std::int64_t(base + unit * (stored & mask));
    }
    double price(std::uint32_t row) const
    {
        if (asIs)
            return get<double>(values + row * 8);
        return double(integer(row)) / scale;
    }
};

// One block as it is made: its rows column by column, then its bytes.
struct BlockMaker
{
    CallColumns::Block block;
    std::vector<std::pair<qint64, std::uint32_t>> runs;
    std::vector<std::uint32_t> irregular;
    std::vector<std::uint16_t> abonIds, directionIds;
    Dictionary abons, directions;
    std::vector<std::int32_t> days, times, timeCalls;
    std::vector<std::int8_t> types, months;
    std::vector<std::uint32_t> numberEnds;
    std::vector<char> numberBytes;
    std::vector<double> prices, priceTarifs;
    std::vector<char> bytes; // the segments, once finished

    void reserve(std::size_t rows)
    {
        abonIds.reserve(rows);
        directionIds.reserve(rows);
        days.reserve(rows);
        times.reserve(rows);
        timeCalls.reserve(rows);
        types.reserve(rows);
        months.reserve(rows);
        numberEnds.reserve(rows);
        prices.reserve(rows);
        priceTarifs.reserve(rows);
    }

    void add(const CallRow &r)
    {
        const std::uint32_t position = block.rows++;
        if (!runs.empty() && runs.back().first + runs.back().second == r.rowId)
            ++runs.back().second;
        else
            runs.emplace_back(r.rowId, 1);
        const bool fits = fitsColumns(r) && numberBytes.size() + std::size_t(r.numberTel.size()) < kNullNumber;
        if (!fits)
            irregular.push_back(position);
        abonIds.push_back(fits ? abons.id(r.abonNumber) : kNullId);
        directionIds.push_back(fits && r.hasDirection ? directions.id(r.direction) : kNullId);
        days.push_back(fits ? std::int32_t(r.callDay) : 0);
        times.push_back(fits ? r.callSecond * 1000 + r.callMsec : 0);
        types.push_back(fits ? std::int8_t(r.type) : 0);
        if (fits && r.hasNumberTel)
            numberBytes.insert(numberBytes.end(), r.numberTel.begin(), r.numberTel.end());
        // Each number's length and one; 0 for none.
        numberEnds.push_back(fits && r.hasNumberTel ? std::uint32_t(r.numberTel.size()) + 1 : 0);
        timeCalls.push_back(fits ? std::int32_t(r.timeCall) : 0);
        prices.push_back(fits ? r.price : 0);
        priceTarifs.push_back(fits ? r.priceTarif : 0);
        months.push_back(fits ? std::int8_t(r.month) : 0);
    }

    // A column's values as a segment; the column's room is given back.
    template <typename T>
    void segment(CallColumns::SegmentKind kind, std::vector<T> &values)
    {
        while (bytes.size() % 8)
            bytes.push_back(0);
        CallColumns::Segment &s = block.segments[kind];
        s.offset = bytes.size();
        s.bytes = values.size() * sizeof(T);
        bytes.resize(bytes.size() + s.bytes);
        if (!values.empty())
            std::memcpy(bytes.data() + s.offset, values.data(), s.bytes);
        s.hash = hashBytes(bytes.data() + s.offset, s.bytes);
        std::vector<T>().swap(values);
    }

    // A column of whole numbers, packed, as a segment.
    template <typename T>
    void packedSegment(CallColumns::SegmentKind kind, std::vector<T> &values)
    {
        std::vector<char> data;
        packIntegers(data, std::vector<std::int64_t>(values.begin(), values.end()));
        segment(kind, data);
        std::vector<T>().swap(values);
    }
    void priceSegment(CallColumns::SegmentKind kind, std::vector<double> &values)
    {
        std::vector<char> data;
        packPrices(data, values);
        segment(kind, data);
        std::vector<double>().swap(values);
    }

    void finish()
    {
        if (block.rows > std::uint32_t(kBlockRowIds) || irregular.size() * kIrregularShare > block.rows) {
            block.fromTable = true;
            return;
        }
        std::size_t total = 256 + runs.size() * 16;
        for (const std::size_t n : {irregular.size() * 4, abonIds.size() * 2 * 2, days.size() * 4 * 3,
                                    std::size_t(block.rows) * (2 + 8 * 2 + 4), numberBytes.size(), abons.writtenSize(),
                                    directions.writtenSize()})
            total += n + 64;
        bytes.reserve(total);
        std::vector<char> data;
        for (const auto &[first, count] : runs) {
            put(data, qint64(first));
            put(data, std::uint64_t(count));
        }
        segment(CallColumns::Runs, data);
        segment(CallColumns::Irregular, irregular);
        segment(CallColumns::AbonIds, abonIds);
        data.clear();
        abons.write(data);
        segment(CallColumns::AbonDictionary, data);
        segment(CallColumns::DirectionIds, directionIds);
        data.clear();
        directions.write(data);
        segment(CallColumns::DirectionDictionary, data);
        packedSegment(CallColumns::Days, days);
        packedSegment(CallColumns::Times, times);
        segment(CallColumns::Types, types);
        packedSegment(CallColumns::NumberEnds, numberEnds);
        segment(CallColumns::NumberBytes, numberBytes);
        packedSegment(CallColumns::TimeCalls, timeCalls);
        priceSegment(CallColumns::Prices, prices);
        priceSegment(CallColumns::PriceTarifs, priceTarifs);
        segment(CallColumns::Months, months);
        std::vector<std::pair<qint64, std::uint32_t>>().swap(runs);
        abons = Dictionary();
        directions = Dictionary();
    }
};

void writeBlockEntry(std::vector<char> &out, const CallColumns::Block &b)
{
    put(out, qint64(b.from));
    put(out, qint64(b.to));
    put(out, std::uint32_t(b.rows));
    put(out, std::uint32_t(b.fromTable ? 1 : 0));
    for (const CallColumns::Segment &s : b.segments) {
        put(out, s.offset);
        put(out, s.bytes);
        put(out, s.hash);
    }
}

CallColumns::Block readBlockEntry(const char *p)
{
    CallColumns::Block b;
    b.from = get<qint64>(p);
    b.to = get<qint64>(p + 8);
    b.rows = get<std::uint32_t>(p + 16);
    b.fromTable = get<std::uint32_t>(p + 20) != 0;
    for (int i = 0; i < CallColumns::SegmentCount; ++i) {
        const char *s = p + 24 + 24 * i;
        b.segments[i] = {get<std::uint64_t>(s), get<std::uint64_t>(s + 8), get<std::uint64_t>(s + 16)};
    }
    return b;
}

// Part files of builds whose process is gone (on this host), or a day old.
void removeLeftParts(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QStringLiteral(".part-");
    const QString host = QSysInfo::machineHostName();
    const QDir folder = info.absoluteDir();
    for (const QFileInfo &part : folder.entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden)) {
        const QString rest = part.fileName().mid(prefix.size());
        const qsizetype dash = rest.lastIndexOf(u'-');
        bool isPid = false;
        const int pid = rest.mid(dash + 1).toInt(&isPid);
        const bool ours = dash > 0 && rest.left(dash) == host;
        const bool gone = ours && isPid && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
        if (gone || part.lastModified().secsTo(QDateTime::currentDateTime()) > 86400)
            QFile::remove(part.filePath());
    }
}

} // namespace

namespace {

std::uint64_t align8(std::uint64_t at)
{
    return (at + 7) / 8 * 8;
}

// The blocks' rowid ranges over [first, last], closed at both ends, of about
// the same span, none more than a block holds.
QList<RowIdRange> blockRanges(qint64 first, qint64 last)
{
    const __int128 span = __int128(last) - first + 1;
    const int parts = int(std::min<__int128>((span + kBlockRowIds - 1) / kBlockRowIds, 1 << 24));
    QList<RowIdRange> ranges = splitRowIds(first, last, parts);
    for (RowIdRange &r : ranges) {
        r.from = r.from.value_or(first);
        r.to = r.to.value_or(last + 1);
    }
    return ranges;
}

// Makes the blocks of ranges from the table file at callsPath, reading with
// up to threads connections of their own a few blocks ahead of this thread,
// which hands each block, in order, to take. False when a reading failed,
// live said no or take did; a reading's failure is thrown again.
bool makeBlocks(const QString &callsPath, const QList<RowIdRange> &ranges, int threads,
                const std::function<bool()> &live, const std::function<bool(BlockMaker &)> &take)
{
    const std::size_t count = std::size_t(ranges.size());
    if (count == 0)
        return true;
    if (threads <= 0)
        threads = usableCores();
    threads = std::clamp(threads, 1, int(count));
    // Blocks begun and not yet taken, each a few MB.
    const std::size_t ahead = std::size_t(threads) + 2;

    std::vector<std::unique_ptr<BlockMaker>> made(count);
    std::mutex mutex;
    std::condition_variable madeOne, wantOne;
    std::size_t next = 0, taken = 0;
    std::exception_ptr failure;
    bool stop = false;
    const auto work = [&] {
        try {
            Database own(callsPath, Database::Mode::ReadOnly);
            for (;;) {
                std::size_t i = 0;
                {
                    std::unique_lock lock(mutex);
                    wantOne.wait(lock, [&] { return stop || next >= count || next < taken + ahead; });
                    if (stop || next >= count)
                        return;
                    i = next++;
                }
                const RowIdRange &range = ranges.at(qsizetype(i));
                auto maker = std::make_unique<BlockMaker>();
                maker->block.from = *range.from;
                maker->block.to = *range.to;
                maker->reserve(std::size_t(std::min<qint64>(maker->block.to - maker->block.from, kBlockRowIds)));
                FileCallsCursor rows(own, range);
                while (rows.next())
                    maker->add(rows.row());
                maker->finish();
                {
                    std::lock_guard lock(mutex);
                    made[i] = std::move(maker);
                }
                madeOne.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
            madeOne.notify_all();
            wantOne.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);

    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        std::unique_ptr<BlockMaker> maker;
        {
            std::unique_lock lock(mutex);
            while (!madeOne.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop || made[i]; })) {
                if (!live)
                    continue;
                lock.unlock();
                const bool goOn = live();
                lock.lock();
                if (!goOn)
                    stop = true;
            }
            if (!made[i]) {
                ok = false;
                break;
            }
            maker = std::move(made[i]);
            taken = i + 1;
        }
        wantOne.notify_all();
        ok = take(*maker);
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wantOne.notify_all();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return ok;
}

// Writes a made block's bytes at the first 8-byte boundary from at, moves
// at past them and adds the block's entry to directory.
bool placeBlock(int fd, std::uint64_t &at, BlockMaker &maker, std::vector<char> &directory)
{
    CallColumns::Block &b = maker.block;
    at = align8(at);
    if (!b.fromTable) {
        for (CallColumns::Segment &s : b.segments)
            s.offset += at;
        if (!writeAt(fd, maker.bytes.data(), maker.bytes.size(), at))
            return false;
        at += maker.bytes.size();
    }
    writeBlockEntry(directory, b);
    return true;
}

// Whether two open files, or an open file and a path, are one file.
bool sameFile(int fd, const QString &path)
{
    struct stat a
    { };
    struct stat b
    { };
    return ::fstat(fd, &a) == 0 && ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}

// Bytes a call takes in the copy at most, about (prices that are no whole
// kopecks and long numbers take the most); the room a build asks for beyond
// the copy's own.
constexpr std::uint64_t kBytesPerCall = 48;
constexpr std::uint64_t kRoomToSpare = 16u << 20;

} // namespace

QString callColumnsPath(const QString &callsPath)
{
    return callsPath + QStringLiteral("-columns");
}

CallColumns::~CallColumns()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<CallColumns::Source> CallColumns::sourceOf(Database &db, const QString &callsPath)
{
    if (!sqlite3_get_autocommit(db.handle()))
        return std::nullopt;
    // A statement in progress holds a read of its own, which the
    // transaction here would take over.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) {
        if (sqlite3_stmt_busy(s))
            return std::nullopt;
    }
    try {
        ReadTransaction transaction(db);
        return readSource(db, callsPath);
    } catch (const DbError &) {
        return std::nullopt;
    }
}

std::optional<CallColumns::Source> CallColumns::readSource(Database &db, const QString &callsPath)
{
    try {
        Source s;
        {
            Statement first(db, "SELECT rowid FROM Calls ORDER BY rowid LIMIT 1");
            if (!first.step())
                return std::nullopt;
            s.firstRowId = first.integer(0);
            Statement last(db, "SELECT rowid FROM Calls ORDER BY rowid DESC LIMIT 1");
            last.step();
            s.lastRowId = last.integer(0);
        }
        // The read lock is held now: the header is the committed one.
        FileDescriptor file{::open(QFile::encodeName(callsPath).constData(), O_RDONLY | O_CLOEXEC)};
        if (file.fd < 0)
            return std::nullopt;
        unsigned char header[100];
        const FileStamp stamp = fileStampOfOpen(file.fd);
        if (!readAt(file.fd, reinterpret_cast<char *>(header), sizeof header, 0) || !stamp.exists)
            return std::nullopt;
        // Write-ahead-log mode commits into the log, not the header.
        if (header[18] != 1 || header[19] != 1)
            return std::nullopt;
        const auto be32 = [&](int at) {
            return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 |
                   std::uint32_t(header[at + 2]) << 8 | std::uint32_t(header[at + 3]);
        };
        s.changeCounter = be32(24);
        s.pageCount = be32(28);
        s.schemaCookie = be32(40);
        s.size = std::uint64_t(stamp.size);
        s.inode = stamp.inode;
        s.device = stamp.device;
        s.modifiedNs = stamp.modifiedNs;
        return s;
    } catch (const DbError &) {
        return std::nullopt;
    }
}

bool CallColumns::matches(Database &db) const
{
    const std::optional<Source> now = sourceOf(db, m_callsPath);
    return now && *now == m_source;
}

std::vector<char> CallColumns::headerBytes(const Source &source, std::uint64_t blockCount,
                                           std::uint64_t directoryOffset, const std::vector<char> &directory)
{
    std::vector<char> h;
    h.insert(h.end(), kMagic, kMagic + sizeof kMagic);
    put(h, kVersion);
    put(h, std::uint32_t(kHeaderBytes));
    put(h, source.size);
    put(h, source.inode);
    put(h, source.device);
    put(h, source.modifiedNs);
    put(h, source.changeCounter);
    put(h, source.pageCount);
    put(h, source.firstRowId);
    put(h, source.lastRowId);
    put(h, source.schemaCookie);
    h.resize(88, 0);
    put(h, blockCount);
    put(h, directoryOffset);
    put(h, directoryOffset + directory.size());
    put(h, hashBytes(directory.data(), directory.size()));
    put(h, hashBytes(h.data(), h.size()));
    return h;
}

std::shared_ptr<CallColumns> CallColumns::open(Database &db, const QString &callsPath)
{
    const std::optional<Source> source = sourceOf(db, callsPath);
    return source ? load(callsPath, *source, false) : nullptr;
}

std::shared_ptr<CallColumns> CallColumns::load(const QString &callsPath, const Source &source, bool forWriting)
{
    std::shared_ptr<CallColumns> columns(new CallColumns);
    columns->m_path = callColumnsPath(callsPath);
    columns->m_callsPath = callsPath;
    columns->m_fd =
        ::open(QFile::encodeName(columns->m_path).constData(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (columns->m_fd < 0)
        return nullptr;
    struct stat st
    { };
    char h[kHeaderBytes];
    if (::fstat(columns->m_fd, &st) != 0 || !S_ISREG(st.st_mode) || !readAt(columns->m_fd, h, kHeaderBytes, 0))
        return nullptr;
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0 || get<std::uint32_t>(h + 8) != kVersion ||
        get<std::uint32_t>(h + 12) != kHeaderBytes || get<std::uint64_t>(h + 120) != hashBytes(h, 120))
        return nullptr;
    Source s;
    s.size = get<std::uint64_t>(h + 16);
    s.inode = get<std::uint64_t>(h + 24);
    s.device = get<std::uint64_t>(h + 32);
    s.modifiedNs = get<std::int64_t>(h + 40);
    s.changeCounter = get<std::uint32_t>(h + 48);
    s.pageCount = get<std::uint32_t>(h + 52);
    s.firstRowId = get<std::int64_t>(h + 56);
    s.lastRowId = get<std::int64_t>(h + 64);
    s.schemaCookie = get<std::uint32_t>(h + 72);
    const std::uint64_t blockCount = get<std::uint64_t>(h + 88);
    const std::uint64_t directoryOffset = get<std::uint64_t>(h + 96);
    const std::uint64_t fileBytes = get<std::uint64_t>(h + 104);
    if (s != source || fileBytes != std::uint64_t(st.st_size) || blockCount == 0 || blockCount > (1u << 24) ||
        directoryOffset < kHeaderBytes || directoryOffset + blockCount * kBlockEntryBytes != fileBytes)
        return nullptr;
    std::vector<char> directory(blockCount * kBlockEntryBytes);
    if (!readAt(columns->m_fd, directory.data(), directory.size(), directoryOffset) ||
        hashBytes(directory.data(), directory.size()) != get<std::uint64_t>(h + 112))
        return nullptr;
    qint64 expectFrom = s.firstRowId;
    for (std::uint64_t i = 0; i < blockCount; ++i) {
        const Block b = readBlockEntry(directory.data() + i * kBlockEntryBytes);
        if (b.from != expectFrom || b.to <= b.from || b.to - b.from > kBlockRowIds)
            return nullptr;
        for (const Segment &seg : b.segments) {
            if (seg.offset > directoryOffset || seg.bytes > directoryOffset - seg.offset)
                return nullptr;
        }
        expectFrom = b.to;
        columns->m_blocks.push_back(b);
    }
    if (expectFrom != s.lastRowId + 1)
        return nullptr;
    columns->m_source = s;
    columns->m_directoryOffset = directoryOffset;
    columns->m_fileBytes = fileBytes;
    return columns;
}

std::unique_ptr<CallColumns::Buffers> CallColumns::takeBuffers()
{
    std::lock_guard lock(m_spareMutex);
    if (m_spare.empty())
        return std::make_unique<Buffers>();
    std::unique_ptr<Buffers> buffers = std::move(m_spare.back());
    m_spare.pop_back();
    return buffers;
}

void CallColumns::giveBuffers(std::unique_ptr<Buffers> buffers)
{
    std::lock_guard lock(m_spareMutex);
    m_spare.push_back(std::move(buffers));
}

bool CallColumns::read(const Segment &segment, Buffer &out) const
{
    char *data = out.resize(std::size_t(segment.bytes));
    if (readAt(m_fd, data, out.size(), segment.offset) && hashBytes(data, out.size()) == segment.hash)
        return true;
    QFile::remove(m_path);
    return false;
}

CallColumns::Built CallColumns::build(Database &db, const QString &callsPath, int threads,
                                      const std::function<bool()> &live)
{
    const std::optional<Source> before = sourceOf(db, callsPath);
    if (!before)
        return Built::Failed;
    // The states of the table whose copy could not be written, one a table
    // file: each report would otherwise read the whole table again to fail
    // the same way.
    static std::mutex failedMutex;
    static QHash<QString, Source> failed;
    {
        std::lock_guard lock(failedMutex);
        const auto it = failed.constFind(callsPath);
        if (it != failed.constEnd() && *it == *before)
            return Built::Refused;
    }
    const auto fail = [&] {
        std::lock_guard lock(failedMutex);
        failed.insert(callsPath, *before);
        return Built::Failed;
    };

    const QString target = callColumnsPath(callsPath);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    // A folder that takes no file, something else in the copy's place, a
    // disk without room for it: known before a row is read.
    struct stat st
    { };
    if (::access(folder.constData(), W_OK) != 0 || (::stat(targetName.constData(), &st) == 0 && !S_ISREG(st.st_mode)))
        return Built::Refused;
    struct statvfs room
    { };
    if (::statvfs(folder.constData(), &room) == 0) {
        // Rowids past the calls, or calls of many bytes: the table file's
        // size bounds the guess.
        const std::uint64_t rows = std::uint64_t(before->lastRowId) - std::uint64_t(before->firstRowId) + 1;
        const std::uint64_t need =
            (rows > before->size / kBytesPerCall ? before->size : rows * kBytesPerCall) + kRoomToSpare;
        if ((room.f_flag & ST_RDONLY) || std::uint64_t(room.f_bavail) * room.f_frsize < need)
            return Built::Refused;
    }

    const QString part = target + QStringLiteral(".part-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid());
    const QByteArray partName = QFile::encodeName(part);
    removeLeftParts(target);
    FileDescriptor file{::open(partName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (file.fd < 0)
        return fail();

    const QList<RowIdRange> ranges = blockRanges(before->firstRowId, before->lastRowId);
    std::uint64_t at = kHeaderBytes;
    std::vector<char> directory;
    bool written = true;
    bool ok = false;
    try {
        ok = makeBlocks(callsPath, ranges, threads, live, [&](BlockMaker &maker) {
            written = placeBlock(file.fd, at, maker, directory);
            return written;
        });
    } catch (...) {
        ok = false;
    }
    if (ok) {
        at = align8(at);
        const std::vector<char> h = headerBytes(*before, std::uint64_t(ranges.size()), at, directory);
        written = writeAt(file.fd, directory.data(), directory.size(), at) && writeAt(file.fd, h.data(), h.size(), 0);
        ok = written;
    }
    written = ::close(file.fd) == 0 && written;
    file.fd = -1;
    ok = ok && written;
    // Only a copy of one state of the table: a commit while the blocks were
    // read may have been seen by some of them and not by others.
    ok = ok && sourceOf(db, callsPath) == before;
    if (ok && ::rename(partName.constData(), targetName.constData()) != 0) {
        written = false;
        ok = false;
    }
    if (ok)
        return Built::Made;
    ::unlink(partName.constData());
    return written ? Built::Failed : fail();
}

// ---- Extending after an append

std::unique_ptr<CallColumns::Appending> CallColumns::Appending::begin(Database &db, const QString &callsPath)
{
    // Nothing is written yet and the write lock is held: the file is as the
    // last commit left it, and stays so until this transaction commits.
    const std::optional<Source> before = readSource(db, callsPath);
    if (!before)
        return nullptr;
    std::shared_ptr<CallColumns> columns = load(callsPath, *before, true);
    if (!columns)
        return nullptr;
    std::unique_ptr<Appending> appending(new Appending);
    appending->m_db = &db;
    appending->m_callsPath = callsPath;
    appending->m_before = *before;
    appending->m_columns = std::move(columns);
    appending->m_changesAtBegin = sqlite3_total_changes64(db.handle());
    return appending;
}

CallColumns::Appending::~Appending() = default;

void CallColumns::Appending::beforeCommit()
{
    m_changesAtCommit = sqlite3_total_changes64(m_db->handle());
}

bool CallColumns::Appending::extend(int threads, const std::function<void(Step)> &at) noexcept
{
    try {
        return grow(threads, at);
    } catch (...) {
        if (m_written)
            discard();
        return false;
    }
}

void CallColumns::Appending::discard() noexcept
{
    // Only the file this copy is: a build may have put a new one in its
    // place meanwhile.
    if (sameFile(m_columns->m_fd, m_columns->m_path))
        ::unlink(QFile::encodeName(m_columns->m_path).constData());
}

bool CallColumns::Appending::grow(int threads, const std::function<void(Step)> &at)
{
    if (m_forgone || m_changesAtCommit < 0)
        return false;
    Database &db = *m_db;
    CallColumns &columns = *m_columns;
    const std::optional<Source> after = sourceOf(db, m_callsPath);
    if (!after)
        return false;
    if (*after == m_before)
        return true; // the transaction wrote nothing
    // This transaction's commit the only one since the copy named the file,
    // its changes all rows appended past the last rowid.
    const std::int64_t appended = m_changesAtCommit - m_changesAtBegin;
    if (after->changeCounter != m_before.changeCounter + 1u || after->schemaCookie != m_before.schemaCookie ||
        after->inode != m_before.inode || after->device != m_before.device ||
        after->firstRowId != m_before.firstRowId || after->lastRowId <= m_before.lastRowId || appended <= 0 ||
        appended > after->lastRowId - m_before.lastRowId)
        return false;

    // The copy's last blocks are made again with the new rows while they are
    // small beside them, so that many small appends do not leave as many
    // small blocks; each row is made again only a few times over.
    const std::vector<Block> &blocks = columns.m_blocks;
    std::size_t kept = blocks.size();
    qint64 from = m_before.lastRowId + 1;
    qint64 span = after->lastRowId - m_before.lastRowId;
    std::int64_t replacedRows = 0;
    while (kept > 1) {
        const Block &last = blocks[kept - 1];
        const qint64 lastSpan = last.to - last.from;
        if (lastSpan >= kBlockRowIds / 2 || lastSpan > span)
            break;
        from = last.from;
        span += lastSpan;
        replacedRows += last.rows;
        --kept;
    }
    // The bytes no block points at any more: the directories and blocks the
    // copy replaced. Past a bound the copy goes, and the next scan makes it
    // compact again.
    std::uint64_t keptBytes = 0, all = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (const Segment &s : blocks[i].segments) {
            all += s.bytes;
            if (i < kept)
                keptBytes += s.bytes;
        }
    }
    const std::uint64_t unused =
        columns.m_directoryOffset - kHeaderBytes - std::min(all, columns.m_directoryOffset - kHeaderBytes);
    const std::uint64_t dead = unused + (columns.m_fileBytes - columns.m_directoryOffset) + (all - keptBytes);
    const auto discard = [this] {
        this->discard();
        return false;
    };
    if (dead > keptBytes / 4 + (8u << 20))
        return discard();

    struct stat st
    { };
    if (::fstat(columns.m_fd, &st) != 0 || std::uint64_t(st.st_size) != columns.m_fileBytes)
        return false;
    std::vector<char> directory;
    directory.reserve((kept + std::size_t(span / kBlockRowIds) + 2) * kBlockEntryBytes);
    for (std::size_t i = 0; i < kept; ++i)
        writeBlockEntry(directory, blocks[i]);
    std::uint64_t end = columns.m_fileBytes;
    m_written = true;
    std::int64_t madeRows = 0;
    const QList<RowIdRange> ranges = blockRanges(from, after->lastRowId);
    const bool made = makeBlocks(m_callsPath, ranges, threads, {}, [&](BlockMaker &maker) {
        madeRows += maker.block.rows;
        if (!placeBlock(columns.m_fd, end, maker, directory))
            return false;
        if (at)
            at(Step::BlockWritten);
        return true;
    });
    // Rows other than the ones appended, or fewer: something else changed.
    if (!made || madeRows - replacedRows != appended)
        return discard();
    end = align8(end);
    if (!writeAt(columns.m_fd, directory.data(), directory.size(), end))
        return discard();
    if (at)
        at(Step::DirectoryWritten);
    {
        // The header is written while the read lock keeps commits out, and
        // only when none came while the rows were read.
        ReadTransaction transaction(db);
        const std::optional<Source> now = readSource(db, m_callsPath);
        if (now != after || !sameFile(columns.m_fd, columns.m_path))
            return discard();
        const std::vector<char> h = headerBytes(*after, kept + std::size_t(ranges.size()), end, directory);
        if (!writeAt(columns.m_fd, h.data(), h.size(), 0))
            return discard();
    }
    if (at)
        at(Step::HeaderWritten);
    return true;
}

// ---- Reading

namespace {

class ColumnsCursor final : public CallsCursor
{
public:
    ColumnsCursor(std::shared_ptr<CallColumns> columns, Database &db, const RowIdRange &range,
                  const SkippedCallColumns &skipped)
        : m_keep(std::move(columns))
        , m_columns(*m_keep)
        , m_db(db)
        , m_skipped(skipped)
        , m_from(range.from.value_or(std::numeric_limits<qint64>::min()))
        , m_to(range.to.value_or(std::numeric_limits<qint64>::max()))
    {
        const std::vector<CallColumns::Block> &blocks = m_columns.blocks();
        m_block = std::size_t(std::upper_bound(blocks.begin(), blocks.end(), m_from,
                                               [](qint64 v, const CallColumns::Block &b) { return v < b.to; }) -
                              blocks.begin());
    }
    ~ColumnsCursor() override { m_keep->giveBuffers(std::move(m_buffers)); }

    bool next() override;

private:
    bool loadBlock();
    void fromTable(const CallColumns::Block &b);
    bool segment(const CallColumns::Block &b, CallColumns::SegmentKind kind);
    static bool dictionary(const CallColumns::Buffer &data, const CallColumns::Buffer &ids,
                           std::vector<QByteArrayView> &texts);
    void fill(std::uint32_t p);

    const std::shared_ptr<CallColumns> m_keep;
    const CallColumns &m_columns;
    Database &m_db;
    const SkippedCallColumns m_skipped;
    const qint64 m_from;
    const qint64 m_to;
    std::size_t m_block = 0; // the next block to load

    std::unique_ptr<FileCallsCursor> m_table;  // a block read from the table
    std::unique_ptr<FileCallsCursor> m_single; // a row read from the table
    std::unique_ptr<CallColumns::Buffers> m_buffers = m_keep->takeBuffers();
    CallColumns::Buffers &m_data = *m_buffers;
    std::vector<QByteArrayView> m_abons, m_directions;
    PackedColumn m_days, m_times, m_timeCalls, m_prices, m_priceTarifs;
    CallColumns::Buffer &m_ends = m_data[CallColumns::SegmentCount]; // of each row's NumberTel; top bit: NULL
    std::uint32_t m_pos = 0;
    std::uint32_t m_end = 0;
    std::size_t m_run = 0;
    std::uint32_t m_runPos = 0; // the position of m_run's first row
    std::size_t m_irregular = 0;
    std::size_t m_irregularCount = 0;
    // The AbonNumber id of the row given last, when it came from the columns
    // of the loaded block.
    std::uint32_t m_lastAbonId = kNoAbonId;
    static constexpr std::uint32_t kNoAbonId = 0xffffffffu;
    // m_row holds what every row of the columns has alike (no unreadable
    // field, the fields that are never empty there): a row from the table
    // overwrites it.
    bool m_rowAlike = false;
};

bool ColumnsCursor::segment(const CallColumns::Block &b, CallColumns::SegmentKind kind)
{
    return m_columns.read(b.segments[kind], m_data[kind]);
}

bool ColumnsCursor::dictionary(const CallColumns::Buffer &data, const CallColumns::Buffer &ids,
                               std::vector<QByteArrayView> &texts)
{
    texts.clear();
    if (data.size() < 4)
        return false;
    const std::uint32_t count = get<std::uint32_t>(data.data());
    if (data.size() < 4 + std::size_t(count) * 4)
        return false;
    const char *bytes = data.data() + 4 + std::size_t(count) * 4;
    const std::size_t size = data.size() - 4 - std::size_t(count) * 4;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t end = get<std::uint32_t>(data.data() + 4 + std::size_t(i) * 4);
        if (end < start || end > size)
            return false;
        texts.emplace_back(bytes + start, qsizetype(end - start));
        start = end;
    }
    // Ids past the texts: none, or the null id (one more than any text's
    // when a block's 65535 rows have as many texts).
    const std::size_t n = ids.size() / 2;
    const auto *id = reinterpret_cast<const std::uint16_t *>(ids.data());
    std::uint16_t top = 0;
    for (std::size_t i = 0; i < n; ++i)
        top = std::max<std::uint16_t>(top, std::uint16_t(id[i] + 1)); // the null id wraps to 0
    return top <= count;
}

void ColumnsCursor::fromTable(const CallColumns::Block &b)
{
    m_pos = m_end = 0;
    m_table =
        std::make_unique<FileCallsCursor>(m_db, RowIdRange{std::max(m_from, b.from), std::min(m_to, b.to)}, m_skipped);
}

bool ColumnsCursor::loadBlock()
{
    using S = CallColumns::SegmentKind;
    const std::vector<CallColumns::Block> &blocks = m_columns.blocks();
    while (m_block < blocks.size() && blocks[m_block].from < m_to) {
        const CallColumns::Block &b = blocks[m_block++];
        if (b.fromTable) {
            fromTable(b);
            return true;
        }
        const std::size_t rows = b.rows;
        bool ok = segment(b, S::Runs) && segment(b, S::Irregular) && segment(b, S::AbonIds) &&
                  segment(b, S::AbonDictionary) && segment(b, S::Days) && segment(b, S::Times) &&
                  segment(b, S::Types) && segment(b, S::TimeCalls) && segment(b, S::Prices) && segment(b, S::Months);
        if (ok && !m_skipped.direction)
            ok = segment(b, S::DirectionIds) && segment(b, S::DirectionDictionary);
        if (ok && !m_skipped.numberTel)
            ok = segment(b, S::NumberEnds) && segment(b, S::NumberBytes);
        if (ok && !m_skipped.priceTarif)
            ok = segment(b, S::PriceTarifs);
        ok = ok && m_data[S::Runs].size() % 16 == 0 && m_data[S::Irregular].size() % 4 == 0 &&
             m_data[S::AbonIds].size() == rows * 2 && m_data[S::Types].size() == rows &&
             m_data[S::Months].size() == rows && m_days.read(m_data[S::Days], rows, false) &&
             m_times.read(m_data[S::Times], rows, false) && m_timeCalls.read(m_data[S::TimeCalls], rows, false) &&
             m_prices.read(m_data[S::Prices], rows, true) &&
             dictionary(m_data[S::AbonDictionary], m_data[S::AbonIds], m_abons);
        if (ok && !m_skipped.direction)
            ok = m_data[S::DirectionIds].size() == rows * 2 &&
                 dictionary(m_data[S::DirectionDictionary], m_data[S::DirectionIds], m_directions);
        if (ok && !m_skipped.numberTel) {
            // The lengths become the ends of the numbers in NumberBytes.
            PackedColumn lengths;
            ok = lengths.read(m_data[S::NumberEnds], rows, false);
            auto *ends = reinterpret_cast<std::uint32_t *>(m_ends.resize(rows * 4));
            const std::uint64_t size = std::min<std::uint64_t>(m_data[S::NumberBytes].size(), kNullNumber - 1);
            std::uint64_t end = 0;
            for (std::uint32_t i = 0; ok && i < rows; ++i) {
                const std::uint64_t length = std::uint64_t(lengths.integer(i));
                ok = length <= size + 1;
                end += length > 0 ? length - 1 : 0;
                ok = ok && end <= size;
                ends[i] = std::uint32_t(end) | (length > 0 ? 0 : kNullNumber);
            }
        }
        if (ok && !m_skipped.priceTarif)
            ok = m_priceTarifs.read(m_data[S::PriceTarifs], rows, true);
        // The positions of the range's rows, by the runs of rowids.
        std::uint64_t total = 0;
        std::uint32_t first = 0, end = 0;
        bool firstFound = false;
        const std::size_t runCount = m_data[S::Runs].size() / 16;
        for (std::size_t r = 0; ok && r < runCount; ++r) {
            const qint64 start = get<qint64>(m_data[S::Runs].data() + r * 16);
            const std::uint64_t n = get<std::uint64_t>(m_data[S::Runs].data() + r * 16 + 8);
            if (n == 0 || n > rows || total + n > rows) {
                ok = false;
                break;
            }
            const qint64 stop = start + qint64(n);
            const auto pos = [&](qint64 rowid) {
                return std::uint32_t(total + std::uint64_t(std::clamp(rowid, start, stop) - start));
            };
            if (!firstFound && m_from < stop) {
                first = pos(m_from);
                firstFound = true;
            }
            if (m_to > start)
                end = pos(m_to);
            total += n;
        }
        ok = ok && total == rows;
        if (!ok) {
            fromTable(b);
            return true;
        }
        if (!firstFound)
            first = end = std::uint32_t(rows);
        m_pos = first;
        m_end = std::max(first, end);
        m_run = 0;
        m_runPos = 0;
        m_irregularCount = m_data[S::Irregular].size() / 4;
        const auto *irregular = reinterpret_cast<const std::uint32_t *>(m_data[S::Irregular].data());
        m_irregular = std::size_t(std::lower_bound(irregular, irregular + m_irregularCount, m_pos) - irregular);
        if (m_pos < m_end)
            return true;
    }
    return false;
}

bool ColumnsCursor::next()
{
    using S = CallColumns::SegmentKind;
    for (;;) {
        if (m_table) {
            if (m_table->next()) {
                m_row = m_table->row();
                m_rowAlike = false;
                return true;
            }
            m_table.reset();
        }
        if (m_pos >= m_end) {
            m_lastAbonId = kNoAbonId;
            if (!loadBlock())
                return false;
        }
        if (m_table)
            continue;
        const std::uint32_t p = m_pos++;
        // The rowid, by the run the position falls in.
        const char *runs = m_data[S::Runs].data();
        while (p >= m_runPos + get<std::uint64_t>(runs + m_run * 16 + 8)) {
            m_runPos += std::uint32_t(get<std::uint64_t>(runs + m_run * 16 + 8));
            ++m_run;
        }
        const qint64 rowId = get<qint64>(runs + m_run * 16) + qint64(p - m_runPos);
        const auto *irregular = reinterpret_cast<const std::uint32_t *>(m_data[S::Irregular].data());
        if (m_irregular < m_irregularCount && irregular[m_irregular] == p) {
            ++m_irregular;
            if (!m_single)
                m_single = std::make_unique<FileCallsCursor>(m_db, RowIdRange{rowId, rowId + 1}, m_skipped);
            else
                m_single->restart(RowIdRange{rowId, rowId + 1});
            m_lastAbonId = kNoAbonId;
            // A row deleted since the copy was checked is not there.
            if (!m_single->next())
                continue;
            m_row = m_single->row();
            m_rowAlike = false;
            return true;
        }
        m_row.rowId = rowId;
        fill(p);
        return true;
    }
}

void ColumnsCursor::fill(std::uint32_t p)
{
    using S = CallColumns::SegmentKind;
    CallRow &r = m_row;
    if (!m_rowAlike) {
        r.unreadable = 0;
        r.inexact = 0;
        r.hasCallDay = r.hasCallTime = r.hasType = r.hasAbonNumber = true;
        r.hasTimeCall = r.hasPrice = r.hasMonth = true;
        r.hasPriceTarif = !m_skipped.priceTarif;
        r.priceTarif = 0;
        r.direction = r.numberTel = {};
        r.hasDirection = r.hasNumberTel = false;
        m_rowAlike = true;
    }
    r.callDay = std::int32_t(m_days.integer(p));
    const std::int32_t ms = std::int32_t(m_times.integer(p));
    r.callSecond = ms / 1000;
    r.callMsec = ms % 1000;
    r.type = std::int8_t(m_data[S::Types][p]);
    const std::uint16_t abonId = get<std::uint16_t>(m_data[S::AbonIds].data() + std::size_t(p) * 2);
    r.abonNumber = m_abons[abonId];
    r.abonNumberAsBefore = abonId == m_lastAbonId;
    m_lastAbonId = abonId;
    if (!m_skipped.direction) {
        const std::uint16_t id = get<std::uint16_t>(m_data[S::DirectionIds].data() + std::size_t(p) * 2);
        r.hasDirection = id != kNullId;
        r.direction = r.hasDirection ? m_directions[id] : QByteArrayView();
    }
    if (!m_skipped.numberTel) {
        const char *ends = m_ends.data();
        const std::uint32_t end = get<std::uint32_t>(ends + std::size_t(p) * 4);
        r.hasNumberTel = !(end & kNullNumber);
        const std::uint32_t start = p > 0 ? get<std::uint32_t>(ends + std::size_t(p - 1) * 4) & ~kNullNumber : 0;
        r.numberTel = r.hasNumberTel ? QByteArrayView(m_data[S::NumberBytes].data() + start, qsizetype(end - start))
                                     : QByteArrayView();
    }
    r.timeCall = std::int32_t(m_timeCalls.integer(p));
    r.price = m_prices.price(p);
    if (!m_skipped.priceTarif)
        r.priceTarif = m_priceTarifs.price(p);
    r.month = std::int8_t(m_data[S::Months][p]);
}

} // namespace

std::unique_ptr<CallsCursor> CallColumns::cursor(Database &db, const RowIdRange &range,
                                                 const SkippedCallColumns &skipped)
{
    return std::make_unique<ColumnsCursor>(shared_from_this(), db, range, skipped);
}

} // namespace telvoro::db
