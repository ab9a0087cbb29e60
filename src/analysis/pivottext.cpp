#include "analysis/pivottext.h"

#include "base/textformats.h"

namespace telvoro::analysis {

namespace {

// A label a spreadsheet would run as a formula is written as text.
QString spreadsheetSafe(const QString &label)
{
    if (!label.isEmpty()) {
        const QChar first = label.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r' ||
            first == u'\n')
            return u'\'' + label;
    }
    return label;
}

QString tsvField(const QString &text)
{
    QString field = text;
    field.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return field;
}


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

QString moneyText(reports::Money money)
{
    const qint64 units = money.units();
    // The magnitude as unsigned, so that the lowest amount has one too.
    const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
    const quint64 perHryvnia = quint64(reports::Money::kUnitsPerHryvnia);
    QString fraction =
        QStringLiteral("%1").arg(magnitude % perHryvnia, reports::Money::kDecimals, 10, QLatin1Char('0'));
    while (fraction.size() > 2 && fraction.endsWith(u'0'))
        fraction.chop(1);
    return (units < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / perHryvnia) + u'.' + fraction;
}

QString durationText(qint64 seconds)
{
    const quint64 magnitude = seconds < 0 ? quint64(0) - quint64(seconds) : quint64(seconds);
    const quint64 minutes = magnitude / 60 + (magnitude % 60 >= 30 ? 1 : 0);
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

QByteArray pivotText(const PivotTable &table, PivotFormat format)
{
    if (format == PivotFormat::Json)
        return jsonText(table);
    const bool csv = format == PivotFormat::Csv;
    const auto field = [csv](const QString &text) { return csv ? csvField(text) : tsvField(text); };
    const QChar separator = csv ? u',' : u'\t';
    QByteArray out;
    const auto addLine = [&](const QStringList &fields) {
        out += fields.join(separator).toUtf8();
        out += '\n';
    };
    QStringList header;
    for (const QString &text : table.header)
        header << field(spreadsheetSafe(text));
    addLine(header);
    for (const PivotLine &line : table.lines) {
        QStringList fields;
        for (const QString &label : line.labels)
            fields << field(spreadsheetSafe(label));
        for (const PivotCell &cell : line.cells)
            fields << cellText(cell, table.value);
        fields << cellText(line.total, table.value);
        addLine(fields);
    }
    return out;
}

} // namespace telvoro::analysis
