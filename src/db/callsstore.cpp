/*
 * Builds append() and scan() on the virtual writer and cursor, so both storages share them, and
 * picks the storage when a store is opened.
 */
#include "db/callsstore.h"

#include "db/postgres/servercalls.h"
#include "db/sqlite/filecalls.h"

namespace telvoro::db {

CallsWriter::~CallsWriter() = default;
CallsCursor::~CallsCursor() = default;
CallsStore::~CallsStore() = default;

void CallsStore::prepareScans(int, const std::function<bool()> &) { }

void CallsStore::append(const CallRecord &call)
{
    const std::unique_ptr<CallsWriter> appender = writer();
    appender->write(call);
    // The row may still be waiting in the writer, which is destroyed when this function returns.
    appender->flush();
}

void CallsStore::scan(const std::function<bool(const CallRecord &)> &visit)
{
    const std::unique_ptr<CallsCursor> rows = cursor();
    while (rows->next()) {
        if (!visit(rows->row().toRecord()))
            break;
    }
}

std::unique_ptr<CallsStore> openCallsStore(const BaseLocation &base, CallsStore::Access access)
{
    if (base.onServer())
        return std::make_unique<pg::ServerCallsStore>(base.connInfo);
    return std::make_unique<FileCallsStore>(base.dataFolder, access);
}

std::unique_ptr<CallsStore> openCallsStore(const QString &dataFolder, CallsStore::Access access)
{
    // The empty connInfo makes onServer() false, so this overload reaches the table file branch.
    return openCallsStore(BaseLocation{dataFolder, {}}, access);
}

} // namespace telvoro::db
