/*
 * Wraps SQLite's C API so that handles are released by destructors and failures arrive as DbError
 * with the file's path. A Database owns the connection; Statement and Transaction keep a reference
 * to it, so it must outlive them. A statement is bound, stepped and then reset before it is bound
 * again, since SQLite refuses to bind one that is still running.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <mutex>

namespace telvoro::db {

namespace {

// Before the library's first use: without the allocation statistics every
// allocation would take one process-wide lock, and reading threads (each on
// a connection of its own) would wait on each other. Too late when another
// part of the program opened the library first; then nothing changes.
void configureLibrary()
{
    // sqlite3_config is not thread-safe, so threads opening their first files at once must not run
    // it together.
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

Database::Database(const QString &path, Mode mode)
    : m_path(path)
{
    configureLibrary();
    // SQLite then takes no mutex for this connection, so two threads must not use it at the same
    // time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadWrite:
        // Without the CREATE flag a missing file is an error instead of a new empty database.
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    const QByteArray name = path.toUtf8();
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the message and has to be
        // closed; it is null only when memory ran out. The text is taken before the close, and the
        // close is done here because the destructor does not run after a throwing constructor.
        const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("не хватает памяти");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(QStringLiteral("%1: не удалось открыть: %2").arg(path, reason));
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A locked file is retried for up to 2000 ms before the call fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
}

Database::~Database()
{
    close();
}

Database::Database(Database &&other) noexcept
    : m_db(other.m_db)
    , m_path(std::move(other.m_path))
{
    // Otherwise both destructors would close the same handle.
    other.m_db = nullptr;
}

Database &Database::operator=(Database &&other) noexcept
{
    // Moving an object onto itself would close the handle and then keep nothing.
    if (this != &other) {
        close();
        m_db = other.m_db;
        m_path = std::move(other.m_path);
        other.m_db = nullptr;
    }
    return *this;
}

void Database::close()
{
    if (m_db) {
        // With statements still unfinalized, plain sqlite3_close would refuse; the v2 form puts
        // off the release until the last of them is gone.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before its buffer, which SQLite allocated, is freed.
        const QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw DbError(QStringLiteral("%1: %2").arg(m_path, reason));
    }
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void Database::fail(const char *what) const
{
    // SQLite's message describes the latest call on the connection, so fail() must come before any
    // other call on it. All three texts go into one arg() so that a "%2" within a path is not
    // taken for a placeholder.
    throw DbError(
        QStringLiteral("%1: %2: %3").arg(m_path, QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(m_db))));
}

Statement::Statement(Database &db, const char *sql)
    : m_db(db)
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("%1: таблица не открыта").arg(db.path()));
    // The PERSISTENT flag tells SQLite that the statement will be kept and reused. Only the first
    // statement in sql is compiled.
    if (sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
        db.fail("не удалось подготовить запрос");
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone once this function returns. A
    // null QString is bound as an empty text; NULL needs the optional overload or bindNull().
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db.fail("не удалось передать значение в запрос");
    return *this;
}

Statement &Statement::bind(int index, const std::optional<QString> &text)
{
    return text ? bind(index, *text) : bindNull(index);
}

Statement &Statement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db.fail("не удалось передать значение в запрос");
    return *this;
}

Statement &Statement::bind(int index, std::optional<qint64> value)
{
    return value ? bind(index, *value) : bindNull(index);
}

Statement &Statement::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        m_db.fail("не удалось передать значение в запрос");
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db.fail("не удалось передать значение в запрос");
    return *this;
}

Statement &Statement::bindUtf8Static(int index, QByteArrayView utf8)
{
    // A null pointer would bind NULL; an empty text stays a text.
    const char *data = utf8.data() ? utf8.data() : "";
    if (sqlite3_bind_text(m_stmt, index, data, int(utf8.size()), SQLITE_STATIC) != SQLITE_OK)
        m_db.fail("не удалось передать значение в запрос");
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // A failed step leaves the statement reset, so that it can be bound and
    // run again; the message is taken before the reset.
    try {
        m_db.fail("не удалось прочитать или записать таблицу");
    } catch (...) {
        sqlite3_reset(m_stmt);
        throw;
    }
}

void Statement::run()
{
    // Rows that do come are dropped. If a step throws, the bound values stay, as reset() is not
    // reached.
    while (step()) { }
    reset();
}

void Statement::runKeepingBindings()
{
    while (step()) { }
    // A parameter not bound again keeps its value from the run before.
    sqlite3_reset(m_stmt);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset alone keeps the bound values; once cleared, parameters read as NULL.
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::isNull(int column) const
{
    // Ask this before reading the column in another type: after a conversion SQLite no longer
    // defines the reported type.
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::integer(int column) const
{
    // NULL reads as 0; optInteger() tells the two apart.
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<qint64> Statement::optInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::text(int column) const
{
    // The text is asked for first because that call may convert the value, and the byte count must
    // be that of the converted text. NULL gives a null QString.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::bytes(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // Copies the bytes, since SQLite's pointer holds only until the next step or reset.
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

Transaction::Transaction(Database &db)
    : m_db(db)
{
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // at the first write halfway through.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (m_open) {
        char *error = nullptr;
        // Calls SQLite directly because exec() throws, which a destructor must not do. An error is
        // dropped: SQLite may already have rolled back by itself.
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, &error);
        sqlite3_free(error);
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

} // namespace telvoro::db
