#pragma once

#include "app/appcontext.h"
#include "base/error.h"
#include "base/regfilestore.h"
#include "db/tables.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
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
class UsageError : public Error
{
public:
    using Error::Error;
};

// A command that cannot be carried out; printed to stderr with exit status 1,
// as every other Error is.
class CommandError : public Error
{
public:
    using Error::Error;
};

struct CliContext
{
    QString dataFolder;
    std::unique_ptr<RegFileStore> store;
    app::AppContext app;
    QTextStream &out;
    QTextStream &err;
    // --quiet: the totals, the status and the progress a command tells on
    // the error stream are left out; what went wrong is still told.
    bool quiet = false;
};

// A value the command line gave that cannot be used: a UsageError that names
// where it stood ("параметр --fee", "НОМЕР") and what is wrong with it.
[[noreturn]] void refuseValue(const QString &where, const QString &complaint);

// A whole number as the command line takes it: digits with an optional
// leading "-", nothing around them or inside them (no "+", no spaces: neither
// " 5" nor "1 000"), within an int. None for anything else.
std::optional<int> readWholeNumber(const QString &text);

// The options a command takes: value options take the next word ("--mask
// calls*.txt" or "--mask=calls*.txt"), flags stand alone.
struct OptionSpec
{
    QStringList values;
    QStringList flags;
};

// A command line taken apart into the options an OptionSpec names and the words that
// are not options. Every fault of a command line is a UsageError: an unknown
// option, an option without its value, a value option given twice, a value
// that does not read.
class Arguments
{
public:
    enum class Stop { Never, AtFirstWord };

    // With Stop::AtFirstWord the options end at the first word; it and
    // everything after it are left unread in words().
    Arguments(const QStringList &args, const OptionSpec &options, Stop stop = Stop::Never);

    bool has(const QString &option) const { return m_values.contains(option) || m_flags.contains(option); }
    bool hasAny(const QStringList &options) const;
    std::optional<QString> value(const QString &option) const;
    const QStringList &words() const { return m_words; }

    // The option's value read by parse; a value parse refuses is a
    // UsageError: "параметр --fee: 'x' не подходит: ожидается сумма" for
    // expected "сумма".
    template <typename Parse>
    auto value(const QString &option, Parse parse, const QString &expected) const -> decltype(parse(QString()))
    {
        const std::optional<QString> text = value(option);
        if (!text)
            return std::nullopt;
        auto parsed = parse(*text);
        if (!parsed)
            refuseValue(QStringLiteral("параметр ") + option,
                        QStringLiteral("'%1' не подходит: ожидается %2").arg(*text, expected));
        return parsed;
    }

private:
    QHash<QString, QString> m_values;
    QStringList m_flags;
    QStringList m_words;
};

struct Command
{
    QString name;
    QString usage;   // one line, after "telvoro-cli [общие параметры] "
    QString summary; // one line
    std::function<int(CliContext &, const QStringList &)> run;
    // The application object the command needs when a plain core one will
    // not do (drawing needs the GUI's); none: a QCoreApplication.
    std::unique_ptr<QCoreApplication> (*application)(int &argc, char **argv) = nullptr;
    // The tables made ready (db::prepareTables) before the command runs; a
    // command opens no other, so a broken table stops only what needs it.
    QList<db::Table> tables = db::allTables();
};

// The command a command line names: the first word after the global options.
const Command *namedCommand(int argc, char **argv);

// Each command's function lives in its own cmd_*.cpp.
int chartCommand(CliContext &context, const QStringList &args);
std::unique_ptr<QCoreApplication> chartApplication(int &argc, char **argv);
int clearCallsCommand(CliContext &context, const QStringList &args);
int copyBaseCommand(CliContext &context, const QStringList &args);
int groupsCommand(CliContext &context, const QStringList &args);
int importCommand(CliContext &context, const QStringList &args);
int pivotCommand(CliContext &context, const QStringList &args);
int reportCommand(CliContext &context, const QStringList &args);
int settingsCommand(CliContext &context, const QStringList &args);
int subscribersCommand(CliContext &context, const QStringList &args);

// Every command, in the order the usage lists them (commands.cpp).
const QList<Command> &commands();

} // namespace telvoro::cli
