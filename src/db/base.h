#pragma once

#include <QString>

#include <memory>

namespace telvoro::db {

class Database;
namespace pg {
class Connection;
}

// Where the four tables live: the table files of a data folder, or a base on
// a PostgreSQL server named by a libpq connection string.
struct BaseLocation
{
    QString dataFolder;
    QString connInfo; // empty: the table files

    bool onServer() const { return !connInfo.isEmpty(); }
};

// Makes what is missing of a base: the data folder's files
// (prepareDataFolder), or the server's schema and tables.
void prepareBase(const BaseLocation &base);

// A write transaction on a table of either storage: commits on commit(),
// rolls back when left without one. On a table file it takes the write lock
// at once, so writers of one base take turns.
class WriteTransaction
{
public:
    // What a storage does to end a transaction it has begun.
    class Open
    {
    public:
        virtual ~Open() = default;
        virtual void commit() = 0;
        // Gives up what the transaction wrote; never throws.
        virtual void rollback() noexcept = 0;
    };

    explicit WriteTransaction(std::unique_ptr<Open> open);
    explicit WriteTransaction(Database &db);
    // lockSql, when given, runs first in the transaction (a LOCK TABLE that
    // keeps other writers of the table waiting, as a table file's write
    // lock does).
    explicit WriteTransaction(pg::Connection &server, const char *lockSql = nullptr);
    ~WriteTransaction();
    WriteTransaction(WriteTransaction &&other) noexcept;
    WriteTransaction &operator=(WriteTransaction &&other) noexcept;
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    void commit();

private:
    std::unique_ptr<Open> m_open; // none once committed, or moved away
};

} // namespace telvoro::db
