#include "cli/cli.h"

#include "db/copybase.h"

#include <QDir>

namespace telvoro::cli {

int copyBaseCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{QStringLiteral("--from"), QStringLiteral("--to")}, {}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("copy-base takes no arguments besides --from and --to")};
    const std::optional<QString> to = a.value(QStringLiteral("--to"));
    if (!to || to->isEmpty())
        throw UsageError{QStringLiteral("copy-base needs --to: a connection string, or with --from a folder")};

    const auto progress = [&context](const QString &table, qint64 rows) {
        if (context.quiet)
            return;
        if (rows == 0)
            context.err << "Copying " << table << "...\n";
        else
            context.err << "  " << rows << " calls\n";
        context.err.flush();
    };
    db::CopyCounts counts;
    if (const std::optional<QString> from = a.value(QStringLiteral("--from"))) {
        const QString folder = QDir(*to).absolutePath();
        counts = db::copyServerToFolder(*from, folder, progress);
        context.out << "Copied into " << QDir::toNativeSeparators(folder) << ":\n";
    } else {
        counts = db::copyFolderToServer(context.dataFolder, *to, progress);
        context.out << "Copied " << QDir::toNativeSeparators(context.dataFolder) << " to the server:\n";
    }
    context.out << counts.calls << " calls, " << counts.subscribers << " subscribers, " << counts.groups << " groups, "
                << counts.dialCodes << " dialling codes\n";
    return kExitOk;
}

} // namespace telvoro::cli
