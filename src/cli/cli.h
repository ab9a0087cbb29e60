#pragma once

#include "app/appcontext.h"
#include "app/regfilestore.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

namespace telvoro::cli {

// Exit statuses of telvoro-cli.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A wrong command line; the message is printed with the usage and exit status 2.
struct UsageError
{
    QString message;
};

// A failed command; printed to stderr with exit status 1.
struct CommandError
{
    QString message;
};

struct CliContext
{
    QString dataFolder;
    std::unique_ptr<RegFileStore> store;
    AppContext app;
    QTextStream &out;
    QTextStream &err;
};

// A command's own arguments, taken apart: options named in the table, and
// the words that are not options. Unknown options are a UsageError.
class Arguments
{
public:
    // valueOptions take the next word ("--mask calls*.txt" or "--mask=…");
    // flags stand alone.
    Arguments(const QStringList &args, const QStringList &valueOptions, const QStringList &flags);

    bool has(const QString &option) const { return m_values.contains(option) || m_flags.contains(option); }
    std::optional<QString> value(const QString &option) const;
    const QStringList &words() const { return m_words; }

private:
    QHash<QString, QString> m_values;
    QStringList m_flags;
    QStringList m_words;
};

struct Command
{
    QString name;
    QString usage;   // one line, after "telvoro-cli [options] "
    QString summary; // one line
    std::function<int(CliContext &, const QStringList &)> run;
};

// Commands register themselves from their own source files:
//     static const bool registered = registerCommand({...});
bool registerCommand(Command command);
const QList<Command> &commands();

} // namespace telvoro::cli
