/*
 * Sorts a command line into words, flags and options with values, and reads whole numbers
 * strictly. The Arguments constructor does all the parsing in one pass and throws a UsageError at
 * the first argument it cannot place; the lookups then only read the stored results.
 */
#include "cli/cli.h"

#include <algorithm>

namespace telvoro::cli {

Arguments::Arguments(const QStringList &args, const OptionSpec &options, Stop stop)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            if (stop == Stop::AtFirstWord) {
                // The rest is kept unparsed, options included, so "cmd --x" gives the words "cmd"
                // and "--x".
                m_words = args.mid(i);
                return;
            }
            m_words << arg;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = eq > 0 ? arg.left(eq) : arg;
        if (options.values.contains(name)) {
            // "--name=" gives an empty value, while "--name" takes the next argument whatever it
            // is, even one starting with "--".
            QString value;
            if (eq > 0)
                value = arg.mid(eq + 1);
            else if (i + 1 < args.size())
                value = args.at(++i);
            else
                throw UsageError{QStringLiteral("не указано значение параметра %1").arg(name)};
            // Which of two values was meant is not for the program to guess.
            if (const auto given = m_values.constFind(name); given != m_values.constEnd())
                throw UsageError{QStringLiteral("параметр %1 указан дважды ('%2' и '%3')").arg(name, *given, value)};
            m_values.insert(name, value);
        } else if (options.flags.contains(name) && eq < 0) {
            m_flags << name;
        } else {
            // A flag written with a value, such as "--flag=1", ends here too.
            throw UsageError{QStringLiteral("неизвестный параметр %1").arg(arg)};
        }
    }
}

bool Arguments::hasAny(const QStringList &options) const
{
    return std::any_of(options.begin(), options.end(), [this](const QString &o) { return has(o); });
}

std::optional<QString> Arguments::value(const QString &option) const
{
    const auto it = m_values.constFind(option);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<int> readWholeNumber(const QString &text)
{
    const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    // The digits are checked by hand because toInt would also take a plus sign or surrounding
    // spaces.
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    // Digits beyond the range of int, such as 2147483648, leave ok false and give no number.
    return ok ? std::optional<int>(value) : std::nullopt;
}

void refuseValue(const QString &where, const QString &complaint)
{
    throw UsageError{QStringLiteral("%1: %2").arg(where, complaint)};
}

} // namespace telvoro::cli
