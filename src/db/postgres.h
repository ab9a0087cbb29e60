#pragma once

#include "base/records.h"
#include "db/sqlite.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace telvoro::db::pg {

// Checks a connection string or URI before it is used or stored: it must
// parse, and it must not carry a password (libpq's ~/.pgpass, PGPASSWORD or a
// service file supply one). Empty when it is fine, else the reason, in the
// user's words.
QString connInfoProblem(const QString &connInfo);

// The schema the program's tables live in on a server.
inline constexpr const char *SchemaName = "telvoro";
// The layout version this program makes and understands; a base marked with
// a higher one was made by a newer program and is left alone.
inline constexpr int SchemaVersion = 1;

// One query's result; frees itself.
class Result
{
public:
    explicit Result(pg_result *result = nullptr)
        : m_result(result)
    {
    }
    ~Result();
    Result(Result &&other) noexcept;
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    // The text form of a value, as the server sends it (UTF-8).
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;
    pg_result *handle() const { return m_result; }

private:
    pg_result *m_result = nullptr;
};

// Text parameters for a query: none for SQL NULL.
using Params = std::vector<std::optional<QByteArray>>;

// One connection to a server. Failures throw DbError with the server's own
// words; a connection string is never part of a message.
class Connection
{
public:
    explicit Connection(const QString &connInfo);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs statements without parameters (several may be given at once).
    void exec(const char *sql);
    // One statement with $1, $2 ... parameters, sent apart from the text.
    Result query(const char *sql, const Params &params = {});

    // COPY ... FROM STDIN in text format: begin, send rows, end.
    void copyBegin(const char *sql);
    void copySend(const QByteArray &rows);
    void copyEnd();

    // COPY ... TO STDOUT: the rows one at a time, each with its line end.
    // A row stays valid until the next call; false after the last one.
    void copyOutBegin(const char *sql);
    bool copyOutRow(QByteArrayView &row);
    // Ends a COPY TO before its last row: the server is asked to cancel it
    // and what it still sends is read away, so the connection can run the
    // next statement.
    void copyOutAbandon() noexcept;

    pg_conn *handle() const { return m_conn; }

private:
    [[noreturn]] void fail(const QString &what) const;
    // A right the role lacks is told as the table and the right the
    // statement needed.
    [[noreturn]] void fail(const QString &what, const Result &result, const char *sql) const;
    void freeCopyRow();

    pg_conn *m_conn = nullptr;
    char *m_copyRow = nullptr;
    bool m_copyingOut = false;
};

// A value written into the text form of COPY: backslash, TAB, LF and CR
// escaped; a null is \N.
void appendCopyText(QByteArray &row, QByteArrayView value);
void appendCopyField(QByteArray &row, const std::optional<QByteArray> &value);
// Numbers in COPY's text form; a double in the shortest text that reads back
// as the same value.
void appendCopyNumber(QByteArray &row, qint64 value);
void appendCopyNumber(QByteArray &row, double value);

// Refuses a server that holds no base of the program, or one made by a newer
// program; changes nothing.
void checkBase(Connection &connection);

// Makes the schema and the four tables when they are missing (with the
// built-in dialling codes), and refuses a base made by a newer program.
void prepareBase(Connection &connection, const QList<DialCodeEntry> &dialCodes);

} // namespace telvoro::db::pg
