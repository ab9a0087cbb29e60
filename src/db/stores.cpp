/*
 * Picks the storage behind each small-table interface: a base on a server gets the PostgreSQL
 * store made from its connInfo, and another base gets the table file of its dataFolder. The
 * overloads taking a data folder wrap it in a BaseLocation and pass through the same choice, so
 * that choice is made in one place per table.
 */
#include "db/stores.h"

#include "db/postgres/servertables.h"
#include "db/sqlite/tablefiles.h"

namespace telvoro::db {

bool UsersStore::assignGroup(const GridRow &asRead, qint64 ind)
{
    // The other fields go back exactly as read, so the update changes the group alone.
    QVariantList fields = asRead.fields;
    fields[int(UsersGridField::GroupId)] = ind;
    return updateGridRow(asRead, fields);
}

std::unique_ptr<UsersStore> openUsersStore(const BaseLocation &base)
{
    if (base.onServer())
        return std::make_unique<pg::UsersOnServer>(base.connInfo);
    return std::make_unique<sqlite::UsersFile>(base.dataFolder);
}

std::unique_ptr<UsersStore> openUsersStore(const QString &dataFolder)
{
    return openUsersStore(BaseLocation{dataFolder, {}});
}

std::unique_ptr<GroupsStore> openGroupsStore(const BaseLocation &base)
{
    if (base.onServer())
        return std::make_unique<pg::GroupsOnServer>(base.connInfo);
    return std::make_unique<sqlite::GroupsFile>(base.dataFolder);
}

std::unique_ptr<GroupsStore> openGroupsStore(const QString &dataFolder)
{
    return openGroupsStore(BaseLocation{dataFolder, {}});
}

std::unique_ptr<TelCodesStore> openTelCodesStore(const BaseLocation &base)
{
    if (base.onServer())
        return std::make_unique<pg::TelCodesOnServer>(base.connInfo);
    return std::make_unique<sqlite::TelCodesFile>(base.dataFolder);
}

std::unique_ptr<TelCodesStore> openTelCodesStore(const QString &dataFolder)
{
    return openTelCodesStore(BaseLocation{dataFolder, {}});
}

} // namespace telvoro::db
