/*
 * Turns command line options into a report run and writes the result as a tree, a list or a
 * workbook; the chart and pivot commands share the option handling. Repeated options are stripped
 * first, Arguments reads the rest, and reportRequestFromOptions lays the options over the stored
 * settings. runReportFromOptions then runs the request into a tree or list model, which
 * reportCommand writes out. A detailed list takes another path: writeDetailRows passes each row on
 * as it is made.
 */
#include "cli/reportoptions.h"

#include "base/savefile.h"
#include "base/settings.h"
#include "cli/rowoutput.h"
#include "db/stores.h"
#include "export/workbook.h"
#include "reports/liststream.h"
#include "reports/reportlistmodel.h"
#include "reports/reportrun.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"
#include "subscribers/directory.h"
#include "subscribers/subscribermodels.h"

#include <QBuffer>
#include <QFile>
#include <QSet>

#include <cstdio>
#include <limits>

#include <unistd.h>

namespace telvoro::cli {

namespace {

const QString kSubscriber = QStringLiteral("--subscriber");
const QString kGroup = QStringLiteral("--group");
// As many reading threads as the import's parsing threads at most.
constexpr int kMostReportThreads = 64;

std::optional<QDate> readDate(const QString &text)
{
    // Exactly YYYY-MM-DD, a real day.
    if (text.size() != 10)
        return std::nullopt;
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd");
    // "2005-02-30" has the right length and form but is no real day, and is refused here.
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// A period by name: the first and last day of a month ("2005-03") or of a
// year ("2005").
struct NamedPeriod
{
    QDate from;
    QDate to;
};

std::optional<NamedPeriod> readMonth(const QString &text)
{
    if (text.size() != 7)
        return std::nullopt;
    // The text names no day, so Qt takes the first: "2005-03" gives 2005-03-01.
    const QDate first = QDate::fromString(text, u"yyyy-MM");
    if (!first.isValid())
        return std::nullopt;
    // The end is the first of the next month less a day: 2005-02-01 goes to 2005-03-01 and back to
    // 2005-02-28. Month lengths and leap years need no cases of their own.
    return NamedPeriod{first, first.addMonths(1).addDays(-1)};
}

std::optional<NamedPeriod> readYear(const QString &text)
{
    if (text.size() != 4)
        return std::nullopt;
    const QDate first = QDate::fromString(text, u"yyyy");
    if (!first.isValid())
        return std::nullopt;
    return NamedPeriod{first, QDate(first.year(), 12, 31)};
}

// The month before today's, for a monthly run from cron.
NamedPeriod lastMonth()
{
    const QDate today = QDate::currentDate();
    // Starting from the first of the month keeps the result a first day, and addMonths crosses the
    // year: on 2006-01-15 this is 2005-12-01, and the period ends on 2005-12-31.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {first, first.addMonths(1).addDays(-1)};
}

// --month, --year and --last-month name the whole period: one of them at
// most, and neither --from nor --to beside it.
std::optional<NamedPeriod> namedPeriod(const Arguments &a)
{
    const QString month = QStringLiteral("--month");
    const QString year = QStringLiteral("--year");
    const QString last = QStringLiteral("--last-month");
    // Collects the period options present, in this fixed order and not in that of the command
    // line. The error below names the first two.
    QStringList given;
    for (const QString &option : {month, year, QStringLiteral("--from"), QStringLiteral("--to")}) {
        if (a.value(option))
            given << option;
    }
    if (a.has(last))
        given << last;
    // --from and --to together also make two entries, but neither names a whole period, so that
    // pair passes.
    const bool named = given.contains(month) || given.contains(year) || given.contains(last);
    if (named && given.size() > 1)
        throw UsageError{QStringLiteral("параметры %1 и %2 исключают друг друга: период задается одним из --month, "
                                        "--year, --last-month или парой --from/--to")
                             .arg(given.at(0), given.at(1))};
    // At most one of the three is present by now, so the order of these tests does not matter. A
    // month that does not read throws inside value() and does not fall through to the year.
    if (auto period = a.value(month, readMonth, QStringLiteral("месяц (ГГГГ-ММ)")))
        return period;
    if (auto period = a.value(year, readYear, QStringLiteral("год (ГГГГ)")))
        return period;
    if (a.has(last))
        return lastMonth();
    return std::nullopt;
}

std::optional<QTime> readTime(const QString &text)
{
    if (text.size() != 8)
        return std::nullopt;
    const QTime time = QTime::fromString(text, u"HH:mm:ss");
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// The bound is held as qint64 but must fit an int, as readWholeNumber takes nothing larger.
// Negative numbers are accepted.
std::optional<qint64> readPriceBound(const QString &text)
{
    // A spin edit's value.
    const std::optional<int> value = readWholeNumber(text);
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

// As readTypes fills it, either all is set and codes is empty, or all is off and codes has at
// least one entry.
struct TypeChoice
{
    bool all = false;
    QList<int> codes;
};

// "1,3" gives the codes 1 and 3. One bad part refuses the whole text: "1,,3" has an empty part and
// "1, 3" a space, and readWholeNumber takes neither. An empty text is refused in the same way.
std::optional<TypeChoice> readTypes(const QString &text)
{
    if (text == QLatin1String("all"))
        return TypeChoice{true, {}};
    TypeChoice choice;
    for (const QString &part : text.split(u',')) {
        const std::optional<int> code = readWholeNumber(part);
        if (!code || *code < 1 || *code > CallType::Count)
            return std::nullopt;
        choice.codes << *code;
    }
    return choice;
}

// A whole number from 1 to most, written plainly.
std::optional<int> readPositive(const QString &text, int most)
{
    const std::optional<int> value = readWholeNumber(text);
    return value && *value >= 1 && *value <= most ? value : std::nullopt;
}

enum class View { Tree, List };

std::optional<View> readView(const QString &text)
{
    if (text == QLatin1String("tree"))
        return View::Tree;
    if (text == QLatin1String("list"))
        return View::List;
    return std::nullopt;
}

// The lines of the check-list (or the tree) as the report page would show
// them, every subscriber ticked, or only those of the given numbers and the
// members of the given groups (a group is named as its tree node is).
QList<SubscriberLine> subscriberLines(const db::BaseLocation &base, bool treeOrder, const QStringList &numbers,
                                      const QStringList &groups)
{
    const subscribers::SubscriberViewsContent content = subscribers::readSubscriberViews(base);
    if (content.error)
        throw CommandError{*content.error};

    // Unset means that no one was named and every line with a box gets ticked. An empty set would
    // tick none, so it is created only when a group or a number was given.
    std::optional<QSet<QString>> named;
    if (!groups.isEmpty()) {
        named.emplace();
        for (const QString &group : groups) {
            bool found = false;
            // The search goes on after a match, so if several groups carry the same text, the
            // members of each are taken. Members are collected by label because the lines below
            // are matched by their text.
            for (const subscribers::GroupNode &root : content.roots) {
                if (root.text != group)
                    continue;
                for (const subscribers::SubscriberNode &member : root.members)
                    named->insert(member.label);
                found = true;
            }
            if (!found)
                refuseValue(QStringLiteral("параметр ") + kGroup,
                            QStringLiteral("в справочнике нет группы '%1'").arg(group));
        }
    }
    if (!numbers.isEmpty()) {
        const QList<Subscriber> users = db::openUsersStore(base)->all();
        // The set may already hold the members of the groups. The numbers are added to it, so
        // --group and --subscriber together select both and not their overlap.
        if (!named)
            named.emplace();
        for (const QString &text : numbers) {
            const std::optional<qint32> number = subscribers::parseIntegerField(text);
            if (!number)
                refuseValue(QStringLiteral("параметр ") + kSubscriber,
                            QStringLiteral("'%1' — не номер абонента").arg(text));
            bool found = false;
            // All entries with the number are taken, not just the first. One without a label
            // counts as found, so no error is raised, but it adds nothing to tick.
            for (const Subscriber &user : users) {
                if (user.numberTel != qint64(*number))
                    continue;
                if (const std::optional<QString> label = subscribers::SubscriberLabel(user))
                    named->insert(*label);
                found = true;
            }
            if (!found)
                refuseValue(QStringLiteral("параметр ") + kSubscriber,
                            QStringLiteral("в справочнике нет абонента %1").arg(*number));
        }
    }

    QList<SubscriberLine> lines;
    // The models serve only to give the lines in the order of the tree or of the check-list;
    // nothing is displayed.
    if (treeOrder) {
        subscribers::SubscriberTreeModel tree;
        tree.setContent(content.roots);
        lines = tree.lines();
    } else {
        subscribers::SubscriberListModel list;
        list.setLabels(content.checkList);
        lines = list.lines();
    }
    // Lines without a box are never ticked. The match is by text, so lines with equal text are
    // ticked together.
    for (SubscriberLine &line : lines)
        line.checked = line.hasBox && (!named || named->contains(line.text));
    return lines;
}

// The list's column captions and which of its columns are numbers: the
// time, the money and the number of calls.
QList<bool> listNumericColumns()
{
    // One flag for each column, by column index, so the list must stay as long as the captions it
    // is used with.
    QList<bool> numeric;
    for (int column = 0; column < reports::ListColumn::ColumnCount; ++column)
        numeric << (column == reports::ListColumn::Duration || column == reports::ListColumn::Money ||
                    column == reports::ListColumn::Count);
    return numeric;
}

// The list as rows for other programs: its captions and cells as shown,
// the time, the money and the number of calls as numbers.
RowTable listTable(const reports::ReportListModel &list)
{
    RowTable table;
    table.captions = list.captions();
    table.numeric = listNumericColumns();
    table.locale = list.formats().locale;
    for (int row = 0; row < list.rowCount(); ++row) {
        QStringList cells;
        // Stops at the first column without a cell, so a row can be shorter than the captions.
        for (int column = 0; column < reports::ListColumn::ColumnCount && list.hasCell(row, column); ++column)
            cells << list.text(row, column);
        table.rows << cells;
    }
    return table;
}

// Case does not matter, and each encoding has two accepted spellings.
std::optional<reports::TreeEncoding> readEncoding(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == u"utf-8" || lower == u"utf8")
        return reports::TreeEncoding::Utf8;
    if (lower == u"windows-1251" || lower == u"cp1251")
        return reports::TreeEncoding::Windows1251;
    return std::nullopt;
}

// Without a path the bytes go to stdout through a QFile and not through context.out, since a text
// stream would encode them again and the tree may already be in Windows-1251. The flush is part of
// the test because a buffered write can fail only then.
void writeBytes(const std::optional<QString> &path, const QByteArray &bytes)
{
    if (!path) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
            throw CommandError{QStringLiteral("не удалось вывести отчет: %1").arg(out.errorString())};
        return;
    }
    saveFile(*path, bytes);
}

} // namespace

// Gives the other commands the same output rule as the report: no path means standard output.
void writeCommandOutput(const std::optional<QString> &path, const QByteArray &bytes)
{
    writeBytes(path, bytes);
}

// Takes every occurrence of the option out of args and returns the values in order. For
// --subscriber, the words "--subscriber 12 --detail --subscriber=15" give 12 and 15 and leave
// "--detail" in args.
QStringList takeRepeatedOption(QStringList &args, const QString &option)
{
    QStringList values;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == option) {
            // A following word that starts with "--" counts as the next option, not as a value.
            // Such a value can still be given in the "=" form.
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1String("--")))
                throw UsageError{QStringLiteral("не указано значение параметра %1").arg(option)};
            values << args.at(++i);
        } else if (arg.startsWith(option + u'=')) {
            values << arg.mid(option.size() + 1);
        } else {
            rest << arg;
        }
    }
    // Replaced only after the whole list was read, so a missing value throws with the caller's
    // args unchanged.
    args = rest;
    return values;
}

// Has to be called before Arguments is built: --subscriber may be repeated and is not in
// reportOptionSpec, so Arguments would refuse it.
QStringList takeSubscribers(QStringList &args)
{
    return takeRepeatedOption(args, kSubscriber);
}

QStringList takeGroups(QStringList &args)
{
    return takeRepeatedOption(args, kGroup);
}

// Returned by value, so each command can add or remove options in its own copy. The first list
// takes a value and the second stands alone; an option in the wrong one would change how the next
// word is read.
OptionSpec reportOptionSpec()
{
    return {{QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--month"), QStringLiteral("--year"),
             QStringLiteral("--time-from"), QStringLiteral("--time-to"), QStringLiteral("--types"),
             QStringLiteral("--number"), QStringLiteral("--min-price"), QStringLiteral("--max-price"),
             QStringLiteral("--view"), QStringLiteral("--output"), QStringLiteral("--threads"),
             QStringLiteral("--range-rows")},
            {QStringLiteral("--last-month"), QStringLiteral("--detail"), QStringLiteral("--reference-price"),
             QStringLiteral("--no-reference-price"), QStringLiteral("--balance-price"), QStringLiteral("--fee"),
             QStringLiteral("--tree-order")}};
}

// The run fills only the model that treeShown names, so callers should go through this to reach
// the one with content.
const QAbstractItemModel &CliReportRun::shownView() const
{
    return treeShown ? static_cast<const QAbstractItemModel &>(*tree) : static_cast<const QAbstractItemModel &>(*list);
}

namespace {

// Reads the profile that loadSettings puts into the context. The callers that format rows
// therefore use it only after reportRequestFromOptions has loaded the settings.
reports::ViewFormats viewFormatsOf(const CliContext &context)
{
    return reports::ViewFormats::fromProfile(context.app.current.profile.fDate, context.app.current.profile.fTime,
                                             reports::NumberLocale::process());
}

// Runs the report into the sink; the totals and the status go to the error
// stream (quiet: only a report that did not end as asked says so).
reports::ReportOutcome runAndTell(CliContext &context, const reports::ReportRequest &request, reports::ReportSink &sink)
{
    reports::ReportControl control;
    const reports::ReportOutcome outcome = reports::runReport(request, sink, control);
    // On the error stream the totals stay out of the report itself, which may be going to standard
    // output.
    if (!context.quiet)
        context.err << "Всего времени: " << outcome.totalsTexts.time << '\n'
                    << "Всего денег: " << outcome.totalsTexts.money << '\n'
                    << "Всего звонков: " << outcome.totalsTexts.count << '\n';
    if (!context.quiet || outcome.end != reports::ReportEnd::Finished)
        context.err << outcome.statusText << '\n';
    return outcome;
}

} // namespace

reports::ReportRequest reportRequestFromOptions(CliContext &context, const Arguments &a, const QStringList &subscribers,
                                                const QStringList &groups, bool treeOrder)
{
    if (a.has(QStringLiteral("--reference-price")) && a.has(QStringLiteral("--no-reference-price")))
        throw UsageError{QStringLiteral("параметры --reference-price и --no-reference-price исключают друг друга")};

    // The page's initial values, with the stored dates and money boxes.
    ReportOptions options;
    loadSettings(*context.store, options, context.app.current);
    // The options below overwrite only the fields they name. What the command line leaves out
    // keeps its stored or initial value.
    reports::ReportCriteria criteria = reports::initialCriteria(options);
    const QString aDate = QStringLiteral("дата (ГГГГ-ММ-ДД)");
    const QString aTime = QStringLiteral("время суток (ЧЧ:ММ:СС)");
    const QString aBound = QStringLiteral("целое число (только цифры, без пробелов)");
    if (auto d = a.value(QStringLiteral("--from"), readDate, aDate))
        criteria.from = *d;
    if (auto d = a.value(QStringLiteral("--to"), readDate, aDate))
        criteria.to = *d;
    // Replaces both ends at once. namedPeriod refuses a whole period beside --from or --to, so no
    // date given there is lost.
    if (const std::optional<NamedPeriod> period = namedPeriod(a)) {
        criteria.from = period->from;
        criteria.to = period->to;
    }
    if (auto t = a.value(QStringLiteral("--time-from"), readTime, aTime))
        criteria.fromTime = *t;
    if (auto t = a.value(QStringLiteral("--time-to"), readTime, aTime))
        criteria.toTime = *t;
    if (auto types = a.value(QStringLiteral("--types"), readTypes,
                             QStringLiteral("'all' или коды типов звонков от 1 до 9 через запятую"))) {
        // "--types 1,3" turns allCalls off and sets the boxes 1 and 3; "--types all" turns it on
        // and sets no box.
        criteria.allCalls = types->all;
        for (int code : std::as_const(types->codes))
            criteria.setTypeBox(code, true);
    }
    if (auto n = a.value(QStringLiteral("--min-price"), readPriceBound, aBound))
        criteria.minPrice = *n;
    if (auto n = a.value(QStringLiteral("--max-price"), readPriceBound, aBound))
        criteria.maxPrice = *n;
    if (auto text = a.value(QStringLiteral("--number")))
        criteria.numberFilter = *text;
    // Set from the flag either way, unlike the price flags below, which change their field only
    // when given.
    criteria.detail = a.has(QStringLiteral("--detail"));
    // The initial value may be on or off, so there is a flag for each direction; both together
    // were refused at the top. The balance price and the fee can only be switched on.
    if (a.has(QStringLiteral("--reference-price")))
        criteria.countReferencePrice = true;
    if (a.has(QStringLiteral("--no-reference-price")))
        criteria.countReferencePrice = false;
    if (a.has(QStringLiteral("--balance-price")))
        criteria.countBalancePrice = true;
    if (a.has(QStringLiteral("--fee")))
        criteria.abon = true;
    const std::optional<int> threads = a.value(
        QStringLiteral("--threads"), [](const QString &text) { return readPositive(text, kMostReportThreads); },
        QStringLiteral("число потоков от 1 до %1").arg(kMostReportThreads));
    const std::optional<int> rangeRows = a.value(
        QStringLiteral("--range-rows"),
        [](const QString &text) { return readPositive(text, std::numeric_limits<int>::max()); },
        QStringLiteral("положительное число строк"));

    const reports::ViewFormats formats = viewFormatsOf(context);
    reports::ReportRequest request;
    request.criteria = criteria;
    // Reads the subscriber directory, so an unknown number or group is refused here, before the
    // report starts.
    request.subscriberLines = subscriberLines(app::baseLocation(context.app), treeOrder, subscribers, groups);
    request.dataFolder = context.dataFolder;
    request.connInfo = context.app.databaseConnInfo;
    request.dateFormat = formats.dateFormat;
    request.locale = formats.locale;
    // 0 stands for an option that was not given; readPositive never returns it. The same holds for
    // rangeRows.
    request.threads = threads.value_or(0);
    request.rangeRows = rangeRows.value_or(0);
    return request;
}

CliReportRun runReportFromOptions(CliContext &context, const Arguments &a, const QStringList &subscribers,
                                  const QStringList &groups)
{
    // Read before the request is built, so a wrong --view is refused before settings and
    // subscribers are loaded.
    const View view =
        a.value(QStringLiteral("--view"), readView, QStringLiteral("'tree' или 'list'")).value_or(View::Tree);
    const reports::ReportRequest request =
        reportRequestFromOptions(context, a, subscribers, groups, a.has(QStringLiteral("--tree-order")));
    CliReportRun run;
    run.treeShown = view == View::Tree;
    // Must follow the request, which loads the profile these formats come from.
    run.formats = viewFormatsOf(context);

    // The formats are set before the run because the models receive their rows during it.
    run.list->setFormats(run.formats);
    run.tree->setFormats(run.formats);
    // Only the chosen model is the sink; the other one stays empty.
    reports::ReportSink &sink =
        run.treeShown ? static_cast<reports::ReportSink &>(*run.tree) : static_cast<reports::ReportSink &>(*run.list);
    run.outcome = runAndTell(context, request, sink);
    return run;
}

namespace {

// A detailed report's list written row by row as the run makes its rows,
// none of them held: to a workbook, or as TSV, CSV or JSON.
void writeDetailRows(CliContext &context, const reports::ReportRequest &request, RowFormat format,
                     const std::optional<QString> &output)
{
    const reports::ViewFormats formats = viewFormatsOf(context);
    if (format == RowFormat::Xlsx) {
        // output is used without a test, so a caller asking for a workbook must have made sure
        // there is a file name, as reportCommand does with requireWorkbookFile.
        spreadsheet::ReportSheetWriter sheet(*output, formats, true);
        reports::ListRowStream rows(formats, [&sheet](const reports::CallCells &call) { sheet.addCall(call); });
        runAndTell(context, request, rows);
        // A full sheet is reported only after the workbook is finished, so the error comes at the
        // end of the run and not at the first row that did not fit.
        const spreadsheet::WorkbookResult written = sheet.finish();
        if (written.sheetFull)
            throw CommandError{spreadsheet::sheetFullMessage(written)};
        return;
    }
    OutputStream out(output);
    // The writer hands its bytes to out through a reference, so out has to be declared first and
    // outlive it.
    RowWriter writer(format, reports::listColumnCaptions(true), listNumericColumns(), formats.locale,
                     [&out](QByteArrayView bytes) { out.write(bytes); });
    reports::ListRowStream rows(
        formats, [&writer](const reports::ListRowCells &cells) { writer.row(cells.data(), qsizetype(cells.size())); });
    const reports::ReportOutcome outcome = runAndTell(context, request, rows);
    // An empty call table writes nothing, but CSV and JSON stay readable.
    if (outcome.end != reports::ReportEnd::EmptyTable || format != RowFormat::Tsv)
        writer.finish();
    // Comes last, after finish() has passed on its closing bytes. An exception on the way skips
    // it.
    out.commit();
}

} // namespace

// report [criteria] [--view tree|list] [--format tsv|csv|json|xlsx]
// [--encoding utf-8|windows-1251] [--output FILE|-] -> the tree's text, or
// the list as TSV, CSV, JSON or a workbook
int reportCommand(CliContext &context, const QStringList &givenArgs)
{
    QStringList args = givenArgs;
    const QStringList subscribers = takeSubscribers(args);
    const QStringList groups = takeGroups(args);
    OptionSpec options = reportOptionSpec();
    options.values << QStringLiteral("--format") << QStringLiteral("--encoding");
    const Arguments a(args, options);
    if (!a.words().isEmpty())
        throw UsageError{
            QStringLiteral("report принимает только свои параметры (лишнее: '%1')").arg(a.words().first())};
    const std::optional<QString> output = outputFile(a);
    // Compares the plain text, so a wrong word counts as "not a list" here; readView refuses it
    // later in runReportFromOptions, before the report runs.
    const bool listView = a.value(QStringLiteral("--view")) == QStringLiteral("list");
    const std::optional<RowFormat> format = rowFormat(a, output);
    const bool workbook = format == RowFormat::Xlsx;
    // The format can come from --format or from the extension of --output, so the message blames
    // --format only when it was given.
    if (workbook && !listView)
        refuseValue(a.has(QStringLiteral("--format")) ? QStringLiteral("параметр --format")
                                                      : QStringLiteral("параметр --output"),
                    QStringLiteral("в книгу электронной таблицы записывается список: укажите --view list"));
    // Reached for TSV, CSV and JSON; the workbook was refused above with a message of its own.
    if (format && !listView)
        refuseValue(a.has(QStringLiteral("--format")) ? QStringLiteral("параметр --format")
                                                      : QStringLiteral("параметр --output"),
                    QStringLiteral("дерево записывается так, как его сохраняет \"Сохранить в файл...\"; строки "
                                   "бывают только у списка: укажите --view list"));
    // Checked before the run, so that a long report is not made for a target that cannot take it.
    if (workbook)
        requireWorkbookFile(output);
    // The saved file's code page by default; UTF-8 on a terminal, which
    // would show Windows-1251 bytes as garbage.
    const std::optional<reports::TreeEncoding> encoding =
        a.value(QStringLiteral("--encoding"), readEncoding, QStringLiteral("utf-8 или windows-1251"));
    // Only an explicit windows-1251 is refused for a list; utf-8 is what it gets anyway.
    if (listView && encoding == reports::TreeEncoding::Windows1251)
        refuseValue(QStringLiteral("параметр --encoding"),
                    QStringLiteral("список записывается в UTF-8; windows-1251 — только для дерева"));
    // The terminal is asked about only when no file is named. Output sent to a pipe or redirected
    // by the shell gets Windows-1251, like a file.
    const reports::TreeEncoding treeEncoding = encoding.value_or(
        !output && isatty(fileno(stdout)) == 1 ? reports::TreeEncoding::Utf8 : reports::TreeEncoding::Windows1251);

    // A detailed list is written as it is made, in little memory however
    // many calls it has.
    if (listView && a.has(QStringLiteral("--detail"))) {
        const reports::ReportRequest request =
            reportRequestFromOptions(context, a, subscribers, groups, a.has(QStringLiteral("--tree-order")));
        // Without --format and a telling extension the rows are written as TSV.
        writeDetailRows(context, request, format.value_or(RowFormat::Tsv), output);
        return kExitOk;
    }

    const CliReportRun run = runReportFromOptions(context, a, subscribers, groups);
    if (workbook) {
        // A workbook without --view list was refused above, so the list is the model that was
        // filled.
        const spreadsheet::WorkbookResult written = spreadsheet::writeReportWorkbook(*run.list, *output);
        if (written.sheetFull)
            throw CommandError{spreadsheet::sheetFullMessage(written)};
        return kExitOk;
    }

    QByteArray bytes;
    // An empty call table writes nothing, but CSV and JSON stay readable.
    if (run.outcome.end != reports::ReportEnd::EmptyTable || format == RowFormat::Csv || format == RowFormat::Json) {
        if (run.treeShown) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            reports::writeTreeText(*run.tree, buffer, treeEncoding);
        } else if (format == RowFormat::Csv) {
            bytes = csvText(listTable(*run.list));
        } else if (format == RowFormat::Json) {
            bytes = jsonText(listTable(*run.list));
        } else {
            // Plain TSV takes its cells straight from the model, without building the table that
            // CSV and JSON use. The pieces are gathered in bytes and written in one go below.
            RowWriter writer(RowFormat::Tsv, run.list->captions(), {}, run.list->formats().locale,
                             [&bytes](QByteArrayView piece) { bytes += piece; });
            for (int row = 0; row < run.list->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < reports::ListColumn::ColumnCount && run.list->hasCell(row, column);
                     ++column)
                    cells << run.list->text(row, column);
                writer.row(cells);
            }
            writer.finish();
        }
    }
    // Called with no bytes too, when an empty call table left nothing to write.
    writeBytes(output, bytes);
    return kExitOk;
}

} // namespace telvoro::cli
