/*
 * Reads the first worksheet of an .xlsx file into a Workbook and gives its cells as the text a
 * spreadsheet would show. The members are XML files in a zip archive, which the unzip program
 * writes out one at a time. readWorkbook() takes shared strings and styles before the cells,
 * because a cell refers to its string by index. Workbook::text() later joins a cell's number with
 * the number format of its style.
 */
#include "xlsxsupport.h"

#include <QDate>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamReader>

#include <cmath>

namespace telvoro::test {

// With -p unzip writes the member to standard output. A missing member or archive gives empty
// bytes, on which an XML reader stops at once, so optional members need no check of their own.
QByteArray workbookMember(const QString &path, const QString &name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
    unzip.waitForFinished(60000);
    return unzip.exitCode() == 0 ? unzip.readAllStandardOutput() : QByteArray();
}

namespace {

// A missing attribute gives an empty string, and toInt() makes 0 of that. This is why a cell
// without a style index gets style 0.
QString attribute(const QXmlStreamReader &xml, const char *name)
{
    return xml.attributes().value(QLatin1String(name)).toString();
}

// The text of an element holding <t> runs (a shared or inline string).
QString runsText(QXmlStreamReader &xml, QStringView end)
{
    // Formatted text is split into several runs, which are joined: "To" and "tal" give "Total".
    // The reader must stand inside the element and is left on its end tag.
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            text += xml.readElementText();
        else if (xml.isEndElement() && xml.name() == end)
            break;
    }
    return text;
}

// The codes of the built-in number formats a writer may name by number.
QString builtInNumberFormat(int id)
{
    static const QMap<int, QString> formats = {
        {1, u"0"_qs},
        {2, u"0.00"_qs},
        {3, u"#,##0"_qs},
        {4, u"#,##0.00"_qs},
        {14, u"mm-dd-yy"_qs},
        {18, u"h:mm AM/PM"_qs},
        {19, u"h:mm:ss AM/PM"_qs},
        {20, u"h:mm"_qs},
        {21, u"h:mm:ss"_qs},
        {22, u"m/d/yy h:mm"_qs},
        {49, u"@"_qs},
    };
    // A number not in the table gives an empty code, which shownNumber() treats like General.
    return formats.value(id);
}

// A number as a spreadsheet shows it in the formats the workbooks use; the
// shortest text for General and any other.
QString shownNumber(double value, const QString &format)
{
    // Decimals: each 0 always shown, each # where it is not a trailing 0.
    static const QRegularExpression decimal(u"^(#,##)?0(\\.(0*)(#*))?$"_qs);
    // Group 1 is the thousands part, group 3 the fixed decimals and group 4 the optional ones. For
    // #,##0.00## and 1234.5 the number is first written with four decimals, 1,234.5000, and then
    // loses up to two trailing zeros: 1,234.50.
    if (const QRegularExpressionMatch m = decimal.match(format); m.hasMatch()) {
        const int decimals = int(m.capturedLength(3));
        const int optional = int(m.capturedLength(4));
        QLocale c = QLocale::c();
        // The C locale leaves out group separators by default, so the empty options are what
        // switches them on.
        c.setNumberOptions(m.capturedLength(1) == 0 ? QLocale::OmitGroupSeparator : QLocale::NumberOptions());
        QString text = c.toString(value, 'f', decimals + optional);
        for (int i = 0; i < optional && text.endsWith(u'0'); ++i)
            text.chop(1);
        // When all decimals were optional and zero, the point is left over: 5 in 0.## goes from
        // 5.00 to "5." and then to 5.
        if (text.endsWith(u'.'))
            text.chop(1);
        return text;
    }
    // Dates are day counts, with the time of day as the fraction. Counting from 30 December 1899
    // makes 38051 the 5th of March 2004. The start is not 31 December because spreadsheets count a
    // 29 February 1900 that did not exist, so this fits dates from March 1900 on.
    if (format == u"dd.mm.yyyy")
        return QDate(1899, 12, 30).addDays(qint64(std::floor(value))).toString(u"dd.MM.yyyy");
    if (format == u"hh:mm:ss") {
        // The fraction of a day becomes milliseconds: 0.5 gives 43200000, noon. Rounding matters
        // because most times have no exact binary fraction, and cutting off could show the second
        // before.
        const double ms = std::round((value - std::floor(value)) * 86400000.0);
        return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(u"HH:mm:ss");
    }
    // Fifteen significant digits hide the binary remainder: 0.1 + 0.2 shows as 0.3.
    return QString::number(value, 'g', 15);
}

} // namespace

// Only cells with a number go through a format; strings, and the results of formulas that are not
// numbers, come back as stored.
QString Workbook::text(const QString &ref) const
{
    const SheetCell cell = cells.value(ref);
    if (!cell.number)
        return cell.text;
    return shownNumber(*cell.number, styleOf(ref).numberFormat);
}

const SheetStyle &Workbook::styleOf(const QString &ref) const
{
    // Static, because the function returns a reference that must outlive the call. An index
    // outside the list gets this plain style.
    static const SheetStyle none;
    const int style = cells.value(ref).style;
    return style >= 0 && style < styles.size() ? styles.at(style) : none;
}

// Columns are single letters from A up to and including the last one: row(3, 'C') gives A3, B3 and
// C3. A cell missing from the sheet still takes its place, so positions match columns.
QStringList Workbook::row(int number, QChar last) const
{
    QStringList texts;
    for (QChar c = u'A'; c <= last; c = QChar(c.unicode() + 1))
        texts << text(c + QString::number(number));
    return texts;
}

Workbook readWorkbook(const QString &path)
{
    Workbook book;
    const QByteArray sheetXml = workbookMember(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The read flag stays false here, which tells a file that could not be read from a sheet
    // without cells.
    if (sheetXml.isEmpty())
        return book;
    book.read = true;

    QStringList shared;
    QXmlStreamReader strings(workbookMember(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        // An entry is added for every string item, even an empty one, because cells refer to them
        // by position.
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == QLatin1String("si"))
            shared << runsText(strings, u"si");
    }

    QXmlStreamReader names(workbookMember(path, QStringLiteral("xl/workbook.xml")));
    while (!names.atEnd()) {
        if (names.readNext() == QXmlStreamReader::StartElement && names.name() == QLatin1String("sheet"))
            book.sheetNames << attribute(names, "name");
    }

    // Styles: fonts, fills and borders, then the cell formats naming them.
    struct Font
    {
        bool bold = false;
        QString colour;
    };
    QList<Font> fonts;
    QStringList fills;
    QList<bool> borders;
    QMap<int, QString> numberFormats;
    QXmlStreamReader styles(workbookMember(path, QStringLiteral("xl/styles.xml")));
    // The same element names occur in several parts of the styles: xf in cellStyleXfs as well as
    // cellXfs, color in borders as well as fonts. The section last entered decides which list an
    // element belongs to.
    QString section;
    int thinSides = 0;
    while (!styles.atEnd()) {
        styles.readNext();
        const auto name = styles.name();
        if (styles.isStartElement()) {
            if (name == QLatin1String("numFmt"))
                numberFormats.insert(attribute(styles, "numFmtId").toInt(), attribute(styles, "formatCode"));
            else if (name == QLatin1String("fonts") || name == QLatin1String("fills") ||
                     name == QLatin1String("borders") || name == QLatin1String("cellXfs") ||
                     name == QLatin1String("cellStyleXfs"))
                section = name.toString();
            else if (section == QLatin1String("fonts") && name == QLatin1String("font"))
                fonts.append(Font{});
            else if (section == QLatin1String("fonts") && name == QLatin1String("b"))
                fonts.last().bold = true;
            else if (section == QLatin1String("fonts") && name == QLatin1String("color"))
                fonts.last().colour = attribute(styles, "rgb");
            else if (section == QLatin1String("fills") && name == QLatin1String("fill"))
                fills.append(QString());
            else if (section == QLatin1String("fills") && name == QLatin1String("fgColor"))
                fills.last() = attribute(styles, "rgb");
            else if (section == QLatin1String("borders") && name == QLatin1String("border"))
                thinSides = 0;
            else if (section == QLatin1String("borders") &&
                     (name == QLatin1String("left") || name == QLatin1String("right") || name == QLatin1String("top") ||
                      name == QLatin1String("bottom")) &&
                     attribute(styles, "style") == QLatin1String("thin"))
                ++thinSides;
            else if (section == QLatin1String("cellXfs") && name == QLatin1String("xf")) {
                // Fonts, fills and borders come before cellXfs in the styles member, so their
                // lists are complete here. An index out of range gives a default value. The
                // style's own place in the list is the number cells use for it.
                SheetStyle style;
                const Font font = fonts.value(attribute(styles, "fontId").toInt());
                style.bold = font.bold;
                style.fontColour = font.colour;
                style.fill = fills.value(attribute(styles, "fillId").toInt());
                style.thinBorders = borders.value(attribute(styles, "borderId").toInt());
                const int format = attribute(styles, "numFmtId").toInt();
                // A format code defined in the workbook goes before the built-in one of the same
                // number.
                style.numberFormat = numberFormats.value(format, builtInNumberFormat(format));
                book.styles.append(style);
            }
        } else if (styles.isEndElement() && section == QLatin1String("borders") && name == QLatin1String("border")) {
            // Counted at the end tag, once all sides were seen: only a border thin on all four
            // sides counts, and one with just left and right does not.
            borders.append(thinSides == 4);
        }
    }

    QXmlStreamReader xml(sheetXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("dimension")) {
            book.dimension = attribute(xml, "ref");
        } else if (xml.name() == QLatin1String("pane")) {
            // A pane can also be merely split, so the cell is noted only for a frozen one.
            if (attribute(xml, "state") == QLatin1String("frozen"))
                book.frozenAt = attribute(xml, "topLeftCell");
        } else if (xml.name() == QLatin1String("autoFilter")) {
            book.autoFilter = attribute(xml, "ref");
        } else if (xml.name() == QLatin1String("col")) {
            // One element covers a range of columns counted from 1, while the keys count from 0:
            // min 2 and max 4 fill 1, 2 and 3.
            for (int c = attribute(xml, "min").toInt(); c <= attribute(xml, "max").toInt(); ++c)
                book.columnWidths.insert(c - 1, attribute(xml, "width").toDouble());
        } else if (xml.name() == QLatin1String("c")) {
            SheetCell cell;
            const QString ref = attribute(xml, "r");
            cell.type = attribute(xml, "t");
            cell.style = attribute(xml, "s").toInt();
            // Reads on to the cell's end tag. A formula cell can hold both its formula and the
            // last computed result, so one child does not end the search.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("f")) {
                    cell.formula = true;
                    cell.formulaText = xml.readElementText();
                } else if (xml.name() == QLatin1String("is")) {
                    cell.text = runsText(xml, u"is");
                } else if (xml.name() == QLatin1String("v")) {
                    const QString v = xml.readElementText();
                    // For type s the value is an index into the shared strings: 2 means the third.
                    // An index out of range gives an empty text.
                    cell.text = cell.type == QLatin1String("s") ? shared.value(v.toInt()) : v;
                    bool isNumber = false;
                    const double number = v.toDouble(&isNumber);
                    // The type has to be checked too: the index of a shared string or a boolean's
                    // 1 also converts to a number but is not one.
                    if ((cell.type.isEmpty() || cell.type == QLatin1String("n")) && isNumber)
                        cell.number = number;
                }
            }
            book.cells.insert(ref, cell);
        }
    }
    return book;
}

} // namespace telvoro::test
