#pragma once

#include "analysis/pivot.h"

#include <QString>

namespace telvoro::spreadsheet {

// Writes the arranged pivot into a new workbook at `path`, one sheet
// "Сводка": the header in row 1 (the row dimensions' captions, the columns'
// texts, "Итого"), then every line in the table's order.
//
// Every value is a number a spreadsheet can add: money in hryvnia shown with
// its kopecks and the ten-thousandths where there are any ("0.00##"), time
// as a part of a day shown in hours and minutes ("[h]:mm"), a number of
// calls as a whole number. Each line's total and every subtotal and total
// line are formulas the spreadsheet recalculates, their values written with
// them as the pivot summed them, exactly (money is turned into a number once,
// never added as doubles): the total column sums its line
// (=SUM(C2:F2)); a subtotal sums its inner rows and the total line every
// row above it, both with SUBTOTAL(9, ...), which leaves the subtotals
// inside its range out and, once the autofilter hides rows, sums the rows
// shown. "Прочие" holds numbers: the rows it sums are not on the sheet.
//
// The header row and the row labels stay in view when scrolling, and the
// header row carries an autofilter over every line but the total line.
// Labels are text, whatever they look like.
//
// Throws WorkbookError, naming the file, when the table does not fit a
// sheet or the file cannot be written; an existing file at `path` is then
// left as it was.
void writePivotWorkbook(const analysis::PivotTable &table, const QString &path);

} // namespace telvoro::spreadsheet
