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
// A cell's value as the table shows it.
QString cellText(const PivotCell &cell, PivotValue value);

// The table as a file: the header line, then every line in order. In the
// text formats a label that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or a line end) is written after a "'", and
// a tab or line end inside a TSV label becomes a space.
QByteArray pivotText(const PivotTable &table, PivotFormat format);

} // namespace telvoro::analysis
