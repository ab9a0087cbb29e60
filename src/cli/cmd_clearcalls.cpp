#include "cli/cli.h"

#include "db/tables.h"

namespace telvoro::cli {

namespace {

int clearCalls(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {}, {QStringLiteral("--yes")});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("clear-calls takes no arguments")};
    if (!a.has(QStringLiteral("--yes")))
        throw UsageError{QStringLiteral("clear-calls removes every stored call; confirm with --yes")};
    db::CallsTable(context.dataFolder).clear();
    context.out << "Calls.db emptied\n";
    return kExitOk;
}

const bool registered = registerCommand({
    QStringLiteral("clear-calls"),
    QStringLiteral("clear-calls --yes"),
    QStringLiteral("removes every call from Calls.db; the other tables stay"),
    clearCalls,
});

} // namespace

} // namespace telvoro::cli
