#pragma once

#include "reports/numbertext.h"

#include <QList>
#include <QString>

#include <optional>

class QAbstractItemModel;

namespace telvoro::charts {

// What the chart counts: the items of `TypeChart`.
enum class ChartQuantity { Money = 0, Time = 1, Count = 2 };

// The mark styles of the `LabStyle` items 0 to 7, in item order.
enum class MarkStyle {
    Value = 0,
    Percent,
    Label,
    LabelPercent,
    LabelValue,
    PercentTotal,
    LabelPercentTotal,
    XValue,
};
constexpr int kMarkStyleCount = 8;
// `LabStyle`'s item captions, in item order.
QStringList markStyleCaptions();
std::optional<MarkStyle> markStyleFromIndex(int index);

// One point of a chart: its value, its label and its place in adding order.
struct ChartPoint
{
    double value = 0;
    QString label;
    int x = 0;

    bool operator==(const ChartPoint &) const = default;
};

// A report view holding more entries than this is not drawn.
constexpr int kChartEntryLimit = 100;
QString tooManyEntriesMessage(); // "Слишком много данных (<100)."
QString tooManyEntriesCaption(); // "Внимание!"

// What reading a report view back gave: the points taken before the walk
// ended, and why it ended early, if it did.
struct ChartWalk
{
    QList<ChartPoint> points;
    bool tooMany = false;         // the view is over the limit; no points
    std::optional<QString> error; // a text that does not read as a number
};

// Reads the report tree back, node texts in depth-first order: a header
// every fourth node, followed by its time, money and count lines. A call
// line ends the walk.
ChartWalk walkReportTree(const QAbstractItemModel &tree, ChartQuantity quantity, const reports::NumberLocale &locale);
// Reads the report list back: the row caption, and the cells of columns
// 6 to 9 (duration, money, count, month).
ChartWalk walkReportList(const QAbstractItemModel &list, ChartQuantity quantity, const reports::NumberLocale &locale);
// The whole reading of the charts page's draw: the limit first, then the walk of the view shown.
ChartWalk readReportView(const QAbstractItemModel &view, bool treeShown, ChartQuantity quantity,
                         const reports::NumberLocale &locale);

// The label a header or a list caption gives: the text before its first
// "(", less the last character of that.
QString entryLabel(const QString &caption);

// Mark and legend texts in the chart's formats, with the separators of
// the number texts of the report.
QString formatChartValue(double value, const reports::NumberLocale &locale);     // "#,##0.###"
QString formatChartPercent(double percent, const reports::NumberLocale &locale); // "##0.## %"
QString markText(MarkStyle style, const ChartPoint &point, double total, const reports::NumberLocale &locale);
QString legendText(const ChartPoint &point, const reports::NumberLocale &locale);
double seriesTotal(const QList<ChartPoint> &points);

// The points in slice order: by value, largest first; equal values keep
// their adding order.
QList<ChartPoint> pieOrder(QList<ChartPoint> points);

// Reads a number text of a report view as a floating-point number;
// blanks around it are allowed.
std::optional<double> readReportNumber(const QString &text, const reports::NumberLocale &locale);

} // namespace telvoro::charts
