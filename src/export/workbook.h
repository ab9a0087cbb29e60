#pragma once

#include "base/error.h"
#include "reports/calltexts.h"
#include "reports/liststream.h"
#include "reports/numbertext.h"
#include "reports/viewtexts.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAbstractItemModel;

namespace telvoro::spreadsheet {

// The workbook could not be written; the message names the file.
class WorkbookError : public Error
{
public:
    using Error::Error;
};

// The headers of A1:J1.
QStringList workbookHeaders();

// What writing the report list gave.
struct WorkbookResult
{
    QString path;
    int rowsWritten = 0;             // list rows written with all their cells
    std::optional<int> stoppedAtRow; // the list row, from 0, that lacks its cells
    QString stoppedCaption;
    bool sheetFull = false; // rows past the sheet's last row were left out
};

// Writes the report list into a new workbook at `path`: the headers, then
// for each list row its caption in column A and the cells of list columns
// 1 to 9 in B to J. The figures (time, money, number of calls) are numbers
// shown with the decimals and thousands groups of their text, the dates
// dates shown dd.mm.yyyy, the times of day times shown hh:mm:ss, read in
// the report list's own formats (the process's for another model); every
// other value, and a figure that does not read, is a text string exactly as
// the list holds it. A complete sheet gets the table look over A1:J(n+1). A row without
// its cells (a stopped report) ends the sheet after its caption; the rows
// before it are kept and the workbook is still written.
// `progress`, when given, hears the number of list rows written every so
// many rows; it may be called on whatever thread writes.
using WorkbookProgress = std::function<void(int rowsWritten)>;
WorkbookResult writeReportWorkbook(const QAbstractItemModel &list, const QString &path,
                                   const WorkbookProgress &progress = {});

// The report list's workbook written row by row, as writeReportWorkbook
// writes it, for a list that is not held whole (a detailed report's rows
// as the run makes them). The rows are written to the sheet on a thread of
// the writer's own, a few thousand rows behind the ones given. The workbook
// is packed beside `path` and takes its place only at finish(); a writer
// given up on leaves no part of it behind and an existing file at `path`
// as it was. Failures throw a WorkbookError. One thread at a time gives
// the rows.
class ReportSheetWriter
{
public:
    // Writes the headers; withLook: the sheet gets the table look, as a
    // list whose every row has its cells.
    ReportSheetWriter(const QString &path, const reports::ViewFormats &formats, bool withLook);
    ~ReportSheetWriter();
    ReportSheetWriter(const ReportSheetWriter &) = delete;
    ReportSheetWriter &operator=(const ReportSheetWriter &) = delete;

    // A list row: its caption and the cells of list columns 1 to 9, of
    // which the first `count` - 1 are there (fewer for a row that lacks
    // them). A row past the sheet's last row is left out, and the result
    // says the sheet is full.
    void addRow(const reports::ListRowCells &cells, int count = reports::ListColumn::ColumnCount);
    // A counted call's row, its cells made from the call's values as
    // addRow() makes them from the list's texts of that call.
    void addCall(const reports::CallCells &call);
    // Packs the workbook into its place; throws what writing a row threw.
    WorkbookResult finish();

private:
    bool fitsRow();

    struct Sheet;
    std::unique_ptr<Sheet> m_sheet;
};

// Rows of a table for a sheet of their own: the headers, whether each
// column holds numbers, the rows' texts, numbers written with the
// separators of `locale`.
struct WorkbookRows
{
    QString sheetName;
    QStringList headers;
    QList<bool> numeric;
    QList<QStringList> rows;
    reports::NumberLocale locale = {u'.', u','};
};

// Writes the rows into a new workbook at `path`, its one sheet named
// `sheetName` (the spreadsheet's default name when empty; a name a sheet
// cannot have, such as one holding "/" or longer than 31 characters, is a
// WorkbookError), with the table look of the report's: the headers in row 1,
// then a sheet row per row. A cell of a numeric column that reads as a
// number in `locale` is a number cell shown with the decimals and
// thousands groups of its text (General for the exponent form); every other
// cell, a missing one empty, is a text string as given. Rows past the
// sheet's last row are left out (sheetFull). A failure throws a
// WorkbookError and leaves an existing file at `path` as it was.
WorkbookResult writeRowsWorkbook(const WorkbookRows &rows, const QString &path);

// The folder new exports go to: the user's documents folder, or the home
// folder when there is none; never a folder others may write to. Throws a
// WorkbookError when neither will do.
QString exportFolder();
// Creates a new, empty file in `folder` named after the report and `when`
// and returns its path; an existing file is never reused.
QString reserveExportFile(const QString &folder, const QDateTime &when);

// The message for a sheet that a row without cells ended.
QString stoppedRowMessage(const WorkbookResult &result);
// The message for a sheet that could not take every row.
QString sheetFullMessage(const WorkbookResult &result);
// The message when no program opens the saved workbook.
QString noSpreadsheetProgramMessage(const QString &path);

} // namespace telvoro::spreadsheet
