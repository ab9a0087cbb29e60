#include "cli/cli.h"

#include "db/sqlite.h"
#include "db/tables.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace telvoro::cli {

namespace {

QList<Command> &registry()
{
    static QList<Command> list;
    return list;
}

void printUsage(QTextStream &to)
{
    to << "Usage: telvoro-cli [--data DIR] [--settings FILE] COMMAND [ARGS]\n\n"
          "  --data DIR       the folder of the tables (default: Data beside the program)\n"
          "  --settings FILE  the settings file (default: " << RegFileStore::defaultPath() << ")\n\n"
          "Commands:\n";
    for (const Command &c : commands())
        to << "  " << c.usage << "\n      " << c.summary << "\n";
}

} // namespace

Arguments::Arguments(const QStringList &args, const QStringList &valueOptions, const QStringList &flags)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            m_words << arg;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = eq > 0 ? arg.left(eq) : arg;
        if (valueOptions.contains(name)) {
            if (eq > 0) {
                m_values.insert(name, arg.mid(eq + 1));
            } else if (i + 1 < args.size()) {
                m_values.insert(name, args.at(++i));
            } else {
                throw UsageError{QStringLiteral("option %1 needs a value").arg(name)};
            }
        } else if (flags.contains(name) && eq < 0) {
            m_flags << name;
        } else {
            throw UsageError{QStringLiteral("unknown option %1").arg(arg)};
        }
    }
}

std::optional<QString> Arguments::value(const QString &option) const
{
    const auto it = m_values.constFind(option);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool registerCommand(Command command)
{
    QList<Command> &list = registry();
    const auto at = std::lower_bound(list.begin(), list.end(), command,
                                     [](const Command &a, const Command &b) { return a.name < b.name; });
    list.insert(at, std::move(command));
    return true;
}

const QList<Command> &commands()
{
    return registry();
}

} // namespace telvoro::cli

int main(int argc, char *argv[])
{
    using namespace telvoro;
    using namespace telvoro::cli;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Telvoro"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = QCoreApplication::arguments().mid(1);
    QString dataFolder = db::defaultDataFolder();
    QString settingsFile = RegFileStore::defaultPath();

    try {
        // Global options stand before the command.
        while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
            const QString option = args.takeFirst();
            if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
                printUsage(out);
                return kExitOk;
            }
            const qsizetype eq = option.indexOf(u'=');
            const QString name = eq > 0 ? option.left(eq) : option;
            if (name != QLatin1String("--data") && name != QLatin1String("--settings"))
                throw UsageError{QStringLiteral("unknown option %1").arg(option)};
            QString value;
            if (eq > 0)
                value = option.mid(eq + 1);
            else if (!args.isEmpty())
                value = args.takeFirst();
            else
                throw UsageError{QStringLiteral("option %1 needs a value").arg(name)};
            if (value.isEmpty())
                throw UsageError{QStringLiteral("option %1 needs a value").arg(name)};
            (name == QLatin1String("--data") ? dataFolder : settingsFile) = QDir::current().absoluteFilePath(value);
        }
        if (args.isEmpty())
            throw UsageError{QStringLiteral("no command given")};

        const QString name = args.takeFirst();
        const auto &all = commands();
        const auto command = std::find_if(all.begin(), all.end(), [&](const Command &c) { return c.name == name; });
        if (command == all.end())
            throw UsageError{QStringLiteral("unknown command '%1'").arg(name)};

        CliContext context{dataFolder, std::make_unique<RegFileStore>(settingsFile), {}, out, err};
        context.app.store = context.store.get();
        context.app.dataFolder = dataFolder;
        db::prepareDataFolder(dataFolder);
        const int status = command->run(context, args);
        out.flush();
        return status;
    } catch (const UsageError &e) {
        err << "telvoro-cli: " << e.message << "\n\n";
        printUsage(err);
        return kExitUsage;
    } catch (const CommandError &e) {
        out.flush();
        err << "telvoro-cli: " << e.message << "\n";
        return kExitFailure;
    } catch (const db::DbError &e) {
        out.flush();
        err << "telvoro-cli: " << e.message() << "\n";
        return kExitFailure;
    } catch (const SettingsError &e) {
        out.flush();
        err << "telvoro-cli: " << e.message() << "\n";
        return kExitFailure;
    }
}
