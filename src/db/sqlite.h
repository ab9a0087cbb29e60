#pragma once

#include "base/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace telvoro::db {

// A failure of the table layer; the message names the table file.
class DbError : public Error
{
public:
    using Error::Error;
};

// One open SQLite database file.
class Database
{
public:
    enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly };

    Database() = default;
    Database(const QString &path, Mode mode);
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    void close();
    const QString &path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Runs statements that take no parameters and return no rows.
    void exec(const char *sql);
    qint64 lastInsertRowId() const;
    // A failure on this file: "<path>: <what>: <sqlite message>".
    [[noreturn]] void fail(const char *what) const;

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

// A prepared statement with bound parameters (1-based, as SQLite counts).
class Statement
{
public:
    Statement(Database &db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &text);
    Statement &bind(int index, const std::optional<QString> &text);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, std::optional<qint64> value);
    Statement &bind(int index, double value);
    Statement &bindNull(int index);
    // UTF-8 text bound without a copy, for bulk writes that convert into
    // buffers of their own: the bytes must stay unchanged until the statement
    // has been run or reset.
    Statement &bindUtf8Static(int index, QByteArrayView utf8);

    // Steps once: true while a row is available.
    bool step();
    // Steps to the end of a statement that returns no rows.
    void run();
    // The same, leaving the bound values in place: for a caller that binds
    // every parameter again before the next run.
    void runKeepingBindings();
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    std::optional<qint64> optInteger(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The raw UTF-8 bytes of a column, without a QString on the way.
    QByteArray bytes(int column) const;
    // For readers that take many columns a row straight from the C API.
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Commits on commit(); rolls back when left without one.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    bool m_open = true;
};

} // namespace telvoro::db
