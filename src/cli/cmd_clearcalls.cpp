/*
 * Empties the call table, on the server when a connection is configured and otherwise in Calls.db
 * of the data folder. Nothing is touched without --yes. A local file that does not read as a table
 * is replaced only with --recreate, and is kept under another name.
 */
#include "cli/cli.h"

#include "db/callsstore.h"
#include "db/tables.h"

namespace telvoro::cli {

int clearCallsCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{}, {QStringLiteral("--yes"), QStringLiteral("--recreate")}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("clear-calls не принимает аргументов")};
    if (!a.has(QStringLiteral("--yes")))
        throw UsageError{QStringLiteral("clear-calls удаляет все сохраненные звонки; подтвердите параметром --yes")};

    // This branch returns before the local file is looked at, so --recreate changes nothing for a
    // server.
    if (!context.app.databaseConnInfo.isEmpty()) {
        db::openCallsStore(app::baseLocation(context.app))->clear();
        context.out << "Таблица звонков на сервере очищена\n";
        return kExitOk;
    }
    // Only this table is opened: the others may be broken without harm here.
    const QString path = db::tablePath(context.dataFolder, db::Table::Calls);
    // Tested before prepareTables, so that a broken file ends in this message or is moved aside
    // first.
    if (db::isBrokenTableFile(path)) {
        if (!a.has(QStringLiteral("--recreate")))
            throw CommandError{QStringLiteral("%1 не читается как таблица; ничего не изменено. clear-calls --yes "
                                              "--recreate отложит его в сторону как Calls.db.broken-<время> и "
                                              "создаст новый, пустой Calls.db")
                                   .arg(path)};
        // The move frees the path; prepareTables then makes the new table there.
        const QString aside = db::moveBrokenTableAside(path);
        db::prepareTables(context.dataFolder, {db::Table::Calls});
        context.out << path << " не читался как таблица: отложен в сторону как " << aside
                    << "; создан новый, пустой Calls.db\n";
        return kExitOk;
    }
    db::prepareTables(context.dataFolder, {db::Table::Calls});
    db::openCallsStore(context.dataFolder)->clear();
    context.out << "Calls.db очищен\n";
    return kExitOk;
}

} // namespace telvoro::cli
