/*
 * Turns an arranged table into tab-separated, comma-separated, JSON and HTML text, and one of its
 * columns into labelled points. The separated formats share headerFields and lineFields and differ
 * only in how a field is quoted; JSON builds its own text from the labels as they are. Amounts
 * have two forms: cellText keeps every digit of money for the data formats, while shownCellText
 * rounds it to the kopeck for the view and HTML. Times are rounded to the minute in both.
 */
#include "analysis/pivottext.h"

#include "base/textformats.h"

namespace telvoro::analysis {

namespace {

// A label a spreadsheet would run as a formula is written as text.
QString spreadsheetSafe(const QString &label)
{
    if (!label.isEmpty()) {
        const QChar first = label.front();
        // The apostrophe goes before the whole label, so "+12" becomes "'+12". Values don't pass
        // through here, and a negative amount stays a number.
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r' ||
            first == u'\n')
            return u'\'' + label;
    }
    return label;
}

QString tsvField(const QString &text)
{
    QString field = text;
    // This format has no quoting, so a tab or line break inside a label would start a new field or
    // line. It runs after spreadsheetSafe, which must still see a leading tab to mark it.
    field.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return field;
}


// A line's fields as the text formats write them, before a format's own
// quoting: labels kept from being run as formulas, values as numbers.
QStringList lineFields(const PivotTable &table, const PivotLine &line)
{
    // Labels, cells, total: the same order as the table's header, so that fields and captions line
    // up.
    QStringList fields;
    for (const QString &label : line.labels)
        fields << spreadsheetSafe(label);
    for (const PivotCell &cell : line.cells)
        fields << cellText(cell, table.value);
    fields << cellText(line.total, table.value);
    return fields;
}

// Column captions come from the calls' own texts, so they are treated as labels are.
QStringList headerFields(const PivotTable &table)
{
    QStringList fields;
    for (const QString &text : table.header)
        fields << spreadsheetSafe(text);
    return fields;
}

// Fixed words for the JSON output, independent of the captions shown to the user.
QString kindName(PivotLine::Kind kind)
{
    switch (kind) {
    case PivotLine::Kind::Entry:
        return QStringLiteral("entry");
    case PivotLine::Kind::Subtotal:
        return QStringLiteral("subtotal");
    case PivotLine::Kind::Others:
        return QStringLiteral("others");
    case PivotLine::Kind::Total:
        return QStringLiteral("total");
    }
    return {};
}

QString jsonValue(const PivotCell &cell, PivotValue value)
{
    // Money and counts are numbers, written with every digit; a time is text.
    return value == PivotValue::Time ? jsonString(cellText(cell, value)) : cellText(cell, value);
}

// The items must already be JSON text; nothing is quoted here.
QString jsonList(const QStringList &items)
{
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

QByteArray jsonText(const PivotTable &table)
{
    QStringList rows;
    for (Dimension dimension : table.layout.rows)
        rows << jsonString(dimensionName(dimension));
    QStringList header;
    for (const QString &text : table.header)
        header << jsonString(text);
    // Without a column dimension "columns" is null, and each line's "cells" list is empty.
    QString out = QStringLiteral("{\n  \"rows\": ") + jsonList(rows) + QStringLiteral(",\n  \"columns\": ") +
                  (table.layout.columns ? jsonString(dimensionName(*table.layout.columns)) : QStringLiteral("null")) +
                  QStringLiteral(",\n  \"value\": ") + jsonString(pivotValueName(table.value)) +
                  QStringLiteral(",\n  \"header\": ") + jsonList(header) + QStringLiteral(",\n  \"lines\": [");
    for (qsizetype i = 0; i < table.lines.size(); ++i) {
        const PivotLine &line = table.lines.at(i);
        QStringList labels;
        for (const QString &label : line.labels)
            labels << jsonString(label);
        QStringList cells;
        for (const PivotCell &cell : line.cells)
            cells << jsonValue(cell, table.value);
        // The comma goes before every line but the first, so none is left after the last one.
        out += (i > 0 ? QStringLiteral(",\n    ") : QStringLiteral("\n    ")) + QStringLiteral("{\"kind\": ") +
               jsonString(kindName(line.kind)) + QStringLiteral(", \"labels\": ") + jsonList(labels) +
               QStringLiteral(", \"cells\": ") + jsonList(cells) + QStringLiteral(", \"total\": ") +
               jsonValue(line.total, table.value) + u'}';
    }
    out += QStringLiteral("\n  ]\n}\n");
    return out.toUtf8();
}

} // namespace

std::optional<PivotFormat> pivotFormatNamed(const QString &name)
{
    if (name == QLatin1String("tsv"))
        return PivotFormat::Tsv;
    if (name == QLatin1String("csv"))
        return PivotFormat::Csv;
    if (name == QLatin1String("json"))
        return PivotFormat::Json;
    return std::nullopt;
}

// Writes the exact amount with at least two decimals. The sign is put on separately, because the
// whole part of an amount such as -0.50 is 0 and would lose it.
QString moneyText(reports::Money money)
{
    const qint64 units = money.units();
    // The magnitude as unsigned, so that the lowest amount has one too.
    const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
    const quint64 perHryvnia = quint64(reports::Money::kUnitsPerHryvnia);
    // Padded with zeros to the full number of decimals; without that, a small remainder would read
    // as a larger fraction.
    QString fraction =
        QStringLiteral("%1").arg(magnitude % perHryvnia, reports::Money::kDecimals, 10, QLatin1Char('0'));
    // Drops closing zeros down to two digits: 2500 becomes 25, 1250 becomes 125 and 0000 becomes
    // 00.
    while (fraction.size() > 2 && fraction.endsWith(u'0'))
        fraction.chop(1);
    return (units < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / perHryvnia) + u'.' + fraction;
}

// Hours and minutes, with hours running on past a day: 90000 seconds give "25:00".
QString durationText(qint64 seconds)
{
    const quint64 magnitude = seconds < 0 ? quint64(0) - quint64(seconds) : quint64(seconds);
    // Rounds half a minute up before hours are split off, so that 3570 seconds, 59 minutes and 30
    // seconds, become "1:00" and never "0:60".
    const quint64 minutes = magnitude / 60 + (magnitude % 60 >= 30 ? 1 : 0);
    // The minus is left out when the rounded time is zero: -20 seconds give "0:00".
    return (seconds < 0 && minutes > 0 ? QStringLiteral("-") : QString()) + QString::number(minutes / 60) + u':' +
           QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString cellText(const PivotCell &cell, PivotValue value)
{
    switch (value) {
    case PivotValue::Money:
        return moneyText(cell.money);
    case PivotValue::Time:
        return durationText(cell.seconds);
    case PivotValue::Count:
        return QString::number(cell.count);
    }
    return {};
}

QString shownCellText(const PivotCell &cell, PivotValue value)
{
    // Times and counts look the same on screen and in files; only money is shortened.
    if (value != PivotValue::Money)
        return cellText(cell, value);
    const qint64 units = cell.money.units();
    const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
    // Needs a hryvnia to be a multiple of 100 units and more than 100. With one unit to a kopeck,
    // the half below would be 0 and every amount would be rounded up.
    constexpr quint64 kUnitsPerKopeck = quint64(reports::Money::kUnitsPerHryvnia) / 100;
    // Rounds the magnitude, so that amounts of either sign round alike, half a kopeck away from
    // zero. At 100 units to a kopeck, 1250 units would give 13 kopecks, "0.13".
    const quint64 kopecks = magnitude / kUnitsPerKopeck + (magnitude % kUnitsPerKopeck >= kUnitsPerKopeck / 2 ? 1 : 0);
    return (units < 0 && kopecks > 0 ? QStringLiteral("-") : QString()) + QString::number(kopecks / 100) + u'.' +
           QStringLiteral("%1").arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

QByteArray pivotText(const PivotTable &table, PivotFormat format)
{
    if (format == PivotFormat::Json)
        return jsonText(table);
    const bool csv = format == PivotFormat::Csv;
    // Quoting comes last, on fields already marked by headerFields and lineFields.
    const auto field = [csv](const QString &text) { return csv ? csvField(text) : tsvField(text); };
    const QChar separator = csv ? u',' : u'\t';
    QByteArray out;
    const auto addLine = [&](const QStringList &fields) {
        QStringList written;
        for (const QString &text : fields)
            written << field(text);
        // Joined as text and then encoded, so the output is UTF-8 with a plain line feed after
        // each line, the last included.
        out += written.join(separator).toUtf8();
        out += '\n';
    };
    addLine(headerFields(table));
    for (const PivotLine &line : table.lines)
        addLine(lineFields(table, line));
    return out;
}

// Writes lines and fields in the order given, so the caller decides on sorting and repeats. Line
// -1 is the header.
QByteArray pivotTsvPart(const PivotTable &table, const QList<int> &lines, const QList<int> &fields)
{
    QByteArray out;
    for (int l : lines) {
        // Positions outside the table are passed over, as are fields below. A valid line with no
        // valid field still writes its line end.
        if (l < -1 || l >= table.lines.size())
            continue;
        const QStringList all = l < 0 ? headerFields(table) : lineFields(table, table.lines.at(l));
        QStringList part;
        for (int f : fields) {
            if (f >= 0 && f < all.size())
                part << tsvField(all.at(f));
        }
        out += part.join(u'\t').toUtf8();
        out += '\n';
    }
    return out;
}

QString pivotHtml(const PivotTable &table, const QString &title)
{
    const qsizetype labels = table.layout.rows.size();
    QString html = QStringLiteral("<html><body><p><b>%1</b></p>"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>")
                       .arg(title.toHtmlEscaped());
    // Texts are escaped before they go between tags, since labels may hold characters such as < or
    // &.
    for (const QString &text : table.header)
        html += QStringLiteral("<th>%1</th>").arg(text.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const PivotLine &line : table.lines) {
        // Sums of rows listed above stand out in bold; "Прочие" doesn't, as it stands in for rows
        // that aren't listed.
        const bool bold = line.kind == PivotLine::Kind::Subtotal || line.kind == PivotLine::Kind::Total;
        const auto cell = [bold](const QString &text, bool right) {
            // Escaping comes before the bold tags are added, or the tags themselves would be shown
            // as text.
            const QString shown = bold ? QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped()) : text.toHtmlEscaped();
            return right ? QStringLiteral("<td align=\"right\">%1</td>").arg(shown)
                         : QStringLiteral("<td>%1</td>").arg(shown);
        };
        html += QStringLiteral("<tr>");
        for (qsizetype i = 0; i < labels; ++i)
            html += cell(line.labels.value(i), false);
        for (const PivotCell &c : line.cells)
            html += cell(shownCellText(c, table.value), true);
        html += cell(shownCellText(line.total, table.value), true) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    return html;
}

// Takes a field position as the model numbers its columns. A label field or one past the total
// gives no points.
QList<PivotPoint> pivotColumnPoints(const PivotTable &table, int field)
{
    const int labels = int(table.layout.rows.size());
    const int columns = int(table.columns.size());
    if (field < labels || field > labels + columns)
        return {};
    const bool twoLevels = labels > 1;
    QList<PivotPoint> points;
    for (const PivotLine &line : table.lines) {
        // One point for each outer row. With two levels its subtotal stands for it and the inner
        // entries are skipped; with one level the entry is the row itself. The total line is left
        // out, since it repeats the sum of the others.
        const bool outer = line.kind == PivotLine::Kind::Others ||
                           line.kind == (twoLevels ? PivotLine::Kind::Subtotal : PivotLine::Kind::Entry);
        if (!outer)
            continue;
        const PivotCell &cell = field == labels + columns ? line.total : line.cells.at(field - labels);
        double value = 0;
        switch (table.value) {
        case PivotValue::Money:
            // Whole hryvnias with a fraction, as a double: fit for showing, not for exact sums.
            value = double(cell.money.units()) / double(reports::Money::kUnitsPerHryvnia);
            break;
        case PivotValue::Time:
            // In hours, so 5400 seconds give 1.5.
            value = double(cell.seconds) / 3600.0;
            break;
        case PivotValue::Count:
            value = double(cell.count);
            break;
        }
        // The first label is the outer row's text, or "Прочие" for the remaining rows.
        points.append({line.labels.value(0), value});
    }
    return points;
}

} // namespace telvoro::analysis
