#pragma once

#include "base/records.h"
#include "db/base.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The three small tables (Users, Groups, TelCodes) as the program uses them,
// whichever storage holds them: one interface a table, an implementation for
// the table files (db/sqlite/) and one for a server (db/postgres/). Which one
// serves a base is chosen once, when the table is opened.
namespace telvoro::db {

// A Users.db row's number and fee as the report's fee search reads them:
// NULL, and a text where a number belongs, are empty.
struct SubscriberFee
{
    std::optional<qint64> numberTel;
    std::optional<double> abonplata;
};

// A row of Users or Groups as an editing grid holds it: the row's key (a
// file's rowid; on a server "Id" of Users, "Ind" of Groups) and the fields
// the grid shows, in its order. Each field is kept as stored, a NULL as a
// null QVariant and a text where a number belongs as that text, so that a
// write finds the row only as it was read.
struct GridRow
{
    qint64 key = 0;
    QVariantList fields;
};

// The fields of a Users grid row, in their order.
enum class UsersGridField { Name, NumberTel, GroupId, Abonplata };
inline constexpr int UsersGridFieldCount = 4;
// A Groups grid row holds the name alone; the key is its Ind.
enum class GroupsGridField { Name };
inline constexpr int GroupsGridFieldCount = 1;

// The rows of a table as an editing grid reads and writes them. A write is
// made only to the row as it was read: when someone else changed or deleted
// it meanwhile, nothing is written and the write says so by returning false.
// A write the table itself refuses throws DbError.
class GridTable
{
public:
    virtual ~GridTable() = default;

    // Every row, in stored order.
    virtual QList<GridRow> gridRows() = 0;
    // Writes a new row of these fields; the key the table gave it.
    virtual qint64 insertGridRow(const QVariantList &fields) = 0;
    virtual bool updateGridRow(const GridRow &asRead, const QVariantList &fields) = 0;
    virtual bool deleteGridRow(const GridRow &asRead) = 0;
};

class UsersStore : public GridTable
{
public:
    // Takes the table's write lock at once, so that writers of one base
    // take turns.
    virtual WriteTransaction beginWrite() = 0;
    virtual QList<Subscriber> all() = 0;
    // Every row's number and fee, in table order.
    virtual QList<SubscriberFee> fees() = 0;
    virtual qint64 append(const Subscriber &subscriber) = 0;
    // Appends rows in this order, on a server with one COPY rather than a
    // statement a row.
    virtual void appendAll(const QList<Subscriber> &subscribers) = 0;
    virtual void update(const Subscriber &subscriber) = 0;

    // Puts a grid's row into group ind, only as the row was read.
    bool assignGroup(const GridRow &asRead, qint64 ind);
};

class GroupsStore : public GridTable
{
public:
    virtual WriteTransaction beginWrite() = 0;
    virtual QList<SubscriberGroup> all() = 0;
    // The new group's number (Ind).
    virtual qint64 append(const QString &name) = 0;
};

class TelCodesStore
{
public:
    virtual ~TelCodesStore() = default;

    virtual WriteTransaction beginWrite() = 0;
    virtual QList<DialCodeEntry> all() = 0;
    virtual void append(const DialCodeEntry &entry) = 0;
};

// The table of a base in the storage it names, for the program's logic: the
// existing table file of the data folder (a missing one, or one that is not
// a table file, is a DbError naming it), or the table on the server. Each
// store holds a connection of its own.
std::unique_ptr<UsersStore> openUsersStore(const BaseLocation &base);
std::unique_ptr<GroupsStore> openGroupsStore(const BaseLocation &base);
std::unique_ptr<TelCodesStore> openTelCodesStore(const BaseLocation &base);
// The same for the table files of a data folder.
std::unique_ptr<UsersStore> openUsersStore(const QString &dataFolder);
std::unique_ptr<GroupsStore> openGroupsStore(const QString &dataFolder);
std::unique_ptr<TelCodesStore> openTelCodesStore(const QString &dataFolder);

} // namespace telvoro::db
