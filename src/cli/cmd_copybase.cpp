/*
 * Copies the base between a data folder and a server and prints how much was copied. The presence
 * of --from decides the direction: with it, a server is copied to the folder in --to; without it,
 * the program's own data folder goes to the server in --to.
 */
#include "cli/cli.h"

#include "db/copybase.h"

#include <QDir>

namespace telvoro::cli {

int copyBaseCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{QStringLiteral("--from"), QStringLiteral("--to")}, {}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("copy-base принимает только параметры --from и --to")};
    const std::optional<QString> to = a.value(QStringLiteral("--to"));
    if (!to || to->isEmpty())
        throw UsageError{QStringLiteral("для copy-base нужен --to: строка подключения, а с --from — папка")};

    const auto progress = [&context](const QString &table, qint64 rows) {
        if (context.quiet)
            return;
        // A count of 0 announces a table; other counts are the calls copied so far. The flush
        // below shows each line at once instead of leaving it in the stream's buffer.
        if (rows == 0)
            context.err << "Копирование " << table << "...\n";
        else
            context.err << "  звонков: " << rows << '\n';
        context.err.flush();
    };
    db::CopyCounts counts;
    if (const std::optional<QString> from = a.value(QStringLiteral("--from"))) {
        // A relative folder is taken from the current directory.
        const QString folder = QDir(*to).absolutePath();
        counts = db::copyServerToFolder(*from, folder, progress);
        context.out << "Скопировано в " << QDir::toNativeSeparators(folder) << ":\n";
    } else {
        counts = db::copyFolderToServer(context.dataFolder, *to, progress);
        context.out << "Скопировано из " << QDir::toNativeSeparators(context.dataFolder) << " на сервер:\n";
    }
    context.out << "звонков: " << counts.calls << ", абонентов: " << counts.subscribers << ", групп: " << counts.groups
                << ", телефонных кодов: " << counts.dialCodes << '\n';
    return kExitOk;
}

} // namespace telvoro::cli
