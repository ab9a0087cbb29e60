/*
 * Turns a report shown as a tree or a list into chart points, and formats those points for marks
 * and legend. readReportView checks the number of entries first, then hands over to
 * walkReportTree, which cuts values out of node texts, or walkReportList, which reads them from
 * columns. Both stop at the first value that does not read, leaving the message in the walk's
 * error beside the points gathered so far. The text functions below work on finished points, with
 * seriesTotal supplying the total that markText needs.
 */
#include "charts/chartdata.h"

#include <QAbstractItemModel>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace telvoro::charts {

namespace {

// walkReportTree cuts values at fixed positions that depend on these lengths of 19, 18 and 19
// characters, so a reworded prefix needs its position changed as well. The positions count from
// the start of the node's text.
const QString kMoneyPrefix = QStringLiteral("Потраченные деньги:");
const QString kTimePrefix = QStringLiteral("Потраченное время:");
const QString kCountPrefix = QStringLiteral("Количество звонков:");
const QString kCallLineMark = QStringLiteral("мин.");

// List columns the walk reads.
constexpr int kDurationColumn = 6;
constexpr int kMoneyColumn = 7;
constexpr int kCountColumn = 8;
constexpr int kMonthColumn = 9;

QString notAFloat(const QString &text)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

QString notAnInteger(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

std::optional<qint64> readInteger(const QString &text)
{
    // Blanks are accepted in front only; an empty text or a unit left behind the digits fails.
    // Digits beyond the 64-bit range pass the form but fail the conversion below.
    static const QRegularExpression form(QStringLiteral("^ *[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString displayText(const QAbstractItemModel &model, const QModelIndex &index)
{
    return model.data(index, Qt::DisplayRole).toString();
}

// Depth-first walk over every node; `visit` returns false to stop.
template <typename Visit>
bool forEachNode(const QAbstractItemModel &model, const QModelIndex &parent, Visit &visit)
{
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex node = model.index(row, 0, parent);
        // A parent is visited before its children, an order walkReportTree's node count relies on.
        // A false from a deeper level is passed up, so it ends the whole walk.
        if (!visit(node) || !forEachNode(model, node, visit))
            return false;
    }
    return true;
}

// Nodes of all levels, counted up to `stopAt`.
int countNodes(const QAbstractItemModel &model, int stopAt)
{
    int count = 0;
    auto visit = [&](const QModelIndex &) { return ++count < stopAt; };
    forEachNode(model, QModelIndex(), visit);
    return count;
}

// "Количество звонков: 15" and the like: the text from 1-based position
// `from` up to the character before the space in front of `unit`.
// A text without `unit` gives an empty copy.
QString valueBefore(const QString &text, int from, const QString &unit)
{
    const qsizetype unitAt = text.indexOf(unit);
    // For "Потраченные деньги: 12,50 грн" and from 20, the unit stands at index 26, so 6
    // characters from index 19 are copied: " 12,50", with its leading space. The lower bound of 0
    // matters because a negative length would make mid() copy the whole rest.
    return text.mid(from - 1, qMax<qsizetype>(0, unitAt - 1 - (from - 1)));
}

// Rounds half away from zero to `decimals` places and writes the digits
// with the report's separators: group separators when `grouped`, at least
// one integer digit, no trailing zeros after the decimal separator.
QString formatPattern(double value, int decimals, bool grouped, const reports::NumberLocale &locale)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const double scale = std::pow(10.0, decimals);
    // The sign is left off until the end, so that the grouping below counts digits only.
    const double rounded = std::round(std::abs(value) * scale) / scale;
    QString digits = QString::number(rounded, 'f', decimals);
    // The callers ask for 2 or 3 decimals, so there is a point to split at.
    const qsizetype point = digits.indexOf(u'.');
    QString integer = digits.left(point);
    QString fraction = digits.mid(point + 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);

    QString withGroups;
    for (qsizetype i = 0; i < integer.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: in "1234567"
        // before the 2 and before the 5.
        if (grouped && i > 0 && (integer.size() - i) % 3 == 0)
            withGroups += locale.thousandsSeparator;
        withGroups += integer.at(i);
    }
    QString text = withGroups;
    if (!fraction.isEmpty())
        text += locale.decimalSeparator + fraction;
    // The rounded value decides: -0.0004 to three places is written "0", not "-0".
    if (value < 0 && rounded != 0)
        text.prepend(u'-');
    return text;
}

} // namespace

QStringList markStyleCaptions()
{
    // The captions run in the order of the cases in markText. markStyleFromIndex casts a plain
    // position to a style, so a position in this list fits only while the enum keeps the same
    // order.
    return {QStringLiteral("значение"),       QStringLiteral("процент"),
            QStringLiteral("описание"),       QStringLiteral("опис.и процент"),
            QStringLiteral("опис.и значен."), QStringLiteral("процент и всего"),
            QStringLiteral("все вместе"),     QStringLiteral("№")};
}

std::optional<MarkStyle> markStyleFromIndex(int index)
{
    if (index < 0 || index >= kMarkStyleCount)
        return std::nullopt;
    return static_cast<MarkStyle>(index);
}

QString tooManyEntriesMessage()
{
    return QStringLiteral("Слишком много данных (<100).");
}

QString tooManyEntriesCaption()
{
    return QStringLiteral("Внимание!");
}

std::optional<double> readReportNumber(const QString &text, const reports::NumberLocale &locale)
{
    return reports::readNumberText(QStringView(text).trimmed(), locale);
}

QString entryLabel(const QString &caption)
{
    const qsizetype paren = caption.indexOf(u'(');
    // The character before the parenthesis is dropped with it: "Июнь (5)" gives "Июнь". No
    // parenthesis, or nothing left in front of that character, gives an empty label.
    if (paren < 2)
        return QString();
    return caption.left(paren - 1);
}

ChartWalk walkReportTree(const QAbstractItemModel &tree, ChartQuantity quantity, const reports::NumberLocale &locale)
{
    ChartWalk walk;
    QString label;
    int index = 0;
    auto visit = [&](const QModelIndex &node) {
        const QString text = displayText(tree, node);
        const int at = index++;
        // The first call line ends the walk without an error, and the points found before it stay.
        if (text.contains(kCallLineMark))
            return false;
        // Nodes are counted over all levels, and numbers 0, 4, 8 and so on set the label for the
        // points that follow. This expects each heading to have exactly three nodes between it and
        // the next.
        if (at % 4 == 0)
            label = entryLabel(text);

        std::optional<double> value;
        switch (quantity) {
        case ChartQuantity::Money:
            if (text.contains(kMoneyPrefix)) {
                const QString copy = valueBefore(text, 20, QStringLiteral("грн"));
                value = readReportNumber(copy, locale);
                if (!value) {
                    walk.error = notAFloat(copy);
                    return false;
                }
            }
            break;
        case ChartQuantity::Time:
            if (text.contains(kTimePrefix)) {
                const QString copy = valueBefore(text, 19, QStringLiteral("сек"));
                const std::optional<qint64> seconds = readInteger(copy);
                if (!seconds) {
                    walk.error = notAnInteger(copy);
                    return false;
                }
                // Time is charted in hours: 5400 seconds become 1.5.
                value = double(*seconds) / 3600.0;
            }
            break;
        case ChartQuantity::Count:
            if (text.contains(kCountPrefix)) {
                const QString copy = text.mid(20);
                const std::optional<qint64> count = readInteger(copy);
                if (!count) {
                    walk.error = notAnInteger(copy);
                    return false;
                }
                value = double(*count);
            }
            break;
        }
        // Nodes without the wanted prefix add no point, so the last member numbers the points from
        // 0, not the nodes.
        if (value)
            walk.points.append({*value, label, int(walk.points.size())});
        return true;
    };
    forEachNode(tree, QModelIndex(), visit);
    return walk;
}

ChartWalk walkReportList(const QAbstractItemModel &list, ChartQuantity quantity, const reports::NumberLocale &locale)
{
    ChartWalk walk;
    const int column = quantity == ChartQuantity::Money  ? kMoneyColumn
                       : quantity == ChartQuantity::Time ? kDurationColumn
                                                         : kCountColumn;
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QVariant month = list.data(list.index(row, kMonthColumn), Qt::DisplayRole);
        const QVariant cell = list.data(list.index(row, column), Qt::DisplayRole);
        // A row of a stopped report holds its caption only.
        if (!month.isValid() || !cell.isValid()) {
            // The message counts columns from 0 after the caption, one less than the model does.
            // The month is tested first: without it the number is 8, and with only the money
            // missing it is 6.
            walk.error =
                QStringLiteral("List index out of bounds (%1)").arg(month.isValid() ? column - 1 : kMonthColumn - 1);
            break;
        }
        const QString caption = displayText(list, list.index(row, 0));
        const QString label = entryLabel(caption) + u' ' + month.toString();
        const std::optional<double> value = readReportNumber(cell.toString(), locale);
        if (!value) {
            walk.error = notAFloat(cell.toString());
            break;
        }
        walk.points.append({*value, label, int(walk.points.size())});
    }
    return walk;
}

ChartWalk readReportView(const QAbstractItemModel &view, bool treeShown, ChartQuantity quantity,
                         const reports::NumberLocale &locale)
{
    // Counting a tree stops at one over the limit, which is enough to refuse it without walking
    // the rest.
    const int entries = treeShown ? countNodes(view, kChartEntryLimit + 1) : view.rowCount();
    if (entries > kChartEntryLimit) {
        ChartWalk walk;
        walk.tooMany = true;
        return walk;
    }
    return treeShown ? walkReportTree(view, quantity, locale) : walkReportList(view, quantity, locale);
}

QString formatChartValue(double value, const reports::NumberLocale &locale)
{
    return formatPattern(value, 3, true, locale);
}

QString formatChartPercent(double percent, const reports::NumberLocale &locale)
{
    return formatPattern(percent, 2, false, locale) + QStringLiteral(" %");
}

double seriesTotal(const QList<ChartPoint> &points)
{
    double total = 0;
    for (const ChartPoint &p : points)
        total += p.value;
    return total;
}

QString markText(MarkStyle style, const ChartPoint &point, double total, const reports::NumberLocale &locale)
{
    // A total of zero gives 0 percent instead of a division by zero. A value of 25 in a total of
    // 200 gives 12.5.
    const double percent = total != 0 ? point.value * 100.0 / total : 0.0;
    const QString percentText = formatChartPercent(percent, locale);
    // Filling both places in one call keeps the percent sign in the first text from being taken
    // for a place marker.
    const QString ofTotal = QStringLiteral("%1 of %2").arg(percentText, formatChartValue(total, locale));
    switch (style) {
    case MarkStyle::Value:
        return formatChartValue(point.value, locale);
    case MarkStyle::Percent:
        return percentText;
    case MarkStyle::Label:
        return point.label;
    case MarkStyle::LabelPercent:
        return point.label + u' ' + percentText;
    case MarkStyle::LabelValue:
        return point.label + u' ' + formatChartValue(point.value, locale);
    case MarkStyle::PercentTotal:
        return ofTotal;
    case MarkStyle::LabelPercentTotal:
        return point.label + u' ' + ofTotal;
    case MarkStyle::XValue:
        return formatChartValue(point.x, locale);
    }
    return QString();
}

QString legendText(const ChartPoint &point, const reports::NumberLocale &locale)
{
    return formatChartValue(point.value, locale) + u' ' + point.label;
}

QList<ChartPoint> pieOrder(QList<ChartPoint> points)
{
    // Largest first; equal values keep their report order, so 5, 9, 5 becomes 9, the first 5, the
    // second 5. Each point keeps its original x.
    std::stable_sort(points.begin(), points.end(),
                     [](const ChartPoint &a, const ChartPoint &b) { return a.value > b.value; });
    return points;
}

} // namespace telvoro::charts
