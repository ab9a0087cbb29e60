/*
 * Turns a command line into one run of one command and an exit code. The raw argv is scanned
 * first, because the kind of application object depends on the command and must exist before Qt
 * hands out the arguments. The global options are then parsed up to the first word, the command is
 * looked up, the tables or the server base are prepared, and the command runs with a context
 * holding the settings store, data folder and streams. Help and version requests return before
 * anything is prepared. Failures travel as exceptions to the handlers in main, which choose the
 * exit code.
 */
#include "cli/cli.h"

#include "db/postgres.h"
#include "db/sqlite.h"
#include "db/tables.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace telvoro::cli {

namespace {

// The default paths are asked for at print time, so the text shows the ones that apply to the user
// running it.
void printUsage(QTextStream &to)
{
    to << "Использование: telvoro-cli [--data ПАПКА] [--settings ФАЙЛ] [--database СТРОКА] [--quiet] КОМАНДА "
          "[ПАРАМЕТРЫ]\n\n"
          "  --data ПАПКА     папка таблиц (по умолчанию: "
       << db::defaultDataFolder()
       << ")\n"
          "  --settings ФАЙЛ  файл настроек (по умолчанию: "
       << RegFileStore::defaultPath()
       << ")\n"
          "  --database СТРОКА\n"
          "                   таблицы на сервере PostgreSQL вместо файлов, на время этой команды:\n"
          "                   строка подключения libpq или URI без пароля (по умолчанию: сохраненная\n"
          "                   в настройках; \"\" — файлы таблиц)\n"
          "  --help           этот текст; КОМАНДА --help — описание одной команды\n"
          "  --quiet          не выводить итоги, состояние и ход работы в поток ошибок (об ошибках\n"
          "                   программа сообщает все равно)\n"
          "  --version        версия программы\n\n"
          "Команды:\n";
    for (const Command &c : commands())
        to << "  " << c.usage << "\n      " << c.summary << "\n";
}

// One command's line and what it does.
void printCommandUsage(QTextStream &to, const Command &command)
{
    to << "Использование: telvoro-cli [--data ПАПКА] [--settings ФАЙЛ] [--database СТРОКА] " << command.usage
       << "\n\n  " << command.summary << "\n";
}

// Where a wrong command line is explained in full.
QString helpHint(const QString &command)
{
    // An empty name means the failure came before a command was recognised: an unknown command
    // gets "telvoro-cli --help", while a bad option of report gets "telvoro-cli report --help".
    return command.isEmpty() ? QStringLiteral("telvoro-cli --help")
                             : QStringLiteral("telvoro-cli %1 --help").arg(command);
}

} // namespace

// Works on argv alone, since QCoreApplication::arguments() needs the object this result helps to
// choose. It reports nothing itself: null simply leads to a plain QCoreApplication, and main
// raises the error for a missing or unknown command later, inside its try block.
const Command *namedCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Only the two-argument form matches here. In "--data D chart" the scan steps over D and
        // reaches chart; "--data=D" is a single argument and falls to the "--" test below.
        if (arg == QLatin1String("--data") || arg == QLatin1String("--settings")) {
            ++i; // its value
            continue;
        }
        if (arg.startsWith(QLatin1String("--")))
            continue;
        for (const Command &command : commands())
            if (command.name == arg)
                return &command;
        return nullptr;
    }
    return nullptr;
}

} // namespace telvoro::cli

int main(int argc, char *argv[])
{
    using namespace telvoro;
    using namespace telvoro::cli;

    const Command *named = namedCommand(argc, argv);
    // The object must live until main returns, as must argc and argv, which Qt refers to for as
    // long as the application exists. The streams below are declared after it and so are
    // destroyed, and flushed, before it.
    const std::unique_ptr<QCoreApplication> app =
        named && named->application ? named->application(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Telvoro"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString commandName; // once the command line names one

    // From here on a failure is thrown, not returned, so that the message and exit code are
    // settled in one place.
    try {
        // Global options stand before the command.
        const Arguments global(QCoreApplication::arguments().mid(1),
                               {{QStringLiteral("--data"), QStringLiteral("--settings"), QStringLiteral("--database")},
                                {QStringLiteral("--help"), QStringLiteral("--version"), QStringLiteral("--quiet")}},
                               Arguments::Stop::AtFirstWord);
        QStringList args = global.words();
        // "-h" has a single dash and is not in the option list, so it arrives as the first word
        // and is tested there, before it could be taken for a command name.
        if (global.has(QStringLiteral("--help")) || (!args.isEmpty() && args.first() == QLatin1String("-h"))) {
            printUsage(out);
            return kExitOk;
        }
        if (global.has(QStringLiteral("--version"))) {
            out << "telvoro-cli " << TELVORO_VERSION << "\n";
            return kExitOk;
        }
        // The two paths have no empty form: an empty value is a missing one.
        auto pathOption = [&](const QString &option, const QString &fallback) {
            const std::optional<QString> value = global.value(option);
            // The fallback is returned as it is; only a given value is made absolute. Started in
            // /home/u, "--data base" gives /home/u/base, and a path that is already absolute keeps
            // its place.
            if (!value)
                return fallback;
            if (value->isEmpty())
                throw UsageError{QStringLiteral("не указано значение параметра %1").arg(option)};
            return QDir::current().absoluteFilePath(*value);
        };
        const QString dataFolder = pathOption(QStringLiteral("--data"), db::defaultDataFolder());
        const QString settingsFile = pathOption(QStringLiteral("--settings"), RegFileStore::defaultPath());
        const std::optional<QString> database = global.value(QStringLiteral("--database"));
        if (database) {
            // A blank value is let through whatever connInfoProblem says of it, because it has a
            // meaning: table files for this run, even when the settings store a server.
            if (const QString problem = db::pg::connInfoProblem(*database);
                !database->trimmed().isEmpty() && !problem.isEmpty())
                refuseValue(QStringLiteral("параметр --database"), problem);
        }
        if (args.isEmpty())
            throw UsageError{QStringLiteral("не указана команда")};

        const QString name = args.takeFirst();
        const auto &all = commands();
        const auto command = std::find_if(all.begin(), all.end(), [&](const Command &c) { return c.name == name; });
        if (command == all.end())
            throw UsageError{QStringLiteral("неизвестная команда '%1'").arg(name)};
        // Set only once the name is known to be a command, as helpHint would otherwise point to
        // the help of a command that does not exist.
        commandName = name;
        // Looked for among all the command's arguments and ahead of any preparation, so "groups
        // add -h" prints the help and leaves the tables alone.
        if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
            printCommandUsage(out, *command);
            return kExitOk;
        }

        CliContext context{dataFolder, std::make_unique<RegFileStore>(settingsFile), {}, out, err};
        context.quiet = global.has(QStringLiteral("--quiet"));
        // A borrowed pointer: context.store keeps ownership, so the store must not be replaced or
        // reset while the command uses context.app.
        context.app.store = context.store.get();
        context.app.dataFolder = dataFolder;
        // --database stands in for the stored base for this command only.
        context.app.databaseConnInfo = database ? database->trimmed() : readDatabaseConnInfo(*context.store);
        // The settings command works on the settings file alone; copy-base
        // prepares the server base it copies into and reads the files.
        if (context.app.databaseConnInfo.isEmpty() || name == QLatin1String("settings") ||
            name == QLatin1String("copy-base"))
            db::prepareTables(dataFolder, command->tables);
        else
            db::prepareBase(baseLocation(context.app));
        // Reached only after the tables or the base are prepared. The command's own status becomes
        // the exit code, and args holds just what followed its name.
        const int status = command->run(context, args);
        out.flush();
        return status;
    } catch (const UsageError &e) {
        // The one thing that is wrong, and where the whole usage is.
        err << "telvoro-cli: " << e.message() << "\n"
            << "Подробнее: " << helpHint(commandName) << "\n";
        return kExitUsage;
    } catch (const Error &e) {
        // Flushes what the command has already printed, so that it comes out ahead of the error
        // message.
        out.flush();
        err << "telvoro-cli: " << e.message() << "\n";
        return kExitFailure;
    } catch (const std::exception &e) {
        // Not one of the program's own errors, such as one a worker thread
        // handed on: told the same way rather than ending the program.
        out.flush();
        err << "telvoro-cli: " << QString::fromUtf8(e.what()) << "\n";
        return kExitFailure;
    }
}
