#include "cli/cli.h"

#include <algorithm>

namespace telvoro::cli {

Arguments::Arguments(const QStringList &args, const OptionSpec &options, Stop stop)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            if (stop == Stop::AtFirstWord) {
                m_words = args.mid(i);
                return;
            }
            m_words << arg;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = eq > 0 ? arg.left(eq) : arg;
        if (options.values.contains(name)) {
            if (eq > 0)
                m_values.insert(name, arg.mid(eq + 1));
            else if (i + 1 < args.size())
                m_values.insert(name, args.at(++i));
            else
                throw UsageError{QStringLiteral("option %1 needs a value").arg(name)};
        } else if (options.flags.contains(name) && eq < 0) {
            m_flags << name;
        } else {
            throw UsageError{QStringLiteral("unknown option %1").arg(arg)};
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

void refuseValue(const QString &where, const QString &complaint)
{
    throw UsageError{QStringLiteral("%1: %2").arg(where, complaint)};
}

} // namespace telvoro::cli
