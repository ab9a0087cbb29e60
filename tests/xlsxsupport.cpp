#include "xlsxsupport.h"

#include <QProcess>
#include <QXmlStreamReader>

namespace telvoro::test {

namespace {

QByteArray member(const QString &path, const QString &name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
    unzip.waitForFinished(60000);
    return unzip.exitCode() == 0 ? unzip.readAllStandardOutput() : QByteArray();
}

QString attribute(const QXmlStreamReader &xml, const char *name)
{
    return xml.attributes().value(QLatin1String(name)).toString();
}

// The text of an element holding <t> runs (a shared or inline string).
QString runsText(QXmlStreamReader &xml, QStringView end)
{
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

} // namespace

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
    const QByteArray sheetXml = member(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (sheetXml.isEmpty())
        return book;
    book.read = true;

    QStringList shared;
    QXmlStreamReader strings(member(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == QLatin1String("si"))
            shared << runsText(strings, u"si");
    }

    QXmlStreamReader names(member(path, QStringLiteral("xl/workbook.xml")));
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
    QXmlStreamReader styles(member(path, QStringLiteral("xl/styles.xml")));
    QString section;
    int thinSides = 0;
    while (!styles.atEnd()) {
        styles.readNext();
        const auto name = styles.name();
        if (styles.isStartElement()) {
            if (name == QLatin1String("fonts") || name == QLatin1String("fills") || name == QLatin1String("borders") ||
                name == QLatin1String("cellXfs") || name == QLatin1String("cellStyleXfs"))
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
                SheetStyle style;
                const Font font = fonts.value(attribute(styles, "fontId").toInt());
                style.bold = font.bold;
                style.fontColour = font.colour;
                style.fill = fills.value(attribute(styles, "fillId").toInt());
                style.thinBorders = borders.value(attribute(styles, "borderId").toInt());
                book.styles.append(style);
            }
        } else if (styles.isEndElement() && section == QLatin1String("borders") && name == QLatin1String("border")) {
            borders.append(thinSides == 4);
        }
    }

    QXmlStreamReader xml(sheetXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("dimension")) {
            book.dimension = attribute(xml, "ref");
        } else if (xml.name() == QLatin1String("col")) {
            for (int c = attribute(xml, "min").toInt(); c <= attribute(xml, "max").toInt(); ++c)
                book.columnWidths.insert(c - 1, attribute(xml, "width").toDouble());
        } else if (xml.name() == QLatin1String("c")) {
            SheetCell cell;
            const QString ref = attribute(xml, "r");
            cell.type = attribute(xml, "t");
            cell.style = attribute(xml, "s").toInt();
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("f")) {
                    cell.formula = true;
                } else if (xml.name() == QLatin1String("is")) {
                    cell.text = runsText(xml, u"is");
                } else if (xml.name() == QLatin1String("v")) {
                    const QString v = xml.readElementText();
                    cell.text = cell.type == QLatin1String("s") ? shared.value(v.toInt()) : v;
                }
            }
            book.cells.insert(ref, cell);
        }
    }
    return book;
}

} // namespace telvoro::test
