/*
 * Counts calls into a pivot table and writes it as text or a workbook. The command reuses the
 * report's criteria options, takes out those that only shape a view, and adds its own. The layout,
 * value, order and format are read before the report runs; runPivot then fills a grid, and
 * arrangePivot makes from it the table that is written.
 */
#include "analysis/pivot.h"
#include "analysis/pivottext.h"
#include "cli/cli.h"
#include "cli/reportoptions.h"
#include "cli/rowoutput.h"
#include "export/pivotworkbook.h"

#include <limits>

namespace telvoro::cli {

namespace {

const QString kRows = QStringLiteral("--rows");
const QString kColumns = QStringLiteral("--columns");
const QString kSort = QStringLiteral("--sort");

QString dimensionChoice()
{
    return QStringLiteral("одно из: ") + analysis::dimensionNames().join(QStringLiteral(", "));
}

// Throws by itself instead of returning none for Arguments to refuse, because --rows can hold two
// names and the message should quote only the wrong one.
analysis::Dimension readDimension(const QString &option, const QString &text)
{
    const std::optional<analysis::Dimension> dimension = analysis::dimensionNamed(text);
    if (!dimension)
        refuseValue(QStringLiteral("параметр ") + option,
                    QStringLiteral("'%1' — не измерение (%2)").arg(text, dimensionChoice()));
    return *dimension;
}

// The layout returned has one or two different row dimensions and at most one column dimension,
// which is not among the rows.
analysis::PivotLayout readLayout(const Arguments &a)
{
    const std::optional<QString> rows = a.value(kRows);
    if (!rows)
        throw UsageError{
            QStringLiteral("для pivot нужен %1 (%2 или два из них через запятую)").arg(kRows, dimensionChoice())};
    analysis::PivotLayout layout;
    // The split keeps empty parts, so a trailing comma has an empty name looked up as a dimension
    // too.
    for (const QString &name : rows->split(u','))
        layout.rows << readDimension(kRows, name);
    if (layout.rows.size() > 2)
        refuseValue(QStringLiteral("параметр ") + kRows, QStringLiteral("в '%1' больше двух измерений").arg(*rows));
    if (layout.rows.size() == 2 && layout.rows.at(0) == layout.rows.at(1))
        refuseValue(QStringLiteral("параметр ") + kRows,
                    QStringLiteral("в '%1' одно измерение названо дважды").arg(*rows));
    // Leaving --columns out and giving "none" mean the same: layout.columns stays unset.
    if (const std::optional<QString> columns = a.value(kColumns); columns && *columns != QLatin1String("none")) {
        layout.columns = readDimension(kColumns, *columns);
        if (layout.rows.contains(*layout.columns))
            refuseValue(QStringLiteral("параметр ") + kColumns,
                        QStringLiteral("'%1' уже стоит в измерениях строк").arg(*columns));
    }
    return layout;
}

// 0 is refused because pivotCommand uses it for an absent --top. The sign test is needed since
// toInt would take "+5" as 5.
std::optional<int> readTop(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && !text.startsWith(u'+') && value >= 1 ? std::optional<int>(value) : std::nullopt;
}

analysis::PivotFormat pivotFormat(RowFormat format)
{
    switch (format) {
    case RowFormat::Csv:
        return analysis::PivotFormat::Csv;
    case RowFormat::Json:
        return analysis::PivotFormat::Json;
    // pivotCommand writes a workbook and returns before it calls this, so the Xlsx case only
    // completes the switch.
    case RowFormat::Tsv:
    case RowFormat::Xlsx:
        break;
    }
    return analysis::PivotFormat::Tsv;
}

} // namespace

// pivot --rows D[,D] [--columns D|none] [--value money|time|count]
// [report criteria] [--sort total|COLUMN [--ascending]] [--top N]
// [--format tsv|csv|json|xlsx] [--output FILE|-] -> the pivot table, as text
// or a workbook
int pivotCommand(CliContext &context, const QStringList &givenArgs)
{
    // Both repeatable options must be out of the list before Arguments reads it, as Arguments
    // refuses a value option given twice.
    QStringList args = givenArgs;
    const QStringList subscribers = takeSubscribers(args);
    const QStringList groups = takeGroups(args);
    // The report's criteria; the pivot shows neither of its views and reads
    // every call it counts.
    OptionSpec options = reportOptionSpec();
    for (const QString &unused :
         {QStringLiteral("--view"), QStringLiteral("--detail"), QStringLiteral("--tree-order")}) {
        // An option removed from the spec becomes unknown, so "pivot --detail" is a usage error
        // and not silently ignored.
        options.values.removeAll(unused);
        options.flags.removeAll(unused);
    }
    for (const QString &option : {kRows, kColumns, QStringLiteral("--value"), kSort, QStringLiteral("--top"),
                                  QStringLiteral("--format"), QStringLiteral("--output")}) {
        // The report's spec already names --output; the test keeps it from being listed twice.
        if (!options.values.contains(option))
            options.values << option;
    }
    if (!options.flags.contains(QStringLiteral("--ascending")))
        options.flags << QStringLiteral("--ascending");
    const Arguments a(args, options);
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("pivot принимает только свои параметры (лишнее: '%1')").arg(a.words().first())};

    const analysis::PivotLayout layout = readLayout(a);
    const analysis::PivotValue value =
        a.value(QStringLiteral("--value"), analysis::pivotValueNamed, QStringLiteral("'money', 'time' или 'count'"))
            .value_or(analysis::PivotValue::Money);
    analysis::PivotOrder order;
    order.top = a.value(QStringLiteral("--top"), readTop, QStringLiteral("положительное число строк")).value_or(0);
    if (const std::optional<QString> sort = a.value(kSort)) {
        if (sort->isEmpty())
            refuseValue(QStringLiteral("параметр ") + kSort, QStringLiteral("укажите 'total' или текст столбца"));
        // "total" orders by the totals. Other text is taken as a column's caption, which can be
        // checked only once the grid exists.
        order.by = *sort == QLatin1String("total") ? analysis::PivotOrder::By::Total : analysis::PivotOrder::By::Column;
        order.column = *sort;
    } else if (a.has(QStringLiteral("--ascending"))) {
        refuseValue(QStringLiteral("параметр --ascending"),
                    QStringLiteral("он меняет порядок, заданный --sort; укажите --sort"));
    }
    // The largest values come first unless --ascending is given, also when there is no --sort.
    order.descending = !a.has(QStringLiteral("--ascending"));
    // The form --format names, else the extension of --output.
    const std::optional<QString> output = outputFile(a);
    const RowFormat format = rowFormat(a, output).value_or(RowFormat::Tsv);
    // Done before the report runs, so that an unusable workbook target is refused without the
    // wait.
    if (format == RowFormat::Xlsx)
        requireWorkbookFile(output);

    // The tree's order, so that each subscriber's group is known.
    const reports::ReportRequest request = reportRequestFromOptions(context, a, subscribers, groups, true);
    reports::ReportControl control;
    const analysis::PivotGrid grid = analysis::runPivot(request, layout, control);
    // The columns come from the calls counted, so a wrong --sort is found only here. Nothing has
    // been written yet.
    if (order.by == analysis::PivotOrder::By::Column && !analysis::hasColumn(grid, order.column))
        refuseValue(
            QStringLiteral("параметр ") + kSort,
            QStringLiteral("в сводной таблице нет столбца '%1' (укажите 'total' или текст столбца)").arg(order.column));
    const analysis::PivotTable table = analysis::arrangePivot(grid, value, order);
    // A run that ended early still has its table written and exits with 0; only this line on the
    // error stream tells of it, with --quiet too.
    if (grid.end != reports::ReportEnd::Finished)
        context.err << reports::reportStatusText(grid.end) << '\n';
    if (format == RowFormat::Xlsx) {
        spreadsheet::writePivotWorkbook(table, *output);
        return kExitOk;
    }
    writeCommandOutput(output, analysis::pivotText(table, pivotFormat(format)));
    return kExitOk;
}

} // namespace telvoro::cli
