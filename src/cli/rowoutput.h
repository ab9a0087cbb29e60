#pragma once

#include "base/savefile.h"
#include "cli/cli.h"
#include "reports/numbertext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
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

// Rows written one by one in the form of RowFormat Tsv, Csv or Json, their
// bytes handed to `out` in pieces as they are made, so that rows of any
// number take little memory: the captions (TSV, CSV), then each row as it
// comes. TSV: the cells joined by tabs, a line a row, the captions the first;
// a short row has its cells only. CSV and JSON as csvText and jsonText.
class RowWriter
{
public:
    using Out = std::function<void(QByteArrayView bytes)>;

    RowWriter(RowFormat format, const QStringList &captions, const QList<bool> &numeric,
              const reports::NumberLocale &locale, Out out);

    // A row of `count` cells (at most one a caption).
    void row(const QString *const *cells, qsizetype count);
    void row(const QStringList &cells);
    // Writes what is left, with JSON's closing bracket. Without it nothing
    // of the captions and rows that fit the first piece is written.
    void finish();

private:
    void flushIfFull();

    RowFormat m_format;
    qsizetype m_columns = 0;
    QList<bool> m_numeric;
    QStringList m_names; // JSON: each member's name and its colon
    reports::NumberLocale m_locale;
    Out m_out;
    QString m_text; // not yet handed on
    qint64 m_rows = 0;
};

// Where a command's output goes as it is made: the file at path, replaced
// whole or not at all (it takes the file's place at commit(); an output
// given up on leaves the file as it was), or the standard output for none.
// A failure throws: a CommandError for the standard output, the save's
// Error naming the file.
class OutputStream
{
public:
    explicit OutputStream(const std::optional<QString> &path);

    void write(QByteArrayView bytes);
    void commit();

private:
    std::optional<SaveFile> m_file;
    QFile m_stdout;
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
