#include "cli/cli.h"

#include "cli/reportoptions.h"
#include "cli/rowoutput.h"
#include "db/stores.h"
#include "export/workbook.h"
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

// Where a list of the directory goes and in which form, as --format and
// --output ask: the tab-separated lines by default, CSV, JSON, or a
// workbook, which goes to a file only. Read before any table is opened, so a
// wrong command line is told as one.
struct ListTarget
{
    RowFormat format = RowFormat::Tsv;
    std::optional<QString> output; // none: the standard output
};

ListTarget listTarget(const Arguments &a)
{
    ListTarget target;
    target.output = outputFile(a);
    target.format = rowFormat(a, target.output).value_or(RowFormat::Tsv);
    if (target.format == RowFormat::Xlsx)
        requireWorkbookFile(target.output);
    return target;
}

// The tab-separated lines have the names escaped, so a row stays one line.
void writeList(CliContext &context, const ListTarget &target, const RowTable &table, const QString &sheetName)
{
    const std::optional<QString> &output = target.output;
    const RowFormat format = target.format;
    if (format == RowFormat::Xlsx) {
        const spreadsheet::WorkbookResult written = spreadsheet::writeRowsWorkbook(
            {sheetName, table.captions, table.numeric, table.rows, table.locale}, *output);
        if (written.sheetFull)
            throw CommandError{QStringLiteral("Лист вмещает %1 строк; остальные не поместились: %2")
                                   .arg(written.rowsWritten)
                                   .arg(*output)};
        return;
    }
    QByteArray bytes;
    if (format == RowFormat::Csv) {
        bytes = csvText(table);
    } else if (format == RowFormat::Json) {
        bytes = jsonText(table);
    } else {
        for (const QStringList &row : table.rows) {
            QStringList fields;
            for (const QString &cell : row)
                fields << listField(cell);
            bytes += fields.join(u'\t').toUtf8();
            bytes += '\n';
        }
    }
    context.out.flush();
    writeCommandOutput(output, bytes);
}

// A name given on the command line is one line of text.
void refuseLineBreakers(const QString &where, const std::optional<QString> &name)
{
    if (name && std::any_of(name->begin(), name->end(), breaksALine))
        refuseValue(where, QStringLiteral("в '%1' есть управляющий символ; имя — одна строка текста без табуляций")
                               .arg(listField(*name)));
}

} // namespace

// subscribers [--format F] [--output FILE|-]
//                             -> one line (record) per Users.db row, in table order
// subscribers set NUMBER ...  -> updates every row of NUMBER, or adds one
int subscribersCommand(CliContext &context, const QStringList &args)
{
    const QStringList options = {QStringLiteral("--name"), QStringLiteral("--fee"), QStringLiteral("--group")};
    const QStringList listOptions = {QStringLiteral("--format"), QStringLiteral("--output")};
    const Arguments a(args, {options + listOptions, {}});
    const QStringList &words = a.words();

    if (words.isEmpty()) {
        if (a.hasAny(options))
            throw UsageError{QStringLiteral("--name, --fee и --group относятся к 'subscribers set'")};
        const ListTarget target = listTarget(a);
        RowTable table;
        table.captions = {QStringLiteral("Номер"), QStringLiteral("Имя"), QStringLiteral("Абонплата"),
                          QStringLiteral("Группа")};
        table.numeric = {true, false, true, false};
        for (const subscribers::DirectoryEntry &entry : subscribers::listSubscribers(app::baseLocation(context.app))) {
            const Subscriber &s = entry.subscriber;
            table.rows << QStringList{s.numberTel ? QString::number(*s.numberTel) : QString(), s.name,
                                      feeText(s.abonplata), entry.groupName.value_or(QString())};
        }
        writeList(context, target, table, QStringLiteral("Абоненты"));
        return kExitOk;
    }

    if (words.first() != QLatin1String("set"))
        throw UsageError{QStringLiteral("неизвестная команда subscribers '%1'").arg(words.first())};
    if (a.has(QStringLiteral("--format")))
        throw UsageError{QStringLiteral("--format относится к списку абонентов, а не к 'subscribers set'")};
    if (a.has(QStringLiteral("--output")))
        throw UsageError{QStringLiteral("--output относится к списку абонентов, а не к 'subscribers set'")};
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

// groups [--format F] [--output FILE|-]
//                   -> "Ind<TAB>Name" per Groups.db row, in table order
// groups add NAME   -> appends a group and prints its number
int groupsCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{QStringLiteral("--format"), QStringLiteral("--output")}, {}});
    const QStringList &words = a.words();
    if (words.isEmpty()) {
        const ListTarget target = listTarget(a);
        RowTable table;
        table.captions = {QStringLiteral("Номер"), QStringLiteral("Название")};
        table.numeric = {true, false};
        for (const SubscriberGroup &group : db::openGroupsStore(app::baseLocation(context.app))->all())
            table.rows << QStringList{QString::number(group.ind), group.name};
        writeList(context, target, table, QStringLiteral("Группы"));
        return kExitOk;
    }
    if (words.first() != QLatin1String("add"))
        throw UsageError{QStringLiteral("неизвестная команда groups '%1'").arg(words.first())};
    if (a.has(QStringLiteral("--format")))
        throw UsageError{QStringLiteral("--format относится к списку групп, а не к 'groups add'")};
    if (a.has(QStringLiteral("--output")))
        throw UsageError{QStringLiteral("--output относится к списку групп, а не к 'groups add'")};
    if (words.size() != 2)
        throw UsageError{QStringLiteral("groups add принимает одно НАЗВАНИЕ")};
    refuseLineBreakers(QStringLiteral("НАЗВАНИЕ"), words.at(1));
    const qint64 ind = subscribers::addGroup(app::baseLocation(context.app), words.at(1));
    context.out << "добавлена группа " << ind << '\t' << words.at(1) << '\n';
    return kExitOk;
}

} // namespace telvoro::cli
