#include "cli/rowoutput.h"

#include "base/textformats.h"

#include <QFileInfo>

namespace telvoro::cli {

namespace {

std::optional<RowFormat> formatNamed(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == u"tsv")
        return RowFormat::Tsv;
    if (lower == u"csv")
        return RowFormat::Csv;
    if (lower == u"json")
        return RowFormat::Json;
    if (lower == u"xlsx")
        return RowFormat::Xlsx;
    return std::nullopt;
}

// A number text of the report (separators of `locale`, perhaps groups of
// thousands or an exponent) as a JSON number with the same digits; none
// when it is not one.
std::optional<QString> jsonNumber(const QString &text, const reports::NumberLocale &locale)
{
    if (!reports::readNumberText(text, locale))
        return std::nullopt;
    QString number;
    number.reserve(text.size());
    for (QChar c : text) {
        if (c == locale.thousandsSeparator && c != locale.decimalSeparator)
            continue;
        number += c == locale.decimalSeparator ? QChar(u'.') : c;
    }
    // JSON has no leading zeros: "007" is not a number there.
    const qsizetype digits = number.startsWith(u'-') ? 1 : 0;
    if (number.size() > digits + 1 && number.at(digits) == u'0' && number.at(digits + 1).isDigit())
        return std::nullopt;
    return number;
}

} // namespace

std::optional<RowFormat> rowFormat(const Arguments &a, const std::optional<QString> &output)
{
    if (const auto named = a.value(QStringLiteral("--format"), formatNamed, QStringLiteral("tsv, csv, json или xlsx")))
        return named;
    if (!output)
        return std::nullopt;
    return formatNamed(QFileInfo(*output).suffix());
}

std::optional<QString> outputFile(const Arguments &a)
{
    std::optional<QString> output = a.value(QStringLiteral("--output"));
    if (output && output->isEmpty())
        refuseValue(QStringLiteral("параметр --output"), QStringLiteral("пустое имя файла"));
    if (output == QStringLiteral("-"))
        return std::nullopt;
    return output;
}

void requireWorkbookFile(const std::optional<QString> &output)
{
    if (!output)
        refuseValue(QStringLiteral("параметр --output"),
                    QStringLiteral("книга записывается в файл, а не в стандартный вывод: укажите ФАЙЛ.xlsx"));
}

QByteArray csvText(const RowTable &table)
{
    QByteArray bytes;
    auto addRecord = [&](const QStringList &cells) {
        QStringList fields;
        for (qsizetype i = 0; i < table.captions.size(); ++i)
            fields << csvField(cells.value(i));
        bytes += fields.join(u',').toUtf8();
        bytes += "\r\n";
    };
    addRecord(table.captions);
    for (const QStringList &row : table.rows)
        addRecord(row);
    return bytes;
}

QByteArray jsonText(const RowTable &table)
{
    QByteArray bytes = "[";
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows.at(r);
        QString object = r == 0 ? QStringLiteral("\n{") : QStringLiteral(",\n{");
        for (qsizetype c = 0; c < table.captions.size(); ++c) {
            if (c > 0)
                object += u',';
            object += jsonString(table.captions.at(c)) + u':';
            if (c >= row.size()) {
                object += QStringLiteral("null");
            } else if (table.numeric.value(c)) {
                const QString &cell = row.at(c);
                if (cell.isEmpty())
                    object += QStringLiteral("null");
                else if (const std::optional<QString> number = jsonNumber(cell, table.locale))
                    object += *number;
                else
                    object += jsonString(cell);
            } else {
                object += jsonString(row.at(c));
            }
        }
        object += u'}';
        bytes += object.toUtf8();
    }
    bytes += table.rows.isEmpty() ? "]\n" : "\n]\n";
    return bytes;
}

} // namespace telvoro::cli
