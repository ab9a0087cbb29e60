#include "cli/cli.h"

#include "db/callsstore.h"
#include "db/tables.h"

namespace telvoro::cli {

int clearCallsCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{}, {QStringLiteral("--yes"), QStringLiteral("--recreate")}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("clear-calls takes no arguments")};
    if (!a.has(QStringLiteral("--yes")))
        throw UsageError{QStringLiteral("clear-calls removes every stored call; confirm with --yes")};

    if (!context.app.databaseConnInfo.isEmpty()) {
        db::openCallsStore(app::baseLocation(context.app))->clear();
        context.out << "The server's call table emptied\n";
        return kExitOk;
    }
    // Only this table is opened: the others may be broken without harm here.
    const QString path = db::tablePath(context.dataFolder, db::Table::Calls);
    if (db::isBrokenTableFile(path)) {
        if (!a.has(QStringLiteral("--recreate")))
            throw CommandError{QStringLiteral("%1 is not a readable table; nothing was changed. clear-calls --yes "
                                              "--recreate moves it aside as Calls.db.broken-<time> and makes a new, "
                                              "empty Calls.db")
                                   .arg(path)};
        const QString aside = db::moveBrokenTableAside(path);
        db::prepareTables(context.dataFolder, {db::Table::Calls});
        context.out << path << " was not a readable table: moved aside as " << aside
                    << "; a new, empty Calls.db is made\n";
        return kExitOk;
    }
    db::prepareTables(context.dataFolder, {db::Table::Calls});
    db::openCallsStore(context.dataFolder)->clear();
    context.out << "Calls.db emptied\n";
    return kExitOk;
}

} // namespace telvoro::cli
