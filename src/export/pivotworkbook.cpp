/*
 * Writes a pivot table as one worksheet: a header row, then a row per line, with label columns on
 * the left, value columns next and the row total last. Sums go in as live formulas together with
 * the result already computed, so the figures show at once and still follow a filter or an edit.
 * The order is fixed by how rows are written: size check, formats, filter and frozen panes come
 * first, then the rows from top to bottom, then the column widths and the commit.
 */
#include "export/pivotworkbook.h"

#include "export/workbook.h"
#include "export/workbookfile.h"

#include <QDir>

#include <algorithm>
#include <vector>

namespace telvoro::spreadsheet {

namespace {

constexpr lxw_color_t kHeaderFill = 0xDCE6F1;
// A spreadsheet holds a duration as a fraction of a day.
constexpr double kSecondsPerDay = 86400.0;

// "A", "Z", "AA": the letters of a column counted from 0.
QString columnLetters(qsizetype column)
{
    // There is no letter for zero, hence the n - 1 in each step. Column 25 has n = 26 and gives Z,
    // then n becomes 0. Column 26 has n = 27 and gives A, then n becomes 1 and gives another A:
    // AA.
    QString letters;
    for (qsizetype n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

// "C2:C7" of rows and columns counted from 0.
QString rangeText(qsizetype firstRow, qsizetype firstColumn, qsizetype lastRow, qsizetype lastColumn)
{
    return columnLetters(firstColumn) + QString::number(firstRow + 1) + u':' + columnLetters(lastColumn) +
           QString::number(lastRow + 1);
}

QString sheetNumberFormat(analysis::PivotValue value)
{
    // The brackets in [h] keep hours from starting over at 24, so thirty hours show as 30:00 and
    // not 6:00. Money shows two decimals and up to two more when they are not zero.
    switch (value) {
    case analysis::PivotValue::Money:
        return QStringLiteral("0.00##");
    case analysis::PivotValue::Time:
        return QStringLiteral("[h]:mm");
    case analysis::PivotValue::Count:
        return QStringLiteral("0");
    }
    return {};
}

// The value a cell shows as the sheet's number: the exact sum turned into
// the nearest double once, so that 0.1 + 0.2 is written as 0.3.
double sheetNumber(const analysis::PivotCell &cell, analysis::PivotValue value)
{
    // For Time, 5400 seconds become 0.0625 of a day, which the sheet shows as 1:30.
    switch (value) {
    case analysis::PivotValue::Money:
        return double(cell.money.units()) / double(reports::Money::kUnitsPerHryvnia);
    case analysis::PivotValue::Time:
        return double(cell.seconds) / kSecondsPerDay;
    case analysis::PivotValue::Count:
        return double(cell.count);
    }
    return 0;
}

} // namespace

void writePivotWorkbook(const analysis::PivotTable &table, const QString &path)
{
    // totalColumn is an index, so the sheet has one column more: 2 label and 3 value columns put
    // the total at index 5 of 6 columns. sheetRows counts the header too. Both are checked before
    // the WorkbookFile is made.
    const qsizetype labelColumns = table.layout.rows.size();
    const qsizetype valueColumns = table.columns.size();
    const qsizetype totalColumn = labelColumns + valueColumns;
    const qsizetype sheetRows = table.lines.size() + 1;
    if (sheetRows > LXW_ROW_MAX || totalColumn + 1 > LXW_COL_MAX)
        throw WorkbookError(
            WorkbookFile::cannotWrite(path, QStringLiteral("сводная таблица (%1 строк, %2 столбцов) не помещается "
                                                           "на лист, вмещающий %3 строк и %4 столбцов")
                                                .arg(sheetRows)
                                                .arg(totalColumn + 1)
                                                .arg(LXW_ROW_MAX)
                                                .arg(LXW_COL_MAX)));

    WorkbookFile file(path);
    lxw_workbook *workbook = file.workbook();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Сводка");

    lxw_format *header = workbook_add_format(workbook);
    format_set_bold(header);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, kHeaderFill);
    format_set_bottom(header, LXW_BORDER_THIN);
    lxw_format *boldLabel = workbook_add_format(workbook);
    format_set_bold(boldLabel);
    const QByteArray numberFormat = sheetNumberFormat(table.value).toLatin1();
    lxw_format *number = workbook_add_format(workbook);
    format_set_num_format(number, numberFormat.constData());
    lxw_format *boldNumber = workbook_add_format(workbook);
    format_set_num_format(boldNumber, numberFormat.constData());
    format_set_bold(boldNumber);

    // Sheet rows and columns count from 0, far below the limits checked
    // above, which libxlsxwriter counts unsigned.
    std::vector<qsizetype> widest(std::size_t(totalColumn + 1), 0);
    // Remembers the longest text of each column for the widths set at the end. Numbers and
    // formulas are not measured.
    auto writeText = [&](qsizetype row, qsizetype column, const QString &text, lxw_format *format) {
        qsizetype &width = widest[std::size_t(column)];
        width = std::max(width, text.size());
        const QByteArray utf8 = text.toUtf8();
        file.check(worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), format));
    };
    auto writeNumber = [&](qsizetype row, qsizetype column, const analysis::PivotCell &cell, lxw_format *format) {
        file.check(
            worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), sheetNumber(cell, table.value), format));
    };
    // libxlsxwriter does not calculate formulas, so the known result is stored with each one for
    // programs that show a file without recalculating it.
    auto writeFormula = [&](qsizetype row, qsizetype column, const QString &formula, const analysis::PivotCell &cell,
                            lxw_format *format) {
        const QByteArray text = formula.toLatin1();
        file.check(worksheet_write_formula_num(sheet, lxw_row_t(row), lxw_col_t(column), text.constData(), format,
                                               sheetNumber(cell, table.value)));
    };

    // Set before the first row: rows written go out and cannot be reached again.
    const qsizetype lastFiltered = !table.lines.isEmpty() && table.lines.last().kind == analysis::PivotLine::Kind::Total
                                       ? table.lines.size() - 1
                                       : table.lines.size();
    // The range starts at the header and stops short of a closing total line, so that filtering
    // does not hide it. With 10 lines of which the last is the total, the lines fill rows 1 to 10
    // and the filter ends at row 9.
    file.check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(lastFiltered), lxw_col_t(totalColumn)));
    worksheet_freeze_panes(sheet, 1, lxw_col_t(labelColumns));

    // The second bound keeps a header longer than the table from running past the end of widest.
    for (qsizetype column = 0; column < table.header.size() && column <= totalColumn; ++column)
        writeText(0, column, table.header.at(column), header);

    // The first sheet row of the inner rows the next subtotal sums.
    qsizetype blockStart = 1;
    // With entries in rows 1 and 2, a subtotal in 3, an entry in 4, a subtotal in 5 and the total
    // in 6, the first subtotal sums rows 1 to 2, the second row 4, and the total rows 1 to 5.
    // SUBTOTAL skips cells that are themselves SUBTOTAL, so nothing is counted twice, and its
    // function 9 sums only the rows a filter leaves.
    for (qsizetype i = 0; i < table.lines.size(); ++i) {
        const analysis::PivotLine &line = table.lines.at(i);
        const qsizetype row = i + 1;
        const bool summed =
            line.kind == analysis::PivotLine::Kind::Subtotal || line.kind == analysis::PivotLine::Kind::Total;
        const bool bold = line.kind != analysis::PivotLine::Kind::Entry;
        for (qsizetype column = 0; column < labelColumns; ++column) {
            // A line may have fewer labels than there are label columns; the missing ones read as
            // empty and their cells stay unwritten.
            const QString label = line.labels.value(column);
            if (!label.isEmpty())
                writeText(row, column, label, bold ? boldLabel : nullptr);
        }
        lxw_format *format = bold ? boldNumber : number;
        // What a subtotal or the total line sums down its column.
        const qsizetype firstSummed = line.kind == analysis::PivotLine::Kind::Total ? 1 : blockStart;
        auto columnSum = [&](qsizetype column) {
            return QStringLiteral("=SUBTOTAL(9,%1)").arg(rangeText(firstSummed, column, row - 1, column));
        };
        for (qsizetype c = 0; c < valueColumns; ++c) {
            const analysis::PivotCell cell = line.cells.value(c);
            // With no row above to sum, the range would run backwards and take in the formula's
            // own cell, a circular reference, so the plain number is written instead.
            if (summed && row > firstSummed)
                writeFormula(row, labelColumns + c, columnSum(labelColumns + c), cell, format);
            else
                writeNumber(row, labelColumns + c, cell, format);
        }
        // The total normally sums across its own row: with 1 label and 3 value columns, sheet row
        // 2 gets =SUM(B2:D2) in column E. Without value columns the total column holds the only
        // figures, so it is summed downwards as they would be.
        if (valueColumns > 0)
            writeFormula(row, totalColumn,
                         QStringLiteral("=SUM(%1)").arg(rangeText(row, labelColumns, row, totalColumn - 1)), line.total,
                         format);
        else if (summed && row > firstSummed)
            writeFormula(row, totalColumn, columnSum(totalColumn), line.total, format);
        else
            writeNumber(row, totalColumn, line.total, format);
        // Any line other than an entry closes the block, so the next subtotal starts below it.
        if (line.kind != analysis::PivotLine::Kind::Entry)
            blockStart = row + 1;
    }

    for (qsizetype column = 0; column <= totalColumn; ++column) {
        // Room for the filter's button beside the header's text.
        const double width = column < labelColumns ? double(widest[std::size_t(column)]) + 2
                                                   : std::max(double(widest[std::size_t(column)]) + 4, 12.0);
        // Figures were not measured, so their columns get at least 12 characters; a 5-letter
        // header gives 9 and is raised to 12. The cap of 60 keeps one long label from filling the
        // screen.
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), std::min(width, 60.0), nullptr);
    }
    file.commit();
}

} // namespace telvoro::spreadsheet
