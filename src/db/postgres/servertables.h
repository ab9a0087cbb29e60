#pragma once

#include "db/postgres.h"
#include "db/stores.h"
#include "db/tables.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The small tables on a database server, in the program's schema there.
namespace telvoro::db::pg {

// BEGIN, then lockSql when given; a lock that cannot be had ends the
// transaction again.
std::unique_ptr<WriteTransaction::Open> beginServerWrite(Connection &server, const char *lockSql);

// What the three tables share: a connection of their own and an editing
// grid's writes.
class SmallTableOnServer
{
public:
    SmallTableOnServer(const QString &connInfo, Table table);

    Connection &connection() { return m_connection; }
    // Writers of Users and Groups take turns, as those of a table file do;
    // the dialling codes are only ever filled in one go.
    WriteTransaction beginWrite();
    QList<GridRow> gridRows();
    qint64 insertGridRow(const QVariantList &fields);
    bool updateGridRow(const GridRow &asRead, const QVariantList &fields);
    bool deleteGridRow(const GridRow &asRead);

private:
    Connection m_connection;
    Table m_table;
};

class UsersOnServer final : public UsersStore
{
public:
    explicit UsersOnServer(const QString &connInfo);

    WriteTransaction beginWrite() override { return m_table.beginWrite(); }
    QList<Subscriber> all() override;
    QList<SubscriberFee> fees() override;
    qint64 append(const Subscriber &subscriber) override;
    void appendAll(const QList<Subscriber> &subscribers) override;
    void update(const Subscriber &subscriber) override;

    QList<GridRow> gridRows() override { return m_table.gridRows(); }
    qint64 insertGridRow(const QVariantList &fields) override { return m_table.insertGridRow(fields); }
    bool updateGridRow(const GridRow &asRead, const QVariantList &fields) override
    {
        return m_table.updateGridRow(asRead, fields);
    }
    bool deleteGridRow(const GridRow &asRead) override { return m_table.deleteGridRow(asRead); }

private:
    SmallTableOnServer m_table;
};

class GroupsOnServer final : public GroupsStore
{
public:
    explicit GroupsOnServer(const QString &connInfo);

    WriteTransaction beginWrite() override { return m_table.beginWrite(); }
    QList<SubscriberGroup> all() override;
    qint64 append(const QString &name) override;

    QList<GridRow> gridRows() override { return m_table.gridRows(); }
    qint64 insertGridRow(const QVariantList &fields) override { return m_table.insertGridRow(fields); }
    bool updateGridRow(const GridRow &asRead, const QVariantList &fields) override
    {
        return m_table.updateGridRow(asRead, fields);
    }
    bool deleteGridRow(const GridRow &asRead) override { return m_table.deleteGridRow(asRead); }

private:
    SmallTableOnServer m_table;
};

class TelCodesOnServer final : public TelCodesStore
{
public:
    explicit TelCodesOnServer(const QString &connInfo);

    WriteTransaction beginWrite() override { return m_table.beginWrite(); }
    QList<DialCodeEntry> all() override;
    void append(const DialCodeEntry &entry) override;

private:
    SmallTableOnServer m_table;
};

} // namespace telvoro::db::pg
