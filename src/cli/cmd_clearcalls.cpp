#include "cli/cli.h"

#include "db/tables.h"

namespace telvoro::cli {

int clearCallsCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{}, {QStringLiteral("--yes")}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("clear-calls takes no arguments")};
    if (!a.has(QStringLiteral("--yes")))
        throw UsageError{QStringLiteral("clear-calls removes every stored call; confirm with --yes")};
    db::CallsTable(context.dataFolder).clear();
    context.out << "Calls.db emptied\n";
    return kExitOk;
}

} // namespace telvoro::cli
