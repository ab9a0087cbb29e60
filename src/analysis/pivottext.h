#pragma once

#include "analysis/pivot.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace telvoro::analysis {

// The files a pivot is written to.
enum class PivotFormat {
    Tsv,  // tab-separated UTF-8 lines
    Csv,  // comma-separated, quoted where a field needs it (RFC 4180)
    Json, // one object: header, and the lines with their kind
};

// "tsv", "csv", "json"; none for anything else.
std::optional<PivotFormat> pivotFormatNamed(const QString &name);

// Money with every digit it has, never rounded: at least the kopecks, the
// ten-thousandths where there are any, "." between ("12.30", "-0.0005").
QString moneyText(reports::Money money);
// Seconds as hours and minutes, "h:mm", rounded to the nearest minute.
QString durationText(qint64 seconds);
// A cell's value as the table's files write it.
QString cellText(const PivotCell &cell, PivotValue value);
// A cell's value as a window shows it: money to the kopeck, halves away
// from zero ("12.31" for 12.3050), time and counts as cellText.
QString shownCellText(const PivotCell &cell, PivotValue value);

// The table as a file: the header line, then every line in order. In the
// text formats a label that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or a line end) is written after a "'", and
// a tab or line end inside a TSV label becomes a space.
QByteArray pivotText(const PivotTable &table, PivotFormat format);

// A part of the table as tab-separated UTF-8 lines, its fields written as
// pivotText writes them: the given lines (-1 stands for the header) and of
// each the given fields (the labels first, then the columns, then the
// total), both in the order given. A place beyond the table is left out.
QByteArray pivotTsvPart(const PivotTable &table, const QList<int> &lines, const QList<int> &fields);

// The table as a page of HTML for printing: the title over it, the cells
// as shownCellText writes them, subtotal and total lines in bold.
QString pivotHtml(const PivotTable &table, const QString &title);

// One point of a chart of a column: an outer row (its subtotal where there
// are inner rows) or "Прочие", with the column's value in hryvnia, hours
// or calls.
struct PivotPoint
{
    QString label;
    double value = 0;
    bool operator==(const PivotPoint &) const = default;
};
// The points of field (as pivotTsvPart counts fields; a label field gives
// none), in the table's order; the total line is no point.
QList<PivotPoint> pivotColumnPoints(const PivotTable &table, int field);

} // namespace telvoro::analysis
