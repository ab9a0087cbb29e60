#include "cli/cli.h"

#include "db/tables.h"
#include "subscribers/directory.h"

namespace telvoro::cli {

namespace {

QString feeText(double fee)
{
    return QString::number(fee, 'g', 15);
}

} // namespace

// subscribers                 -> one line per Users.db row, in table order
// subscribers set NUMBER ...  -> updates every row of NUMBER, or adds one
int subscribersCommand(CliContext &context, const QStringList &args)
{
    const QStringList options = {QStringLiteral("--name"), QStringLiteral("--fee"), QStringLiteral("--group")};
    const Arguments a(args, {options, {}});
    const QStringList &words = a.words();

    if (words.isEmpty()) {
        if (a.hasAny(options))
            throw UsageError{QStringLiteral("--name, --fee and --group belong to 'subscribers set'")};
        for (const DirectoryEntry &entry : listSubscribers(context.dataFolder)) {
            const Subscriber &s = entry.subscriber;
            context.out << (s.numberTel ? QString::number(*s.numberTel) : QString()) << '\t' << s.name << '\t'
                        << feeText(s.abonplata) << '\t' << entry.groupName.value_or(QString()) << '\n';
        }
        return kExitOk;
    }

    if (words.first() != QLatin1String("set"))
        throw UsageError{QStringLiteral("unknown subscribers command '%1'").arg(words.first())};
    if (words.size() != 2)
        throw UsageError{QStringLiteral("subscribers set takes one NUMBER")};
    const std::optional<qint32> number = parseIntegerField(words.at(1));
    if (!number)
        refuseValue(QStringLiteral("NUMBER"), QStringLiteral("'%1' is not a subscriber number (a whole number up to "
                                                             "2147483647)").arg(words.at(1)));

    SubscriberChange change;
    change.name = a.value(QStringLiteral("--name"));
    change.groupName = a.value(QStringLiteral("--group"));
    change.fee = a.value(QStringLiteral("--fee"), parseAmountField, QStringLiteral("an amount"));
    const SubscriberSetResult result = setSubscriber(context.dataFolder, *number, change);
    if (result.added)
        context.out << "added " << *number << '\n';
    else
        context.out << "updated " << *number << " (" << result.rows << (result.rows == 1 ? " row" : " rows") << ")\n";
    return kExitOk;
}

// groups            -> "Ind<TAB>Name" per Groups.db row, in table order
// groups add NAME   -> appends a group and prints its number
int groupsCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {});
    const QStringList &words = a.words();
    if (words.isEmpty()) {
        for (const SubscriberGroup &group : db::GroupsTable(context.dataFolder).all())
            context.out << group.ind << '\t' << group.name << '\n';
        return kExitOk;
    }
    if (words.first() != QLatin1String("add"))
        throw UsageError{QStringLiteral("unknown groups command '%1'").arg(words.first())};
    if (words.size() != 2)
        throw UsageError{QStringLiteral("groups add takes one NAME")};
    const qint64 ind = addGroup(context.dataFolder, words.at(1));
    context.out << "added group " << ind << '\t' << words.at(1) << '\n';
    return kExitOk;
}

} // namespace telvoro::cli
