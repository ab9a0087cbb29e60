#pragma once

#include "db/sqlite.h"
#include "db/stores.h"
#include "db/tables.h"

#include <QString>

#include <memory>

// The small tables in their table files: a file a table, the table inside
// named as the file.
namespace telvoro::db::sqlite {

// BEGIN IMMEDIATE: the file's write lock is taken at once, so that writers
// of one base take turns rather than fail when both come to write.
std::unique_ptr<WriteTransaction::Open> beginFileWrite(Database &db);

// What the three files share: the open file and an editing grid's writes.
class SmallTableFile
{
public:
    SmallTableFile(Database db, Table table);

    Database &database() { return m_db; }
    WriteTransaction beginWrite() { return WriteTransaction(m_db); }
    QList<GridRow> gridRows();
    qint64 insertGridRow(const QVariantList &fields);
    bool updateGridRow(const GridRow &asRead, const QVariantList &fields);
    bool deleteGridRow(const GridRow &asRead);

private:
    Database m_db;
    Table m_table;
};

class UsersFile final : public UsersStore
{
public:
    // The existing Users.db of a data folder.
    explicit UsersFile(const QString &dataFolder);
    explicit UsersFile(Database db);

    Database &database() { return m_file.database(); }
    WriteTransaction beginWrite() override { return m_file.beginWrite(); }
    QList<Subscriber> all() override;
    QList<SubscriberFee> fees() override;
    qint64 append(const Subscriber &subscriber) override;
    void appendAll(const QList<Subscriber> &subscribers) override;
    void update(const Subscriber &subscriber) override;

    QList<GridRow> gridRows() override { return m_file.gridRows(); }
    qint64 insertGridRow(const QVariantList &fields) override { return m_file.insertGridRow(fields); }
    bool updateGridRow(const GridRow &asRead, const QVariantList &fields) override
    {
        return m_file.updateGridRow(asRead, fields);
    }
    bool deleteGridRow(const GridRow &asRead) override { return m_file.deleteGridRow(asRead); }

private:
    SmallTableFile m_file;
};

class GroupsFile final : public GroupsStore
{
public:
    explicit GroupsFile(const QString &dataFolder);
    explicit GroupsFile(Database db);

    Database &database() { return m_file.database(); }
    WriteTransaction beginWrite() override { return m_file.beginWrite(); }
    QList<SubscriberGroup> all() override;
    qint64 append(const QString &name) override;

    QList<GridRow> gridRows() override { return m_file.gridRows(); }
    qint64 insertGridRow(const QVariantList &fields) override { return m_file.insertGridRow(fields); }
    bool updateGridRow(const GridRow &asRead, const QVariantList &fields) override
    {
        return m_file.updateGridRow(asRead, fields);
    }
    bool deleteGridRow(const GridRow &asRead) override { return m_file.deleteGridRow(asRead); }

private:
    SmallTableFile m_file;
};

class TelCodesFile final : public TelCodesStore
{
public:
    explicit TelCodesFile(const QString &dataFolder);
    explicit TelCodesFile(Database db);

    Database &database() { return m_file.database(); }
    WriteTransaction beginWrite() override { return m_file.beginWrite(); }
    QList<DialCodeEntry> all() override;
    void append(const DialCodeEntry &entry) override;

private:
    SmallTableFile m_file;
};

} // namespace telvoro::db::sqlite
