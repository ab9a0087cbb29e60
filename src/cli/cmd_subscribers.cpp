#include "cli/cli.h"

#include "cli/rowoutput.h"

#include "db/stores.h"
#include "subscribers/directory.h"

#include <algorithm>

namespace telvoro::cli {

namespace {

QString feeText(double fee)
{
    return QString::number(fee, 'g', 15);
}

// Characters that would break a line of the tab-separated lists or reach the
// terminal as commands: the control characters and the line separators.
bool breaksALine(QChar c)
{
    return c.category() == QChar::Other_Control || c.unicode() == 0x2028 || c.unicode() == 0x2029;
}

// A stored name as one field of one line: such characters written as \t,
// \n, \r, \xNN or \uNNNN (names written by another program may hold them).
QString listField(const QString &name)
{
    if (std::none_of(name.begin(), name.end(), breaksALine))
        return name;
    QString out;
    for (QChar c : name) {
        if (!breaksALine(c))
            out += c;
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// The form a list of the directory is written in: --format's, TSV by
// default; a workbook is the report list's alone.
RowFormat listFormat(const Arguments &a)
{
    const RowFormat format = rowFormat(a, std::nullopt).value_or(RowFormat::Tsv);
    if (format == RowFormat::Xlsx)
        refuseValue(QStringLiteral("параметр --format"),
                    QStringLiteral("книгой электронной таблицы записывается только список отчета; укажите tsv, csv "
                                   "или json"));
    return format;
}

void writeTable(CliContext &context, RowFormat format, const RowTable &table)
{
    const QByteArray bytes = format == RowFormat::Csv ? csvText(table) : jsonText(table);
    context.out << QString::fromUtf8(bytes);
}

// A name given on the command line is one line of text.
void refuseLineBreakers(const QString &where, const std::optional<QString> &name)
{
    if (name && std::any_of(name->begin(), name->end(), breaksALine))
        refuseValue(where, QStringLiteral("в '%1' есть управляющий символ; имя — одна строка текста без табуляций")
                               .arg(listField(*name)));
}

} // namespace

// subscribers                 -> one line per Users.db row, in table order
// subscribers set NUMBER ...  -> updates every row of NUMBER, or adds one
int subscribersCommand(CliContext &context, const QStringList &args)
{
    const QStringList options = {QStringLiteral("--name"), QStringLiteral("--fee"), QStringLiteral("--group")};
    const Arguments a(args, {options + QStringList{QStringLiteral("--format")}, {}});
    const QStringList &words = a.words();

    if (words.isEmpty()) {
        if (a.hasAny(options))
            throw UsageError{QStringLiteral("--name, --fee и --group относятся к 'subscribers set'")};
        if (const RowFormat format = listFormat(a); format != RowFormat::Tsv) {
            RowTable table;
            table.captions = {QStringLiteral("Номер"), QStringLiteral("Имя"), QStringLiteral("Абонплата"),
                              QStringLiteral("Группа")};
            table.numeric = {true, false, true, false};
            for (const subscribers::DirectoryEntry &entry :
                 subscribers::listSubscribers(app::baseLocation(context.app))) {
                const Subscriber &s = entry.subscriber;
                table.rows << QStringList{s.numberTel ? QString::number(*s.numberTel) : QString(), s.name,
                                          feeText(s.abonplata), entry.groupName.value_or(QString())};
            }
            writeTable(context, format, table);
            return kExitOk;
        }
        for (const subscribers::DirectoryEntry &entry : subscribers::listSubscribers(app::baseLocation(context.app))) {
            const Subscriber &s = entry.subscriber;
            context.out << (s.numberTel ? QString::number(*s.numberTel) : QString()) << '\t' << listField(s.name)
                        << '\t' << feeText(s.abonplata) << '\t' << listField(entry.groupName.value_or(QString()))
                        << '\n';
        }
        return kExitOk;
    }

    if (words.first() != QLatin1String("set"))
        throw UsageError{QStringLiteral("неизвестная команда subscribers '%1'").arg(words.first())};
    if (a.has(QStringLiteral("--format")))
        throw UsageError{QStringLiteral("--format относится к списку абонентов, а не к 'subscribers set'")};
    if (words.size() != 2)
        throw UsageError{QStringLiteral("subscribers set принимает один НОМЕР")};
    // A subscriber's number is a telephone number: never 0 or below.
    const std::optional<qint32> number = subscribers::parseIntegerField(words.at(1));
    if (!number || *number < 1)
        refuseValue(QStringLiteral("НОМЕР"), QStringLiteral("'%1' — не номер абонента (нужно целое число от 1 до "
                                                            "2147483647)")
                                                 .arg(words.at(1)));

    subscribers::SubscriberChange change;
    change.name = a.value(QStringLiteral("--name"));
    change.groupName = a.value(QStringLiteral("--group"));
    refuseLineBreakers(QStringLiteral("параметр --name"), change.name);
    refuseLineBreakers(QStringLiteral("параметр --group"), change.groupName);
    change.fee = a.value(QStringLiteral("--fee"), subscribers::parseAmountField,
                         QStringLiteral("сумма, которую может сложить отчет (по модулю не больше %1)")
                             .arg(subscribers::kLargestAmount, 0, 'f', 0));
    const subscribers::SubscriberSetResult result = setSubscriber(app::baseLocation(context.app), *number, change);
    if (result.added)
        context.out << "добавлен " << *number << '\n';
    else
        context.out << "изменен " << *number << " (строк: " << result.rows << ")\n";
    return kExitOk;
}

// groups            -> "Ind<TAB>Name" per Groups.db row, in table order
// groups add NAME   -> appends a group and prints its number
int groupsCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{QStringLiteral("--format")}, {}});
    const QStringList &words = a.words();
    if (words.isEmpty()) {
        if (const RowFormat format = listFormat(a); format != RowFormat::Tsv) {
            RowTable table;
            table.captions = {QStringLiteral("Номер"), QStringLiteral("Название")};
            table.numeric = {true, false};
            for (const SubscriberGroup &group : db::openGroupsStore(app::baseLocation(context.app))->all())
                table.rows << QStringList{QString::number(group.ind), group.name};
            writeTable(context, format, table);
            return kExitOk;
        }
        for (const SubscriberGroup &group : db::openGroupsStore(app::baseLocation(context.app))->all())
            context.out << group.ind << '\t' << listField(group.name) << '\n';
        return kExitOk;
    }
    if (words.first() != QLatin1String("add"))
        throw UsageError{QStringLiteral("неизвестная команда groups '%1'").arg(words.first())};
    if (a.has(QStringLiteral("--format")))
        throw UsageError{QStringLiteral("--format относится к списку групп, а не к 'groups add'")};
    if (words.size() != 2)
        throw UsageError{QStringLiteral("groups add принимает одно НАЗВАНИЕ")};
    refuseLineBreakers(QStringLiteral("НАЗВАНИЕ"), words.at(1));
    const qint64 ind = subscribers::addGroup(app::baseLocation(context.app), words.at(1));
    context.out << "добавлена группа " << ind << '\t' << words.at(1) << '\n';
    return kExitOk;
}

} // namespace telvoro::cli
