/*
 * Draws a report as a pie or bar chart into an image file and prints the charted points as label
 * and value pairs. The command's own options are checked first, then runReportFromOptions fills
 * the tree or the list, readReportView turns the shown one into points, and writeChartFile draws
 * them. The points are printed only after the file is written.
 */
#include "cli/cli.h"
#include "cli/reportoptions.h"

#include "charts/chartdata.h"
#include "charts/drawing/chartfile.h"

#include <QApplication>

namespace telvoro::cli {

using namespace charts;

namespace {

// The result is the request's bars flag, so "pie" gives a present value of false. Callers must
// test the optional itself first, and then what it holds.
std::optional<bool> readKind(const QString &text)
{
    if (text == QLatin1String("pie"))
        return false;
    if (text == QLatin1String("bar"))
        return true;
    return std::nullopt;
}

std::optional<ChartQuantity> readQuantity(const QString &text)
{
    if (text == QLatin1String("money"))
        return ChartQuantity::Money;
    if (text == QLatin1String("time"))
        return ChartQuantity::Time;
    if (text == QLatin1String("count"))
        return ChartQuantity::Count;
    return std::nullopt;
}

std::optional<MarkStyle> readMarks(const QString &text)
{
    bool ok = false;
    const int index = text.toInt(&ok);
    // The size test refuses what toInt would let through, such as "+5", " 5" or "07". An 8 or 9
    // still passes it, and markStyleFromIndex decides.
    return ok && text.size() == 1 ? markStyleFromIndex(index) : std::nullopt;
}

} // namespace

// The chart draws offscreen: a widget application on the offscreen platform,
// whatever display there is.
std::unique_ptr<QCoreApplication> chartApplication(int &argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. It replaces a value the environment already had.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

// chart [report options] [--view tree|list] --kind pie|bar --by money|time|count
//       [--marks 0-7] --output FILE.png|FILE.pdf|FILE.svg
int chartCommand(CliContext &context, const QStringList &givenArgs)
{
    QStringList args = givenArgs;
    // Only --subscriber is taken out here. A --group stays in args and Arguments refuses it, as
    // the spec does not name it.
    const QStringList subscribers = takeSubscribers(args);
    OptionSpec options = reportOptionSpec();
    options.values << QStringLiteral("--kind") << QStringLiteral("--by") << QStringLiteral("--marks");
    const Arguments a(args, options);
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("chart принимает только свои параметры (лишнее: '%1')").arg(a.words().first())};

    const auto bars = a.value(QStringLiteral("--kind"), readKind, QStringLiteral("'pie' или 'bar'"));
    const auto quantity = a.value(QStringLiteral("--by"), readQuantity, QStringLiteral("'money', 'time' или 'count'"));
    const auto marks = a.value(QStringLiteral("--marks"), readMarks, QStringLiteral("вид меток от 0 до 7"));
    const std::optional<QString> output = a.value(QStringLiteral("--output"));
    if (!bars)
        throw UsageError{QStringLiteral("для chart нужен --kind pie или --kind bar")};
    if (!quantity)
        throw UsageError{QStringLiteral("для chart нужен --by money, time или count")};
    if (!output || output->isEmpty())
        throw UsageError{QStringLiteral("для chart нужен --output ФАЙЛ.png, ФАЙЛ.pdf или ФАЙЛ.svg")};
    if (!isChartFileName(*output))
        refuseValue(QStringLiteral("параметр --output"),
                    QStringLiteral("'%1' не оканчивается на .png, .pdf или .svg").arg(*output));

    const CliReportRun run = runReportFromOptions(context, a, subscribers);
    // Only the view chosen by --view was filled by the run, so that is the one read. A walk with
    // too many entries stops here, before a file is written.
    const ChartWalk walk = readReportView(run.shownView(), run.treeShown, *quantity, run.formats.locale);
    if (walk.tooMany)
        throw CommandError{tooManyEntriesMessage()};

    ChartFileRequest request;
    request.points = walk.points;
    request.bars = *bars;
    request.marks = marks.value_or(MarkStyle::LabelPercent);
    request.locale = run.formats.locale;
    writeChartFile(request, *output);

    for (const ChartPoint &point : walk.points)
        context.out << point.label << '\t' << formatChartValue(point.value, run.formats.locale) << '\n';
    // A value that does not read ends the chart; the points before it are
    // drawn, as the page keeps them.
    if (walk.error)
        throw CommandError{*walk.error};
    return kExitOk;
}

} // namespace telvoro::cli
