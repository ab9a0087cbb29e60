/*
 * Settles the form and destination of a command's rows from its options, and turns the rows into
 * tab-separated, CSV or JSON bytes. RowWriter gathers text and hands it to a callback in pieces;
 * OutputStream can take such pieces and send them to a file or the standard output. The order
 * matters: construct the writer, pass the rows, call finish(), then commit() the stream, since
 * both hold output back until then. csvText and jsonText run the same writer into a byte array.
 * Workbooks are not written here; only their format name and the need for a file are handled.
 */
#include "cli/rowoutput.h"

#include "base/textformats.h"

#include <QFileInfo>

#include <vector>

namespace telvoro::cli {

namespace {

// Characters of text a writer gathers before handing them on as UTF-8.
constexpr qsizetype kPiece = 1 << 15;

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
    // Validates the text before the loop rewrites it. With a decimal comma and a space between
    // thousands, "1 010,96" becomes "1010.96"; no conversion to a binary number takes place, so no
    // digit is rounded.
    if (!reports::readNumberText(text, locale))
        return std::nullopt;
    QString number;
    number.reserve(text.size());
    for (QChar c : text) {
        // When both separators are the same character it counts as the decimal one, and is kept.
        if (c == locale.thousandsSeparator && c != locale.decimalSeparator)
            continue;
        number += c == locale.decimalSeparator ? QChar(u'.') : c;
    }
    // JSON has no leading zeros: "007" is not a number there.
    const qsizetype digits = number.startsWith(u'-') ? 1 : 0;
    // "-007" is turned down and ends up as a JSON string, while "0" and "0.5" pass. The size test
    // comes first to keep at() within the text.
    if (number.size() > digits + 1 && number.at(digits) == u'0' && number.at(digits + 1).isDigit())
        return std::nullopt;
    return number;
}

} // namespace

std::optional<RowFormat> rowFormat(const Arguments &a, const std::optional<QString> &output)
{
    if (const auto named = a.value(QStringLiteral("--format"), formatNamed, QStringLiteral("tsv, csv, json или xlsx")))
        return named;
    // Without a file there is no extension to go by; the caller picks its own default. For
    // "a.b.JSON" the suffix is "JSON", which formatNamed lowers.
    if (!output)
        return std::nullopt;
    return formatNamed(QFileInfo(*output).suffix());
}

std::optional<QString> outputFile(const Arguments &a)
{
    std::optional<QString> output = a.value(QStringLiteral("--output"));
    if (output && output->isEmpty())
        refuseValue(QStringLiteral("параметр --output"), QStringLiteral("пустое имя файла"));
    // An absent option does not equal "-" and is returned below as none too, so callers cannot
    // tell the two apart and need not.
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

RowWriter::RowWriter(RowFormat format, const QStringList &captions, const QList<bool> &numeric,
                     const reports::NumberLocale &locale, Out out)
    : m_format(format)
    , m_columns(captions.size())
    , m_numeric(numeric)
    , m_locale(locale)
    , m_out(std::move(out))
{
    // The limit is checked only after a whole row, so the buffer may pass it; the extra 4096
    // characters absorb a usual row without a new allocation.
    m_text.reserve(kPiece + 4096);
    // Names are encoded once for JSON, as they repeat in every object. The CSV captions go through
    // row() to be quoted like cells, and the count is then reset so that m_rows covers data rows
    // only.
    switch (m_format) {
    case RowFormat::Json:
        m_text += u'[';
        for (const QString &caption : captions)
            m_names << jsonString(caption) + u':';
        break;
    case RowFormat::Csv:
        row(captions);
        m_rows = 0;
        break;
    default:
        m_text += captions.join(u'\t');
        m_text += u'\n';
        break;
    }
}

void RowWriter::row(const QStringList &cells)
{
    std::vector<const QString *> pointers;
    pointers.reserve(std::size_t(cells.size()));
    for (const QString &cell : cells)
        pointers.push_back(&cell);
    row(pointers.data(), qsizetype(pointers.size()));
}

void RowWriter::row(const QString *const *cells, qsizetype count)
{
    switch (m_format) {
    case RowFormat::Csv:
        // Runs over the columns, not the cells: with three columns, a row of just "a" becomes
        // "a,,".
        for (qsizetype i = 0; i < m_columns; ++i) {
            if (i > 0)
                m_text += u',';
            if (i < count)
                m_text += csvField(*cells[i]);
        }
        m_text += u"\r\n";
        break;
    case RowFormat::Json:
        // The separator goes before an object, since it is not known whether another row follows.
        m_text += m_rows == 0 ? u"\n{" : u",\n{";
        for (qsizetype c = 0; c < m_columns; ++c) {
            if (c > 0)
                m_text += u',';
            m_text += m_names.at(c);
            // This test must come first, as cells[c] does not exist past count.
            if (c >= count) {
                m_text += u"null";
            } else if (m_numeric.value(c)) {
                const QString &cell = *cells[c];
                if (cell.isEmpty())
                    m_text += u"null";
                else if (const std::optional<QString> number = jsonNumber(cell, m_locale))
                    m_text += *number;
                else
                    m_text += jsonString(cell);
            } else {
                m_text += jsonString(*cells[c]);
            }
        }
        m_text += u'}';
        break;
    default:
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                m_text += u'\t';
            m_text += *cells[i];
        }
        m_text += u'\n';
        break;
    }
    ++m_rows;
    flushIfFull();
}

void RowWriter::flushIfFull()
{
    if (m_text.size() < kPiece)
        return;
    // The bytes are a temporary that ends with this call, so the callback must write or copy them
    // at once. Flushing between rows also keeps a character from being split across pieces.
    m_out(m_text.toUtf8());
    // Unlike clear(), this keeps the reserved buffer for the next piece.
    m_text.resize(0);
}

// Call it once, after the last row: a second call would add another closing bracket to JSON. With
// no rows the result is "[]".
void RowWriter::finish()
{
    if (m_format == RowFormat::Json)
        m_text += m_rows == 0 ? u"]\n" : u"\n]\n";
    if (!m_text.isEmpty())
        m_out(m_text.toUtf8());
    m_text.resize(0);
}

OutputStream::OutputStream(const std::optional<QString> &path)
{
    if (path) {
        m_file.emplace(*path);
        return;
    }
    if (!m_stdout.open(stdout, QIODevice::WriteOnly))
        throw CommandError{QStringLiteral("не удалось вывести отчет: %1").arg(m_stdout.errorString())};
}

void OutputStream::write(QByteArrayView bytes)
{
    if (m_file) {
        m_file->write(bytes);
        return;
    }
    // A short write counts as a failure, so truncated output is not taken for complete.
    if (m_stdout.write(bytes.data(), bytes.size()) != bytes.size())
        throw CommandError{QStringLiteral("не удалось вывести отчет: %1").arg(m_stdout.errorString())};
}

void OutputStream::commit()
{
    if (m_file) {
        m_file->commit();
        return;
    }
    // Buffered bytes may fail only when they are pushed out, hence the check here as well as in
    // write().
    if (!m_stdout.flush())
        throw CommandError{QStringLiteral("не удалось вывести отчет: %1").arg(m_stdout.errorString())};
}

namespace {

// Rows {"5"} and {""} in one numeric column "n" give [, {"n":5}, and {"n":null} and ] on four
// lines.
QByteArray writtenWhole(const RowTable &table, RowFormat format)
{
    QByteArray bytes;
    RowWriter writer(format, table.captions, table.numeric, table.locale,
                     [&bytes](QByteArrayView piece) { bytes += piece; });
    for (const QStringList &row : table.rows)
        writer.row(row);
    writer.finish();
    return bytes;
}

} // namespace

QByteArray csvText(const RowTable &table)
{
    return writtenWhole(table, RowFormat::Csv);
}

QByteArray jsonText(const RowTable &table)
{
    return writtenWhole(table, RowFormat::Json);
}

} // namespace telvoro::cli
