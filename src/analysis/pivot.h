#pragma once

#include "base/subscriberline.h"
#include "reports/money.h"
#include "reports/reportrun.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace telvoro::analysis {

// What a pivot's rows and columns may be cut by.
enum class Dimension {
    Group,       // the subscriber's group, as its tree node is named
    Subscriber,  // the subscriber's line text
    Month,       // of the call date, as the report names it ("10.2003")
    Day,         // the call date
    Weekday,     // of the call date, Monday first
    Hour,        // of the call time, "09:00"
    CallType,    // the caption of the type's box
    Direction,   // the direction the table holds
    OtherNumber, // the other party's number
};

// What a pivot's cells show.
enum class PivotValue { Money, Time, Count };

// The command-line names ("group", "subscriber", "month", "day", "weekday",
// "hour", "type", "direction", "number"; "money", "time", "count") and the
// captions the table's header shows. None for a name that is not one.
std::optional<Dimension> dimensionNamed(const QString &name);
QString dimensionName(Dimension dimension);
QString dimensionCaption(Dimension dimension);
QStringList dimensionNames();
std::optional<PivotValue> pivotValueNamed(const QString &name);
QString pivotValueName(PivotValue value);

// What the calls of one cell add up to: each value is kept, exactly, so
// that any of them can be shown or sorted by.
struct PivotCell
{
    reports::Money money; // the calls' money and the fees that fall to the cell
    qint64 seconds = 0;
    qint64 count = 0;

    // Throws ReportError instead of overflowing.
    PivotCell &operator+=(const PivotCell &other);
    bool operator==(const PivotCell &) const = default;
};

// One value of a dimension: values are ordered by order, then by text (a
// month by its place in time, a weekday from Monday, a number by its text).
struct PivotKey
{
    qint64 order = 0;
    QString text;

    friend bool operator==(const PivotKey &, const PivotKey &) = default;
    friend std::strong_ordering operator<=>(const PivotKey &a, const PivotKey &b);
};

// How the calls are cut: one or two row dimensions (the first is the outer
// level), at most one column dimension (none: the total column alone).
struct PivotLayout
{
    QList<Dimension> rows;
    std::optional<Dimension> columns;
};

// The rows and columns a run found, in their keys' order. An inner row
// belongs to its outer row; with one row dimension each outer row is a row.
struct PivotGrid
{
    struct Row
    {
        PivotKey key;
        QList<PivotCell> cells; // one per column
        PivotCell total;
        QList<Row> inner; // with two row dimensions
    };

    PivotLayout layout;
    QList<PivotKey> columns; // empty without a column dimension
    QList<Row> rows;
    PivotCell total;
    reports::ReportEnd end = reports::ReportEnd::Finished;
};

// Runs the report of request (its criteria, subscriber lines, base) and cuts
// every call it counts by layout. The calls are exactly those the report
// counts, read through the same run; a fee ("Учитывать абонплату") falls to
// the cell of the last call of the group it is counted for, as the report's
// summary line shows it with that call's month. The subscriber lines should
// come in the tree's order: a subscriber's group is the nearest line above
// it without a box. Throws what runReport throws, and ReportError for sums
// too large to hold. A layout without rows, with more than two, or naming a
// dimension twice is a ReportError.
// What is wrong with a layout, in the words the pivot page shows: no rows,
// more than two, or a dimension named twice. None for a layout runPivot
// takes.
std::optional<QString> layoutFault(const PivotLayout &layout);

PivotGrid runPivot(const reports::ReportRequest &request, const PivotLayout &layout, reports::ReportControl &control);

// How a pivot's rows are put in order and cut short.
struct PivotOrder
{
    enum class By {
        Keys,   // the keys' order
        Total,  // the total column
        Column, // the column whose text is column
    };
    By by = By::Keys;
    QString column;
    bool descending = true; // by a column: largest first
    // The outer rows kept, first in the order; the rest are summed in one
    // row "Прочие". 0: every row. Without an order the total column decides.
    int top = 0;
};

// Whether the grid has a column of this text.
bool hasColumn(const PivotGrid &grid, const QString &text);

// One line of the arranged table.
struct PivotLine
{
    enum class Kind {
        Entry,    // an outer row, or an inner row under it
        Subtotal, // the sum of an outer row's inner rows, after them
        Others,   // "Прочие": the outer rows beyond the top ones
        Total,    // "Итого", last
    };
    Kind kind = Kind::Entry;
    // One per row dimension, as shown: an outer row's subtotal has "Итого"
    // in the inner place; "Прочие" and "Итого" lines leave it empty.
    QStringList labels;
    QList<PivotCell> cells;
    PivotCell total;
};

// The table to show: header and lines, subtotals, "Прочие" and the total.
struct PivotTable
{
    PivotLayout layout;
    PivotValue value = PivotValue::Money;
    QStringList header;  // the row dimensions' captions, the columns' texts, "Итого"
    QStringList columns; // the columns' texts
    QList<PivotLine> lines;
};

// The value of a cell the table shows and sorts by.
qint64 valueOf(const PivotCell &cell, PivotValue value);

// Arranges the grid: rows sorted (inner rows within their outer row, by the
// same column), the top outer rows kept and the rest in "Прочие", each
// outer row's subtotal after its inner rows, the total line last. Rows of
// equal value keep their keys' order. A column that is not in the grid is a
// ReportError.
PivotTable arrangePivot(const PivotGrid &grid, PivotValue value, const PivotOrder &order);

} // namespace telvoro::analysis
