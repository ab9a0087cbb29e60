#include "db/sqlite/filecalls.h"

#include "db/sqlite/tablefiles.h"
#include "db/tables.h"

#include <QFile>

#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace telvoro::db {

namespace {

QByteArray insertSql(int rows)
{
    QByteArray one = "(?";
    for (int i = 1; i < kCallsColumnCount; ++i)
        one += ",?";
    one += ')';
    QByteArray sql = "INSERT INTO Calls (" + callsColumnNames(false) + ") VALUES ";
    for (int i = 0; i < rows; ++i) {
        if (i)
            sql += ',';
        sql += one;
    }
    return sql;
}

QByteArray selectSql(const RowIdRange &range, const SkippedCallColumns &skipped)
{
    // A skipped column keeps its place in the row as a NULL.
    QByteArray columns;
    for (const CallsColumn &c : callsColumns()) {
        const QByteArrayView name(c.name);
        const bool skip = (skipped.direction && name == "Direction") || (skipped.numberTel && name == "NumberTel") ||
                          (skipped.priceTarif && name == "PriceTarif");
        columns += ", ";
        columns += skip ? QByteArray("NULL") : QByteArray(c.name);
    }
    QByteArray sql = "SELECT rowid" + columns + " FROM Calls";
    if (range.from)
        sql += " WHERE rowid >= ?1";
    if (range.to)
        sql += range.from ? " AND rowid < ?2" : " WHERE rowid < ?2";
    return sql + " ORDER BY rowid";
}

void readText(sqlite3_stmt *s, int column, QByteArrayView &value, bool &has)
{
    has = sqlite3_column_type(s, column) != SQLITE_NULL;
    if (!has) {
        value = {};
        return;
    }
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    value = QByteArrayView(data, sqlite3_column_bytes(s, column));
}

// A number column holds a value only when SQLite stored a number there.
// A number column holding a text that is not empty (or bytes) holds
// something a reading cannot make a number of.
void markUnreadable(sqlite3_stmt *s, int column, int type, unsigned &unreadable, unsigned field)
{
    if (type != SQLITE_NULL && sqlite3_column_bytes(s, column) > 0)
        unreadable |= field;
}

void readInteger(sqlite3_stmt *s, int column, qint64 &value, bool &has, CallRow &row, unsigned field)
{
    const int type = sqlite3_column_type(s, column);
    has = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    value = has ? sqlite3_column_int64(s, column) : 0;
    if (!has)
        markUnreadable(s, column, type, row.unreadable, field);
    else if (type == SQLITE_FLOAT && double(value) != sqlite3_column_double(s, column))
        row.inexact |= field;
}

void readReal(sqlite3_stmt *s, int column, double &value, bool &has, unsigned &unreadable, unsigned field)
{
    const int type = sqlite3_column_type(s, column);
    has = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    value = has ? sqlite3_column_double(s, column) : 0;
    if (!has)
        markUnreadable(s, column, type, unreadable, field);
}

// A write transaction on the table file that carries the column copy over
// its commit when all it did was append calls.
class AppendingWrite final : public WriteTransaction::Open
{
public:
    AppendingWrite(Database &db, const QString &callsPath, std::weak_ptr<CallColumns::Appending> &current)
        : m_write(sqlite::beginFileWrite(db))
    {
        try {
            m_appending = CallColumns::Appending::begin(db, callsPath);
        } catch (const DbError &) {
            // The copy is then left as it is, naming the state before.
        }
        current = m_appending;
    }

    void commit() override
    {
        if (m_appending)
            m_appending->beforeCommit();
        m_write->commit();
        if (m_appending)
            m_appending->extend(0);
    }

    void rollback() noexcept override { m_write->rollback(); }

private:
    std::unique_ptr<WriteTransaction::Open> m_write;
    std::shared_ptr<CallColumns::Appending> m_appending;
};

// The page cache of a writing connection, in KiB. Rows go in at the end of
// the table and, subscriber by subscriber, at a few places of the index, so
// the pages written to stay few; a smaller cache is recycled while it is
// still in the processor's caches and asks the system for less memory.
// Against 64 MiB, 16 MiB stored a million calls about an eighth faster,
// into an empty table and into one of a million calls alike; 4 MiB was no
// faster and synced the journal more than twice as often when spilling.
constexpr const char *kWriterCacheSize = "PRAGMA cache_size = -16384";

} // namespace

// ---- The table

FileCallsStore::FileCallsStore(const QString &dataFolder, Access access)
    : m_own(openExistingTable(tablePath(dataFolder, Table::Calls),
                              access == Access::ReadOnly ? Database::Mode::ReadOnly : Database::Mode::ReadWrite))
    , m_db(&m_own)
    , m_callsPath(tablePath(dataFolder, Table::Calls))
{
    if (access == Access::ReadOnly)
        m_columnsSource = m_callsPath;
    // The file is the base's, whatever else it holds: a missing table is
    // told, never made here.
    Statement table(m_own, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Calls'");
    if (!table.step())
        throw DbError(QStringLiteral("%1: в файле нет таблицы Calls").arg(tablePath(dataFolder, Table::Calls)));
}

FileCallsStore::FileCallsStore(Database &db)
    : m_db(&db)
{
}

FileCallsStore::~FileCallsStore() = default;

WriteTransaction FileCallsStore::beginWrite()
{
    if (m_callsPath.isEmpty())
        return WriteTransaction(*m_db);
    return WriteTransaction(std::make_unique<AppendingWrite>(*m_db, m_callsPath, m_appending));
}

void FileCallsStore::lockFileStart(const QDate &, const QTime &, const QString &)
{
    // The write transaction holds the file's write lock already.
}

void FileCallsStore::markFileStart()
{
    m_db->exec("SAVEPOINT file");
}

void FileCallsStore::keepFile()
{
    m_db->exec("RELEASE file");
}

bool FileCallsStore::dropFile() noexcept
{
    // A full disk or a failed write can make SQLite roll the whole
    // transaction back by itself: the savepoint is gone with it.
    if (sqlite3_get_autocommit(m_db->handle()))
        return false;
    return sqlite3_exec(m_db->handle(), "ROLLBACK TO file; RELEASE file", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool FileCallsStore::isEmpty()
{
    Statement any(*m_db, "SELECT 1 FROM Calls LIMIT 1");
    return !any.step();
}

std::optional<std::pair<qint64, qint64>> FileCallsStore::rowIdBounds()
{
    // Two statements: SQLite answers min() or max() of the rowid from the
    // b-tree's end, but both in one query only with a full scan.
    Statement first(*m_db, "SELECT rowid FROM Calls ORDER BY rowid LIMIT 1");
    if (!first.step())
        return std::nullopt;
    Statement last(*m_db, "SELECT rowid FROM Calls ORDER BY rowid DESC LIMIT 1");
    last.step();
    return std::pair(first.integer(0), last.integer(0));
}

bool FileCallsStore::contains(const QDate &date, const QTime &time, const QString &abonNumber)
{
    if (!m_contains)
        m_contains = std::make_unique<Statement>(
            *m_db, "SELECT 1 FROM Calls WHERE CallData = ? AND CallTime = ? AND AbonNumber = ? LIMIT 1");
    char dateBytes[16];
    char timeBytes[16];
    m_contains->bindUtf8Static(1, QByteArrayView(dateBytes, writeDateText(date, dateBytes)));
    m_contains->bindUtf8Static(2, QByteArrayView(timeBytes, writeTimeText(time, timeBytes)));
    m_contains->bind(3, abonNumber);
    const bool found = m_contains->step();
    m_contains->reset();
    return found;
}

qint64 FileCallsStore::count()
{
    Statement s(*m_db, "SELECT count(*) FROM Calls");
    s.step();
    return s.integer(0);
}

void FileCallsStore::clear()
{
    m_contains.reset();
    if (const std::shared_ptr<CallColumns::Appending> appending = m_appending.lock())
        appending->forgo();
    m_db->exec("DELETE FROM Calls");
    // A DELETE keeps the file at its size; VACUUM writes it anew without the
    // freed pages. Inside a caller's transaction it cannot run: the file then
    // keeps its size until the next clear.
    if (!sqlite3_get_autocommit(m_db->handle()))
        return;
    try {
        m_db->exec("VACUUM main");
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("Звонки удалены, но место в файле не освобождено: %1").arg(e.message()));
    }
}

std::unique_ptr<CallsWriter> FileCallsStore::makeWriter()
{
    return std::make_unique<FileCallsWriter>(*this);
}

void FileCallsStore::prepareScans(int threads, const std::function<bool()> &live)
{
    if (m_columnsSource.isEmpty())
        return;
    m_columns = CallColumns::open(*m_db, m_columnsSource);
    m_columnsLooked = true;
    if (!m_columns && CallColumns::build(*m_db, m_columnsSource, threads, live) == CallColumns::Built::Made)
        m_columns = CallColumns::open(*m_db, m_columnsSource);
}

std::unique_ptr<CallsCursor> FileCallsStore::makeCursor(const RowIdRange &range, const SkippedCallColumns &skipped)
{
    if (!m_columnsSource.isEmpty()) {
        // The copy is looked at again for every cursor: it may have been
        // made since, or the table changed.
        if (!m_columnsLooked || !m_columns || !m_columns->matches(*m_db))
            m_columns = CallColumns::open(*m_db, m_columnsSource);
        m_columnsLooked = true;
        if (m_columns)
            return m_columns->cursor(*m_db, range, skipped);
    }
    return std::make_unique<FileCallsCursor>(*m_db, range, skipped);
}

// ---- The reader

FileCallsCursor::FileCallsCursor(Database &db, const RowIdRange &range, const SkippedCallColumns &skipped)
    : m_select(db, selectSql(range, skipped).constData())
{
    bindRange(range);
}

FileCallsCursor::~FileCallsCursor() = default;

void FileCallsCursor::bindRange(const RowIdRange &range)
{
    if (range.from)
        m_select.bind(1, *range.from);
    if (range.to)
        m_select.bind(2, *range.to);
}

void FileCallsCursor::restart(const RowIdRange &range)
{
    m_select.reset();
    bindRange(range);
    m_done = false;
}

bool FileCallsCursor::next()
{
    // Stepping a finished statement would start it again.
    if (m_done || !m_select.step()) {
        m_done = true;
        return false;
    }
    sqlite3_stmt *s = m_select.handle();
    CallRow &r = m_row;
    r.rowId = sqlite3_column_int64(s, 0);

    r.unreadable = 0;
    r.inexact = 0;
    QByteArrayView text;
    bool has = false;
    readText(s, 1, text, has);
    const std::optional<qint64> day = has ? readStoredDate(text) : std::nullopt;
    r.hasCallDay = day.has_value();
    r.callDay = day.value_or(0);
    if (!r.hasCallDay && !text.isEmpty())
        r.unreadable |= CallRow::CallDataField;
    readText(s, 2, text, has);
    const std::optional<int> ms = has ? readStoredTime(text) : std::nullopt;
    r.hasCallTime = ms.has_value();
    r.callSecond = ms.value_or(0) / 1000;
    r.callMsec = ms.value_or(0) % 1000;
    if (!r.hasCallTime && !text.isEmpty())
        r.unreadable |= CallRow::CallTimeField;

    readInteger(s, 3, r.type, r.hasType, r, CallRow::TypeField);
    readText(s, 4, r.direction, r.hasDirection);
    readText(s, 5, r.abonNumber, r.hasAbonNumber);
    readText(s, 6, r.numberTel, r.hasNumberTel);
    readInteger(s, 7, r.timeCall, r.hasTimeCall, r, CallRow::TimeCallField);
    readReal(s, 8, r.price, r.hasPrice, r.unreadable, CallRow::PriceField);
    readReal(s, 9, r.priceTarif, r.hasPriceTarif, r.unreadable, CallRow::PriceTarifField);
    readInteger(s, 10, r.month, r.hasMonth, r, CallRow::MonthField);
    return true;
}

// ---- The writer

namespace {

// The descriptor this process has the file open on, by the file's identity
// (device and inode); -1 when none is found.
int openDescriptorOf(const QString &path)
{
#ifdef __linux__
    struct stat file;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &file) != 0)
        return -1;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds))
            continue;
        struct stat open;
        if (::fstat(int(fd), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
            found = int(fd);
            break;
        }
    }
    ::closedir(fds);
    return found;
#else
    Q_UNUSED(path);
    return -1;
#endif
}

// How often the pages written since are handed to the disk.
constexpr std::chrono::milliseconds kWritebackPeriod{50};

} // namespace

EarlyWriteback::EarlyWriteback(const QString &path)
    : m_path(path)
{
}

void EarlyWriteback::start()
{
    if (std::exchange(m_started, true))
        return;
    m_fd = openDescriptorOf(m_path);
    if (m_fd >= 0)
        m_thread = std::thread([this] { run(); });
}

EarlyWriteback::~EarlyWriteback()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void EarlyWriteback::run()
{
#ifdef __linux__
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kWritebackPeriod, [this] { return m_stop; })) {
        lock.unlock();
        // Starts writing what is dirty and returns; a failure here only
        // leaves the writing to the commit's sync.
        const bool started = ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
        lock.lock();
        if (!started)
            return;
    }
#endif
}

FileCallsWriter::FileCallsWriter(FileCallsStore &store)
    : m_database(store.database())
    , m_writeback(store.database().path())
    , m_batch(store.database(), insertSql(kBatchRows).constData())
    , m_single(store.database(), insertSql(1).constData())
{
    store.database().exec(kWriterCacheSize);
}

FileCallsWriter::~FileCallsWriter() = default;

void FileCallsWriter::discard()
{
    m_pending = 0;
}

void FileCallsWriter::write(const CallRecord &call)
{
    Buffers &b = m_buffers[size_t(m_pending)];
    StoredCall row;
    row.callData = QByteArrayView(b.dateBytes, writeDateText(call.callData, b.dateBytes));
    row.callTime = QByteArrayView(b.timeBytes, writeTimeText(call.callTime, b.timeBytes));
    row.type = call.type;
    row.direction = utf8(call.direction, b.directionBytes);
    row.abonNumber = utf8(call.abonNumber, b.abonNumberBytes);
    row.hasNumberTel = call.numberTel.has_value();
    if (row.hasNumberTel)
        row.numberTel = utf8(*call.numberTel, b.numberTelBytes);
    row.timeCall = call.timeCall;
    row.price = call.price;
    row.priceTarif = call.priceTarif;
    row.month = call.month;
    pend(row);
}

void FileCallsWriter::writeStored(const StoredCall &call)
{
    pend(call);
}

void FileCallsWriter::writeRow(const CallRow &r)
{
    // After the rows waiting, so the stored order is the order written.
    flush();
    char dateBytes[16];
    char timeBytes[16];
    Statement &s = m_single;
    const auto text = [&s](int at, bool has, QByteArrayView value) {
        if (has)
            s.bindUtf8Static(at, value);
        else
            s.bindNull(at);
    };
    const auto integer = [&s](int at, bool has, qint64 value) {
        if (has)
            s.bind(at, value);
        else
            s.bindNull(at);
    };
    const auto real = [&s](int at, bool has, double value) {
        if (has)
            s.bind(at, value);
        else
            s.bindNull(at);
    };
    const qsizetype dateSize = r.hasCallDay ? writeDateText(QDate::fromJulianDay(r.callDay), dateBytes) : 0;
    const qsizetype timeSize =
        r.hasCallTime ? writeTimeText(QTime::fromMSecsSinceStartOfDay(r.callSecond * 1000 + r.callMsec), timeBytes) : 0;
    text(1, r.hasCallDay, QByteArrayView(dateBytes, dateSize));
    text(2, r.hasCallTime, QByteArrayView(timeBytes, timeSize));
    integer(3, r.hasType, r.type);
    text(4, r.hasDirection, r.direction);
    text(5, r.hasAbonNumber, r.abonNumber);
    text(6, r.hasNumberTel, r.numberTel);
    integer(7, r.hasTimeCall, r.timeCall);
    real(8, r.hasPrice, r.price);
    real(9, r.hasPriceTarif, r.priceTarif);
    integer(10, r.hasMonth, r.month);
    // The texts are the caller's: no binding outlives this row.
    s.run();
}

void FileCallsWriter::pend(const StoredCall &call)
{
    m_rows[size_t(m_pending++)] = call;
    if (m_pending == kBatchRows) {
        m_pending = 0;
        m_writeback.start();
        run(m_batch, 0, kBatchRows);
    }
}

void FileCallsWriter::releaseTexts()
{
    flush();
}

void FileCallsWriter::flush()
{
    const int pending = m_pending;
    m_pending = 0;
    // In stored order: the larger statements first.
    int first = 0;
    for (int rows = kBatchRows / 2; rows > 0; rows /= 2) {
        while (pending - first >= rows) {
            run(smaller(rows), first, rows);
            first += rows;
        }
    }
}

Statement &FileCallsWriter::smaller(int rows)
{
    if (rows == 1)
        return m_single;
    const size_t at = size_t(std::countr_zero(unsigned(rows)));
    if (!m_smaller[at])
        m_smaller[at] = std::make_unique<Statement>(m_database, insertSql(rows).constData());
    return *m_smaller[at];
}

// Each row's values into parameters 10 i + 1 … 10 i + 10 straight through
// the C interface, its texts staying in place until the statement has run:
// the binding is a good part of what a row costs.
void FileCallsWriter::run(Statement &s, int first, int count)
{
    sqlite3_stmt *const h = s.handle();
    const auto text = [h](int at, QByteArrayView value) {
        // A null pointer would bind NULL; an empty text stays a text.
        return sqlite3_bind_text(h, at, value.data() ? value.data() : "", int(value.size()), SQLITE_STATIC);
    };
    int rc = SQLITE_OK;
    for (int i = 0; i < count; ++i) {
        const StoredCall &row = m_rows[size_t(first + i)];
        const int base = i * kCallsColumnCount;
        rc |= text(base + 1, row.callData);
        rc |= text(base + 2, row.callTime);
        rc |= row.type ? sqlite3_bind_int64(h, base + 3, *row.type) : sqlite3_bind_null(h, base + 3);
        rc |= text(base + 4, row.direction);
        rc |= text(base + 5, row.abonNumber);
        rc |= row.hasNumberTel ? text(base + 6, row.numberTel) : sqlite3_bind_null(h, base + 6);
        rc |= sqlite3_bind_int64(h, base + 7, row.timeCall);
        rc |= sqlite3_bind_double(h, base + 8, row.price);
        rc |= sqlite3_bind_double(h, base + 9, row.priceTarif);
        rc |= sqlite3_bind_int64(h, base + 10, row.month);
    }
    if (rc != SQLITE_OK)
        m_database.fail("не удалось передать значение в запрос");
    s.runKeepingBindings();
}

QByteArrayView FileCallsWriter::utf8(QStringView text, QByteArray &buffer)
{
    m_encoder.resetState();
    const qsizetype room = m_encoder.requiredSpace(text.size());
    if (buffer.size() < room)
        buffer.resize(room);
    char *end = m_encoder.appendToBuffer(buffer.data(), text);
    return QByteArrayView(buffer.constData(), end - buffer.constData());
}

} // namespace telvoro::db
