#include "export/workbook.h"

#include "base/workerpool.h"
#include "export/workbookfile.h"
#include "reports/calltexts.h"
#include "reports/numbertext.h"
#include "reports/reportlistmodel.h"
#include "reports/viewtexts.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <xlsxwriter.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace telvoro::spreadsheet {

namespace {

constexpr int kColumns = 10;        // A to J: the caption and list columns 1 to 9
constexpr int kSheetRows = 1048576; // rows of a sheet, the header row included

// The look given to a complete sheet: a bold header on a dark fill, rows
// banded in two shades, thin borders around every cell.
constexpr lxw_color_t kHeaderFill = 0x1F3864;
constexpr lxw_color_t kBandFill = 0xDCE6F1;
constexpr lxw_color_t kBorderColour = 0x8EA9DB;

// Days from 30 December 1899, as spreadsheets count dates; the days before
// March 1900 they count wrongly, so such a date stays text.
constexpr qint64 kSheetDayZero = 2415019;  // QDate(1899, 12, 30).toJulianDay()
constexpr qint64 kFirstSheetDay = 2415080; // QDate(1900, 3, 1).toJulianDay()

// A list cell as the sheet holds it: a number (a date as its day, a time of
// day as the part of a day it is) shown in its number format, or the text.
struct SheetValue
{
    std::optional<double> number;
    QString numberFormat; // in the sheet's notation, "0.00", "dd.mm.yyyy"
};

// The number format that shows a number text as the list shows it: its
// decimals, and groups of thousands when it has them. None for a text
// that is not a plain number (an exponent form stays text, as it is shown).
std::optional<QString> numberFormatOf(const QString &text, const reports::NumberLocale &locale)
{
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    auto isDigit = [&](qsizetype at) { return at < text.size() && text.at(at).isDigit() && text.at(at) < u'\x80'; };
    if (!isDigit(i))
        return std::nullopt;
    while (isDigit(i))
        ++i;
    bool grouped = false;
    while (i < text.size() && text.at(i) == locale.thousandsSeparator && isDigit(i + 1) && isDigit(i + 2) &&
           isDigit(i + 3) && !isDigit(i + 4)) {
        grouped = true;
        i += 4;
    }
    qsizetype decimals = 0;
    if (i < text.size() && text.at(i) == locale.decimalSeparator) {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++decimals;
        }
        if (decimals == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    QString format = grouped ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0)
        format += u'.' + QString(decimals, u'0');
    return format;
}

// The list's figures (time, money, number of calls) become numbers, its
// dates and times of day dates and times; captions, directions and phone
// numbers stay text, whatever they look like (a number's leading 0 is part
// of it), as does a text that does not read in the list's formats.
SheetValue sheetValue(int column, const QString &text, const reports::ViewFormats &formats)
{
    SheetValue value;
    switch (column) {
    case reports::ListColumn::Duration:
    case reports::ListColumn::Money:
    case reports::ListColumn::Count:
        if (std::optional<QString> format = numberFormatOf(text, formats.locale)) {
            value.number = reports::readNumberText(text, formats.locale);
            value.numberFormat = *format;
        }
        break;
    case reports::ListColumn::Date:
        if (const QDate date = reports::readViewDate(text, formats.dateFormat);
            date.isValid() && date.toJulianDay() >= kFirstSheetDay) {
            value.number = double(date.toJulianDay() - kSheetDayZero);
            value.numberFormat = QStringLiteral("dd.mm.yyyy");
        }
        break;
    case reports::ListColumn::Time:
        if (const QTime time = QTime::fromString(text, formats.timeFormat); time.isValid()) {
            value.number = time.msecsSinceStartOfDay() / 86400000.0;
            value.numberFormat = QStringLiteral("hh:mm:ss");
        }
        break;
    default:
        break;
    }
    return value;
}

// The formats the list's texts were made with: the report list's own, the
// process's defaults for any other model.
reports::ViewFormats listFormats(const QAbstractItemModel &list)
{
    if (const auto *reportList = qobject_cast<const reports::ReportListModel *>(&list))
        return reportList->formats();
    return reports::ViewFormats{};
}

// A cell's format: the number format when given, and with the table look
// the borders, the fill and for the header a bold white font.
lxw_format *cellFormat(lxw_workbook *workbook, bool look, std::optional<lxw_color_t> fill, bool header,
                       const QString &numberFormat = {})
{
    lxw_format *format = workbook_add_format(workbook);
    if (!numberFormat.isEmpty())
        format_set_num_format(format, numberFormat.toLatin1().constData());
    if (!look)
        return format;
    format_set_border(format, LXW_BORDER_THIN);
    format_set_border_color(format, kBorderColour);
    if (fill) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, *fill);
    }
    if (header) {
        format_set_bold(format);
        format_set_font_color(format, LXW_COLOR_WHITE);
    }
    return format;
}

// The number formats of a sheet's cells, each known by its place: 0 is
// General (a text's, or a number's without one), the others in the order
// first asked for. Asked for where the cells are made and read where they
// are written, on whatever threads those are.
class NumberFormats
{
public:
    NumberFormats() { m_formats.push_back(QByteArray()); }

    int indexOf(const QString &numberFormat)
    {
        if (numberFormat.isEmpty())
            return 0;
        const std::lock_guard lock(m_mutex);
        if (auto found = m_indices.constFind(numberFormat); found != m_indices.cend())
            return *found;
        m_formats.push_back(numberFormat.toLatin1());
        const int index = int(m_formats.size() - 1);
        m_indices.insert(numberFormat, index);
        return index;
    }

    QByteArray at(int index) const
    {
        const std::lock_guard lock(m_mutex);
        return m_formats.at(std::size_t(index));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_formats;
    QHash<QString, int> m_indices;
};

// One sheet of a new workbook, packed beside its target and put in its
// place only whole: a failure leaves no part of it behind and an existing
// target as it was. Row 0 is the header row; with the table look it is bold
// white on the dark fill and the rows below are banded and bordered, their
// columns made as wide as their longest text on finish(). The writing
// (text(), number(), writeText(), writeNumber(), finish()) is done on one
// thread at a time.
class SheetWriter
{
public:
    SheetWriter(const QString &path, const char *sheetName, int columns, bool withLook)
        : m_file(path)
        , m_workbook(m_file.workbook())
        , m_withLook(withLook)
        , m_widest(std::size_t(columns), 0)
        , m_lastText(std::size_t(columns))
        , m_lastUtf8(std::size_t(columns))
    {
        m_sheet = workbook_add_worksheet(m_workbook, sheetName);
        if (!m_sheet)
            throw WorkbookError(WorkbookFile::cannotWrite(
                path,
                QStringLiteral("лист не может называться \"%1\"").arg(QString::fromUtf8(sheetName ? sheetName : ""))));
        m_header = withLook ? cellFormat(m_workbook, true, kHeaderFill, true) : nullptr;
    }

    NumberFormats &numberFormats() { return m_numberFormats; }

    // Rows and columns count from 0 and stay far below the sheet's limits,
    // which libxlsxwriter counts unsigned.
    void text(int sheetRow, int column, const QString &text)
    {
        noteWidth(column, text.size());
        // A column's runs of rows repeat their texts (labels, directions):
        // the last one's UTF-8 is kept.
        QString &last = m_lastText[std::size_t(column)];
        QByteArray &utf8 = m_lastUtf8[std::size_t(column)];
        if (utf8.isNull() || text.constData() != last.constData() || text != last) {
            last = text;
            utf8 = text.toUtf8();
            if (utf8.isNull())
                utf8 = QByteArray("");
        }
        writeText(sheetRow, column, utf8.constData());
    }

    // A number below the header, shown in `numberFormat` ("" for General);
    // `shown` is its text, for the column's width.
    void number(int sheetRow, int column, double value, const QString &numberFormat, const QString &shown)
    {
        noteWidth(column, shown.size());
        writeNumber(sheetRow, column, value, m_numberFormats.indexOf(numberFormat));
    }

    // A cell made elsewhere: a text's UTF-8, a number in the number format
    // of that place in numberFormats(). Its width is the maker's to note.
    void writeText(int sheetRow, int column, const char *utf8)
    {
        note(worksheet_write_string(m_sheet, lxw_row_t(sheetRow), lxw_col_t(column), utf8,
                                    sheetRow == 0 ? m_header : bandFormat(sheetRow - 1, 0)));
    }

    void writeNumber(int sheetRow, int column, double value, int numberFormat)
    {
        note(worksheet_write_number(m_sheet, lxw_row_t(sheetRow), lxw_col_t(column), value,
                                    bandFormat(sheetRow - 1, numberFormat)));
    }

    // The column is at least `width` characters wide.
    void noteWidth(int column, qsizetype width)
    {
        qsizetype &widest = m_widest[std::size_t(column)];
        widest = qMax(widest, width);
    }

    // Packs the workbook into its file; throws a WorkbookError when any
    // cell or the packing failed.
    void finish()
    {
        // Columns as wide as their longest text, as a table look that fits
        // its columns leaves them.
        if (m_withLook) {
            for (std::size_t column = 0; column < m_widest.size(); ++column)
                worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column),
                                     qBound(8.0, double(m_widest[column]) + 2, 60.0), nullptr);
        }
        m_file.commit();
    }

private:
    void note(lxw_error e) { m_file.check(e); }

    // The format of a body row's cell by its band and number format (0 for
    // text), made as the first cell needs it; the sheet's styles are listed
    // in that order. A sheet without the look has one band and writes its
    // text without a format.
    lxw_format *bandFormat(int row, int numberFormat)
    {
        static constexpr std::array<std::optional<lxw_color_t>, 2> kBandFills = {std::nullopt, kBandFill};
        const std::size_t band = m_withLook ? std::size_t(row % 2) : 0;
        std::vector<std::optional<lxw_format *>> &formats = m_bands[band];
        if (std::size_t(numberFormat) < formats.size() && formats[std::size_t(numberFormat)])
            return *formats[std::size_t(numberFormat)];
        if (std::size_t(numberFormat) >= formats.size())
            formats.resize(std::size_t(numberFormat) + 1);
        lxw_format *format = !m_withLook && numberFormat == 0
                                 ? nullptr
                                 : cellFormat(m_workbook, m_withLook, kBandFills[band], false,
                                              QString::fromLatin1(m_numberFormats.at(numberFormat)));
        formats[std::size_t(numberFormat)] = format;
        return format;
    }

    WorkbookFile m_file;
    lxw_workbook *m_workbook;
    bool m_withLook;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    NumberFormats m_numberFormats;
    std::array<std::vector<std::optional<lxw_format *>>, 2> m_bands;
    std::vector<qsizetype> m_widest;
    std::vector<QString> m_lastText;
    std::vector<QByteArray> m_lastUtf8;
};

// A list cell ready for the sheet: a number and the place of its number
// format, or a text's UTF-8; and the width of the text the list shows.
struct CellValue
{
    bool isNumber = false;
    double number = 0;
    int numberFormat = 0;
    QByteArray utf8;
    qsizetype width = 0;
};

CellValue cellValue(int column, const QString &text, const reports::ViewFormats &formats, NumberFormats &numberFormats)
{
    CellValue value;
    value.width = text.size();
    if (const SheetValue sheet = sheetValue(column, text, formats); sheet.number) {
        value.isNumber = true;
        value.number = *sheet.number;
        value.numberFormat = numberFormats.indexOf(sheet.numberFormat);
    } else {
        value.utf8 = text.toUtf8();
    }
    return value;
}

// The cell values of a column's recent keys (days, times of day, seconds,
// kopecks).
using KeptValues = KeyedMemo<CellValue>;

// A column whose runs of rows repeat one text (labels, directions, months):
// the last text's UTF-8.
struct RepeatedText
{
    QString text;
    QByteArray utf8;

    const QByteArray &of(const QString &next)
    {
        if (utf8.isNull() || next.constData() != text.constData() || next != text) {
            text = next;
            utf8 = next.toUtf8();
            if (utf8.isNull())
                utf8 = QByteArray("");
        }
        return utf8;
    }
};

// A row's cell as the sheet's writing thread takes it.
struct QueuedCell
{
    enum Kind : quint8 { None, Text, Number };
    double number = 0;
    quint32 at = 0; // a text's first byte in its batch, a number's format
    Kind kind = None;
};

// Rows made and not yet written: kColumns cells a row, the texts' UTF-8
// each ended by a 0.
struct RowBatch
{
    int firstRow = 0; // in the sheet
    int rows = 0;
    std::vector<QueuedCell> cells;
    std::vector<char> bytes;

    QueuedCell *addRow()
    {
        ++rows;
        cells.resize(cells.size() + kColumns);
        return cells.data() + cells.size() - kColumns;
    }

    void text(QueuedCell &cell, const char *utf8, qsizetype size)
    {
        cell.kind = QueuedCell::Text;
        cell.at = quint32(bytes.size());
        bytes.insert(bytes.end(), utf8, utf8 + size);
        bytes.push_back('\0');
    }

    // A text as the list holds it; plain ASCII (phone numbers) is copied
    // as it is.
    void text(QueuedCell &cell, const QString &text)
    {
        const ushort *chars = text.utf16();
        const qsizetype size = text.size();
        bool ascii = true;
        for (qsizetype i = 0; i < size && ascii; ++i)
            ascii = chars[i] < 0x80 && chars[i] != 0;
        if (!ascii) {
            const QByteArray utf8 = text.toUtf8();
            this->text(cell, utf8.constData(), utf8.size());
            return;
        }
        cell.kind = QueuedCell::Text;
        cell.at = quint32(bytes.size());
        for (qsizetype i = 0; i < size; ++i)
            bytes.push_back(char(chars[i]));
        bytes.push_back('\0');
    }

    void value(QueuedCell &cell, const CellValue &value)
    {
        if (value.isNumber) {
            cell.kind = QueuedCell::Number;
            cell.number = value.number;
            cell.at = quint32(value.numberFormat);
        } else {
            text(cell, value.utf8.constData(), value.utf8.size());
        }
    }

    void clear()
    {
        rows = 0;
        cells.clear();
        bytes.clear();
    }
};

} // namespace

QStringList workbookHeaders()
{
    return {QStringLiteral("Имя, номер"), QStringLiteral("Дата"),        QStringLiteral("Время"),
            QStringLiteral("Тип звонка"), QStringLiteral("Направление"), QStringLiteral("№ телефона"),
            QStringLiteral("Время"),      QStringLiteral("Деньги"),      QStringLiteral("Кол. звонков"),
            QStringLiteral("Месяц")};
}

// The report's sheet: its cells are made on the thread that gives the rows
// and written by a thread of its own, a few batches of rows behind, so that
// making them and libxlsxwriter's writing go on at once.
struct ReportSheetWriter::Sheet
{
    static constexpr int kBatchRows = 1024;
    static constexpr int kMostQueued = 4; // batches made and not yet written

    Sheet(const QString &path, const reports::ViewFormats &viewFormats, bool withLook)
        : formats(viewFormats)
        , texts(viewFormats, false)
        , sheet(path, "Отчет", kColumns, withLook)
        , batch(std::make_shared<RowBatch>())
        , writer(1)
    {
        result.path = path;
    }

    // The row's batch; when it is full it goes to the writing thread.
    QueuedCell *addRow()
    {
        if (batch->rows == 0)
            batch->firstRow = sheetRows;
        ++sheetRows;
        return batch->addRow();
    }

    void rowDone()
    {
        if (batch->rows >= kBatchRows)
            post();
    }

    void noteWidth(int column, qsizetype width)
    {
        qsizetype &widest = widths[std::size_t(column)];
        widest = qMax(widest, width);
    }

    void put(QueuedCell *cells, int column, const CellValue &value)
    {
        noteWidth(column, value.width);
        batch->value(cells[column], value);
    }

    void putRepeated(QueuedCell *cells, int column, const QString &text)
    {
        noteWidth(column, text.size());
        const QByteArray &utf8 = repeated[std::size_t(column)].of(text);
        batch->text(cells[column], utf8.constData(), utf8.size());
    }

    // Each column's cells repeat their texts (dates, times, sums): a text's
    // cell is worked out once.
    const CellValue &valueOf(int column, const QString &text)
    {
        QHash<QString, CellValue> &known = values[std::size_t(column)];
        auto found = known.constFind(text);
        if (found != known.cend())
            return *found;
        if (known.size() >= 1 << 16)
            known.clear();
        return *known.insert(text, cellValue(column, text, formats, sheet.numberFormats()));
    }

    // A call's cell of a column whose text is worked out from one value.
    const CellValue &callValue(KeptValues &kept, qint64 key, const reports::CallCells &call, int column)
    {
        return kept.get(key,
                        [&] { return cellValue(column, texts.cell(call, column), formats, sheet.numberFormats()); });
    }

    void post()
    {
        std::shared_ptr<RowBatch> full = std::exchange(batch, nullptr);
        {
            std::unique_lock lock(mutex);
            written.wait(lock, [&] { return queued < kMostQueued || writer.failed(); });
            if (!spare.empty()) {
                batch = std::move(spare.back());
                spare.pop_back();
            }
            // After a failed batch no more are written: finish() throws
            // what the writing threw.
            if (!writer.failed())
                ++queued;
            else
                full = nullptr;
        }
        if (!batch)
            batch = std::make_shared<RowBatch>();
        batch->clear();
        if (full)
            writer.post([this, full] { write(full); });
    }

    // On the writing thread.
    void write(const std::shared_ptr<RowBatch> &rows)
    {
        struct Done
        {
            Sheet &sheet;
            const std::shared_ptr<RowBatch> &rows;
            ~Done()
            {
                const std::lock_guard lock(sheet.mutex);
                --sheet.queued;
                sheet.spare.push_back(rows);
                sheet.written.notify_all();
            }
        } done{*this, rows};
        const QueuedCell *cell = rows->cells.data();
        for (int row = rows->firstRow; row < rows->firstRow + rows->rows; ++row) {
            for (int column = 0; column < kColumns; ++column, ++cell) {
                if (cell->kind == QueuedCell::Text)
                    sheet.writeText(row, column, rows->bytes.data() + cell->at);
                else if (cell->kind == QueuedCell::Number)
                    sheet.writeNumber(row, column, cell->number, int(cell->at));
            }
        }
    }

    WorkbookResult finish()
    {
        if (batch->rows > 0)
            post();
        writer.finish();
        for (int column = 0; column < kColumns; ++column)
            sheet.noteWidth(column, widths[std::size_t(column)]);
        sheet.finish();
        return result;
    }

    // Where the rows are given.
    WorkbookResult result;
    reports::ViewFormats formats;
    reports::CallTexts texts;
    int sheetRows = 1; // the header row
    std::array<qsizetype, kColumns> widths{};
    std::array<QHash<QString, CellValue>, kColumns> values;
    std::array<RepeatedText, kColumns> repeated;
    KeptValues dates{8};
    KeptValues times{17}; // a day has 86,400 seconds
    KeptValues types{6};
    KeptValues durations{12};
    KeptValues money{12};
    std::optional<CellValue> count;

    // Where they are written.
    SheetWriter sheet;
    std::shared_ptr<RowBatch> batch;
    std::mutex mutex;
    std::condition_variable written; // a batch was written
    int queued = 0;
    std::vector<std::shared_ptr<RowBatch>> spare;
    // Last, so that it ends first: a writer given up on stops its thread
    // before the sheet goes.
    WorkerPool writer;
};

ReportSheetWriter::ReportSheetWriter(const QString &path, const reports::ViewFormats &formats, bool withLook)
    : m_sheet(std::make_unique<Sheet>(path, formats, withLook))
{
    const QStringList headers = workbookHeaders();
    for (int column = 0; column < kColumns; ++column)
        m_sheet->sheet.text(0, column, headers.at(column));
}

ReportSheetWriter::~ReportSheetWriter() = default;

bool ReportSheetWriter::fitsRow()
{
    if (m_sheet->sheetRows < kSheetRows)
        return true;
    m_sheet->result.sheetFull = true;
    return false;
}

void ReportSheetWriter::addRow(const reports::ListRowCells &cells, int count)
{
    if (!fitsRow())
        return;
    Sheet &s = *m_sheet;
    QueuedCell *row = s.addRow();
    s.putRepeated(row, 0, *cells[0]);
    const int columns = qMin(count, kColumns);
    for (int column = 1; column < columns; ++column) {
        const QString &text = *cells[std::size_t(column)];
        // Only figures, dates and times may be numbers (see sheetValue).
        const bool mayBeNumber = column != reports::ListColumn::Type && column != reports::ListColumn::Direction &&
                                 column != reports::ListColumn::Number && column != reports::ListColumn::Month;
        if (mayBeNumber)
            s.put(row, column, s.valueOf(column, text));
        else
            s.putRepeated(row, column, text);
    }
    if (columns == kColumns)
        ++s.result.rowsWritten;
    s.rowDone();
}

void ReportSheetWriter::addCall(const reports::CallCells &call)
{
    namespace ListColumn = reports::ListColumn;
    if (!fitsRow())
        return;
    Sheet &s = *m_sheet;
    QueuedCell *row = s.addRow();
    s.putRepeated(row, ListColumn::Subscriber, call.label);
    s.put(row, ListColumn::Date, s.callValue(s.dates, call.day, call, ListColumn::Date));
    s.put(row, ListColumn::Time, s.callValue(s.times, call.msecs, call, ListColumn::Time));
    s.put(row, ListColumn::Type, s.callValue(s.types, call.type, call, ListColumn::Type));
    s.putRepeated(row, ListColumn::Direction, call.direction);
    s.noteWidth(ListColumn::Number, call.otherParty.size());
    s.batch->text(row[ListColumn::Number], call.otherParty);
    s.put(row, ListColumn::Duration, s.callValue(s.durations, call.seconds, call, ListColumn::Duration));
    s.put(row, ListColumn::Money, s.callValue(s.money, call.money.units(), call, ListColumn::Money));
    if (!s.count)
        s.count =
            cellValue(ListColumn::Count, s.texts.cell(call, ListColumn::Count), s.formats, s.sheet.numberFormats());
    s.put(row, ListColumn::Count, *s.count);
    s.putRepeated(row, ListColumn::Month, call.monthText);
    ++s.result.rowsWritten;
    s.rowDone();
}

WorkbookResult ReportSheetWriter::finish()
{
    return m_sheet->finish();
}

WorkbookResult writeReportWorkbook(const QAbstractItemModel &list, const QString &path,
                                   const WorkbookProgress &progress)
{
    // A row lacking its cells stops the sheet there; the table look then
    // stays off, as the sheet is not the whole report.
    const int rows = list.rowCount();
    int lastRow = qMin(rows, kSheetRows - 1);
    std::optional<int> stoppedAtRow;
    QString stoppedCaption;
    for (int row = 0; row < lastRow && !stoppedAtRow; ++row) {
        for (int column = 1; column < kColumns; ++column) {
            if (!list.data(list.index(row, column), Qt::DisplayRole).isValid()) {
                stoppedAtRow = row;
                stoppedCaption = list.data(list.index(row, 0), Qt::DisplayRole).toString();
                break;
            }
        }
    }
    if (stoppedAtRow)
        lastRow = *stoppedAtRow + 1;

    ReportSheetWriter writer(path, listFormats(list), !stoppedAtRow);
    std::array<QString, kColumns> texts;
    reports::ListRowCells cells;
    for (int column = 0; column < kColumns; ++column)
        cells[std::size_t(column)] = &texts[std::size_t(column)];
    for (int row = 0; row < lastRow; ++row) {
        texts[0] = list.data(list.index(row, 0), Qt::DisplayRole).toString();
        int count = 1;
        for (; count < kColumns; ++count) {
            const QVariant cell = list.data(list.index(row, count), Qt::DisplayRole);
            if (!cell.isValid())
                break;
            texts[std::size_t(count)] = cell.toString();
        }
        writer.addRow(cells, count);
        if (progress && row % 1000 == 999)
            progress(row + 1);
    }
    WorkbookResult result = writer.finish();
    result.stoppedAtRow = stoppedAtRow;
    result.stoppedCaption = stoppedCaption;
    result.sheetFull = !stoppedAtRow && rows > lastRow;
    return result;
}

WorkbookResult writeRowsWorkbook(const WorkbookRows &rows, const QString &path)
{
    WorkbookResult result;
    result.path = path;
    const int columns = int(rows.headers.size());
    const int lastRow = int(qMin(rows.rows.size(), qsizetype(kSheetRows - 1)));
    result.sheetFull = rows.rows.size() > lastRow;

    const QByteArray sheetName = rows.sheetName.toUtf8();
    SheetWriter sheet(path, sheetName.isEmpty() ? nullptr : sheetName.constData(), columns, true);
    for (int column = 0; column < columns; ++column)
        sheet.text(0, column, rows.headers.at(column));
    for (int row = 0; row < lastRow; ++row) {
        const QStringList &cells = rows.rows.at(row);
        for (int column = 0; column < columns; ++column) {
            const QString text = cells.value(column);
            std::optional<double> number;
            if (rows.numeric.value(column) && !text.isEmpty())
                number = reports::readNumberText(text, rows.locale);
            if (number)
                sheet.number(row + 1, column, *number, numberFormatOf(text, rows.locale).value_or(QString()), text);
            else
                sheet.text(row + 1, column, text);
        }
        ++result.rowsWritten;
    }
    sheet.finish();
    return result;
}

namespace {

// A folder others may write to (the system's temp folder, /tmp, a folder
// open to everyone) is no place for a user's report: anyone could read it,
// or put a file of theirs under its name.
bool sharedWithOthers(const QFileInfo &folder)
{
    const QString path = folder.canonicalFilePath();
    return folder.permission(QFileDevice::WriteOther) || path == QFileInfo(QDir::tempPath()).canonicalFilePath() ||
           path == QFileInfo(QStringLiteral("/tmp")).canonicalFilePath();
}

} // namespace

QString exportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home = QDir::homePath();
    for (const QString &folder : {documents, home}) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && !sharedWithOthers(info))
            return folder;
    }
    throw WorkbookError(QStringLiteral("Некуда сохранить отчет: папка документов %1 и домашняя папка %2 "
                                       "отсутствуют или открыты для записи другим пользователям")
                            .arg(QDir::toNativeSeparators(documents), QDir::toNativeSeparators(home)));
}

QString reserveExportFile(const QString &folder, const QDateTime &when)
{
    const QString stem = QStringLiteral("Отчет %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name = attempt == 1 ? stem : QStringLiteral("%1 (%2)").arg(stem).arg(attempt);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".xlsx"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!file.exists())
            throw WorkbookError(QStringLiteral("Не удалось создать файл %1: %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    throw WorkbookError(
        QStringLiteral("Не удалось подобрать новое имя файла в папке %1").arg(QDir::toNativeSeparators(folder)));
}

QString stoppedRowMessage(const WorkbookResult &result)
{
    return QStringLiteral("Строка %1 отчета (\"%2\") не содержит ячеек: отчет был прерван. "
                          "В книгу выгружены строки до нее: %3")
        .arg(*result.stoppedAtRow + 1)
        .arg(result.stoppedCaption, QDir::toNativeSeparators(result.path));
}

QString sheetFullMessage(const WorkbookResult &result)
{
    return QStringLiteral("Лист вмещает %1 строк отчета; выгружены первые %1, остальные не поместились: %2")
        .arg(kSheetRows - 1)
        .arg(QDir::toNativeSeparators(result.path));
}

QString noSpreadsheetProgramMessage(const QString &path)
{
    return QStringLiteral("Не найдена программа для открытия книги. Отчет сохранен в файле %1")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace telvoro::spreadsheet
