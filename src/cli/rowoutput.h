#pragma once

#include "cli/cli.h"
#include "reports/numbertext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvoro::cli {

// The forms a command that lists rows writes them in: tab-separated lines
// (each command's own, as before), CSV, JSON, or a workbook.
enum class RowFormat { Tsv, Csv, Json, Xlsx };

// The form --format names, else the one the extension of --output names
// (".tsv", ".csv", ".json", ".xlsx", in any case); none when neither
// does. A --format value that is none of tsv, csv, json and xlsx is a
// UsageError naming the option.
std::optional<RowFormat> rowFormat(const Arguments &a, const std::optional<QString> &output);

// "--output -" is the standard output: none stands for it.
std::optional<QString> outputFile(const Arguments &a);

// A workbook goes to a file: a UsageError naming --output when `output` is
// the standard output.
void requireWorkbookFile(const std::optional<QString> &output);

// Rows for other programs: the captions, and for each column whether its
// cells are numbers, written with the separators of `locale` (a report's
// texts) or in the C form. A row may have fewer cells than captions (the
// last row of a stopped report).
struct RowTable
{
    QStringList captions;
    QList<bool> numeric;
    QList<QStringList> rows;
    reports::NumberLocale locale = {u'.', u','};
};

// RFC 4180: the captions, then a record per row, fields separated by
// commas and quoted (a quote doubled) when they hold a comma, a quote or a
// line break; records end with CR LF; UTF-8. A short row gets empty fields.
QByteArray csvText(const RowTable &table);

// A JSON array with an object per row, its members named by the captions
// in column order: a numeric column's cell as a JSON number written with
// exactly its digits ("1010.96"), null when empty or missing; every other
// cell a string (null when missing). UTF-8, one object a line.
QByteArray jsonText(const RowTable &table);

} // namespace telvoro::cli
