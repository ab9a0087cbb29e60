#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvoro::test {

// One cell of a sheet as the file holds it.
struct SheetCell
{
    QString text;                 // the string, shared or inline; the raw value otherwise
    QString type;                 // the cell's t attribute: "s", "inlineStr", "" for a number or blank
    std::optional<double> number; // the value of a number cell (a date's day, a time's part of a day)
    bool formula = false;
    QString formulaText; // as the file holds it, without "="
    int style = 0;       // index into Workbook::styles
};

// What a cell style draws.
struct SheetStyle
{
    bool bold = false;
    QString fill; // RGB of a solid fill, "" for none
    QString fontColour;
    bool thinBorders = false; // all four sides
    QString numberFormat;     // the format code, built-in ones spelt out; "" for General
};

// The first sheet of an .xlsx file, read back by unpacking it with unzip.
struct Workbook
{
    bool read = false;
    QStringList sheetNames;
    QString dimension;              // the sheet's used range, "A1:I4"
    QMap<QString, SheetCell> cells; // by reference, "B2"
    QList<SheetStyle> styles;
    QMap<int, double> columnWidths; // from 0
    QString frozenAt;               // the first cell that scrolls of a frozen pane, "" for none
    QString autoFilter;             // the autofilter's range, "" for none

    // The cell as the sheet shows it: a string as it is, a number in its
    // number format ("0.00", "#,##0.00", "dd.mm.yyyy", "hh:mm:ss", General).
    QString text(const QString &ref) const;
    const SheetStyle &styleOf(const QString &ref) const;
    // The texts of one sheet row, columns A to `last`.
    QStringList row(int number, QChar last = u'J') const;
};

Workbook readWorkbook(const QString &path);
// The bytes of a file packed in the workbook ("xl/worksheets/sheet1.xml");
// empty when there is none.
QByteArray workbookMember(const QString &path, const QString &name);

} // namespace telvoro::test
