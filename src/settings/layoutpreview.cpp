/*
 * Shows what an import would make of a sample of log lines under a given layout. Each line goes
 * through the import's own parser and becomes a row of cells with text, fault and hint, which the
 * table model then serves to a view. The model keeps the sample, the layout and the current date,
 * along with an error text for the sample and one for the layout. Each setter replaces its part
 * and rebuilds all the rows, so sample and layout may arrive in either order.
 */
#include "settings/layoutpreview.h"

#include "base/records.h"
#include "import/logfiles.h"

#include <cmath>

namespace telvoro::settings {

namespace {

using import::LineFault;

// A price as the import keeps it, with the decimal comma of the logs: to
// the kopeck, or with every digit a finer price has.
QString priceText(double price)
{
    // The tolerance takes up binary rounding: 0.29 * 100 is slightly below 29, yet the price is
    // shown as "0,29". A price of 0.125 gives 12.5 kopecks, fails the test and is shown in full as
    // "0,125".
    const bool kopecks = std::abs(price * 100 - std::round(price * 100)) < 1e-9;
    return QString::number(price, kopecks ? 'f' : 'g', kopecks ? 2 : 15).replace(u'.', u',');
}

// The date and time columns of a line whose date or time does not read: the
// texts they were read from, each with its fault.
void fillUnread(PreviewRow &row, const import::ParsedLine &parsed, const PerLogField<QString> &texts)
{
    // Both columns are filled whichever of them failed, so the log's text for the other one can be
    // seen beside it.
    row.cells[PreviewDate] = {texts[FieldData], parsed.fieldFaults[FieldData], {}};
    row.cells[PreviewTime] = {texts[FieldTime], parsed.fieldFaults[FieldTime], {}};
}

// Serves stored and rejected call lines alike; the faults of the single fields decide what each
// cell shows.
void fillCall(PreviewRow &row, const import::ParsedLine &parsed, const PerLogField<QString> &texts)
{
    const CallRecord &call = parsed.call;
    // A field that keeps the line from being stored shows the text that did
    // not read; the others show what is stored.
    const auto cell = [&](PreviewColumn column, LogField field, const QString &value, QString hint = {}) {
        const std::optional<LineFault> fault = parsed.fieldFaults[field];
        // Where the stored value is written differently from the log, the hint keeps the log's
        // text: a date logged as "5.3.2024" and shown as "05.03.2024" gets "В логе: «5.3.2024»". A
        // cell with a fault gets no hint, as it shows the log's text itself.
        if (!fault && texts[field] != value && hint.isEmpty())
            hint = QStringLiteral("В логе: «%1»").arg(texts[field]);
        row.cells[column] = {fault ? texts[field] : value, fault, fault ? QString() : hint};
    };
    cell(PreviewDate, FieldData, call.callData.toString(QStringLiteral("dd.MM.yyyy")));
    cell(PreviewTime, FieldTime, call.callTime.toString(QStringLiteral("HH:mm:ss")));
    // The type as stored, its name and its code; the log's text in the hint.
    QString typeHint = QStringLiteral("В логе: «%1»").arg(texts[FieldType]);
    // The stored type can differ from the one the map gave for the log's text; the hint then names
    // the reason.
    if (call.type != parsed.mappedType)
        typeHint += QStringLiteral("; SMS по «1 Msg» в продолжительности");
    if (call.type) {
        // Codes count from 1 and the list of names from 0, so code 3 takes the name at index 2. A
        // code past the end of the list gives an empty name instead of a failed access.
        row.cells[PreviewType] = {callTypeNames().value(*call.type - 1), {}, typeHint};
        row.cells[PreviewTypeCode] = {QString::number(*call.type), {}, {}};
    } else {
        // The code cell is left empty here, as there is no code to show.
        row.cells[PreviewType] = {QStringLiteral("—"), {}, typeHint + QStringLiteral("; тип не определён")};
    }
    cell(PreviewDirection, FieldDir, call.direction);
    cell(PreviewNumber, FieldNum, parsed.dialledNumber);
    cell(PreviewDuration, FieldLen, QString::number(call.timeCall));
    cell(PreviewPrice, FieldPrice, priceText(call.priceTarif));
    cell(PreviewReferencePrice, FieldPriceS, priceText(call.price));
}

} // namespace

QList<PreviewRow> previewRows(const import::LogSample &sample, const LogFormatProfile &profile, const CallTypeMap &map,
                              QDate today)
{
    QList<PreviewRow> rows;
    rows.reserve(sample.lines.size());
    import::LogParser parser(profile, map, today);
    // Counts every line of the sample, whatever its kind, so the numbers follow the lines'
    // positions without gaps.
    qint64 number = 0;
    for (const import::SampleLine &line : sample.lines) {
        PreviewRow row;
        row.lineNumber = ++number;
        row.cells[PreviewLineNumber].text = QString::number(number);
        if (line.overlong) {
            row.kind = PreviewLineKind::Overlong;
            row.fault = LineFault::Overlong;
            row.cells[PreviewKind].fault = row.fault;
            rows.append(std::move(row));
            continue;
        }
        row.cells[PreviewLineText].text = line.text;
        // The same parser goes through the whole sample in order, because a subscriber read on one
        // line carries over to the lines after it. A new parser for each line would lose that.
        const import::ParsedLine parsed = parser.parse(line.text);
        // Taken right after parse(), while the parser still holds the texts of this line.
        const PerLogField<QString> texts = parser.fieldTexts();
        row.subscriber = parsed.subscriberNumber;
        row.fault = parsed.fault;
        // Asked before the fault, so a call line that is rejected keeps its filled cells even when
        // a fault is set on it as well.
        if (parsed.isCallLine) {
            row.kind = parsed.rejected ? PreviewLineKind::Rejected : PreviewLineKind::Call;
            fillCall(row, parsed, texts);
        } else if (parsed.fault) {
            row.kind = PreviewLineKind::Unread;
            // The fault of a line that is too short is shown on the line's kind; other faults go
            // to the date and time cells they were read from.
            if (*parsed.fault == LineFault::TooShort)
                row.cells[PreviewKind].fault = parsed.fault;
            else
                fillUnread(row, parsed, texts);
        } else if (parsed.subscriberNumber) {
            row.kind = PreviewLineKind::Subscriber;
        }
        // Has to wait until both kind and subscriber are set, as the text is made from the two.
        row.cells[PreviewKind].text = previewKindText(row);
        rows.append(std::move(row));
    }
    return rows;
}

QString previewKindText(const PreviewRow &row)
{
    // A subscriber line leaves kind empty, so only the subscriber is named. A call line that
    // carries a number gets both, as in "абонент 123, звонок"; without a subscriber the kind
    // stands alone.
    QString kind;
    switch (row.kind) {
    case PreviewLineKind::PassedOver:
        kind = QStringLiteral("—");
        break;
    case PreviewLineKind::Subscriber:
        break;
    case PreviewLineKind::Call:
        kind = QStringLiteral("звонок");
        break;
    case PreviewLineKind::Rejected:
        kind = QStringLiteral("не сохраняется");
        break;
    case PreviewLineKind::Unread:
        kind = QStringLiteral("не читается");
        break;
    case PreviewLineKind::Overlong:
        kind = QStringLiteral("слишком длинная");
        break;
    }
    if (!row.subscriber)
        return kind;
    const QString subscriber = QStringLiteral("абонент %1").arg(row.subscriber->trimmed());
    return kind.isEmpty() ? subscriber : subscriber + QStringLiteral(", ") + kind;
}

QString firstLogFile(const SettingsEditState &state)
{
    // Without a folder nothing is listed. A folder with no matching file also ends in an empty
    // string, through value(0).
    if (state.logFolder.isEmpty())
        return {};
    return import::listLogFiles(state.logFolder, state.fileMask).files.value(0);
}

LayoutPreviewModel::LayoutPreviewModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void LayoutPreviewModel::setSample(import::LogSample sample)
{
    m_sample = std::move(sample);
    // An error left from an earlier file would otherwise hide the counts, since summary() puts it
    // first.
    m_sampleError.clear();
    refresh();
}

void LayoutPreviewModel::setSampleError(const QString &path, const QString &message)
{
    // The old lines go, so the table does not show one file's rows under another file's error; the
    // path is kept.
    m_sample = {};
    m_sample.path = path;
    m_sampleError = message;
    refresh();
}

void LayoutPreviewModel::setEditState(const SettingsEditState &state)
{
    try {
        m_layout = editedLayout(state);
        m_problem.clear();
    } catch (const SettingsError &e) {
        // The last good layout is dropped, not kept: the table empties, and summary() says why.
        m_layout.reset();
        m_problem = QStringLiteral("Формат не читается: %1").arg(e.message());
    }
    refresh();
}

void LayoutPreviewModel::setLayout(const LogFormatProfile &profile, const CallTypeMap &map)
{
    // Takes a finished layout, so there is nothing to fail; a problem left by setEditState() has
    // to be cleared all the same.
    m_layout = EditedLayout{profile, map};
    m_problem.clear();
    refresh();
}

void LayoutPreviewModel::setToday(QDate today)
{
    // The parser is given this date, so the rows made with the earlier one are out of date.
    m_today = today;
    refresh();
}

void LayoutPreviewModel::refresh()
{
    // The number of rows and any cell may change, hence a full reset. The rows must be replaced
    // between the two calls, or a view could hold indexes into rows that are gone. Without a
    // layout there are no rows.
    beginResetModel();
    m_rows = m_layout ? previewRows(m_sample, m_layout->profile, m_layout->map, m_today) : QList<PreviewRow>();
    endResetModel();
}

QString LayoutPreviewModel::summary() const
{
    // The first thing that stands in the way is reported: the file's error, then the layout's
    // problem, then that no file is chosen. The counts come only after these.
    if (!m_sampleError.isEmpty())
        return m_sampleError;
    if (!m_problem.isEmpty())
        return m_problem;
    if (m_sample.path.isEmpty())
        return QStringLiteral("Файл не выбран");
    int calls = 0;
    int rejected = 0;
    int unread = 0;
    int subscribers = 0;
    // Subscribers are counted apart from the kinds: a call line that carries a number adds to
    // both, so the figures need not add up to the number of lines. A subscriber found on two lines
    // counts twice.
    for (const PreviewRow &row : m_rows) {
        calls += row.kind == PreviewLineKind::Call;
        rejected += row.kind == PreviewLineKind::Rejected;
        unread += row.kind == PreviewLineKind::Unread || row.kind == PreviewLineKind::Overlong;
        subscribers += row.subscriber.has_value();
    }
    QString text = QStringLiteral("Строк: %1%2. Звонков: %3, не сохраняются: %4, не читаются: %5, абонентов: %6")
                       .arg(m_rows.size())
                       .arg(m_sample.wholeFile ? QString() : QStringLiteral(" (начало файла)"))
                       .arg(calls)
                       .arg(rejected)
                       .arg(unread)
                       .arg(subscribers);
    return text;
}

int LayoutPreviewModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LayoutPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : PreviewColumnCount;
}

QVariant LayoutPreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= PreviewColumnCount)
        return {};
    const PreviewRow &row = m_rows.at(index.row());
    const PreviewCell &cell = row.cells[std::size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::ToolTipRole:
        // A fault outranks a hint. The line's full text comes last, and only in its own column,
        // where the cell may be too narrow for it.
        if (cell.fault)
            return import::lineFaultText(*cell.fault);
        if (!cell.hint.isEmpty())
            return cell.hint;
        if (index.column() == PreviewLineText && !cell.text.isEmpty())
            return cell.text;
        return {};
    case kFaultRole:
        // -1 marks a cell without a fault, so a reader of the role gets a number in either case.
        return cell.fault ? int(*cell.fault) : -1;
    case kKindRole:
        // The kind belongs to the row, so every column gives the same answer.
        return int(row.kind);
    case Qt::TextAlignmentRole:
        if (index.column() == PreviewLineNumber || index.column() == PreviewDuration ||
            index.column() == PreviewPrice || index.column() == PreviewReferencePrice)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

QVariant LayoutPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= PreviewColumnCount)
        return {};
    // Short headings, the fields' captions of the dialog as their tool tips.
    static const std::array<std::pair<QString, QString>, PreviewColumnCount> headings = {{
        {QStringLiteral("№"), QStringLiteral("Номер строки в файле")},
        {QStringLiteral("Строка"), QStringLiteral("Что эта строка для загрузки")},
        {QStringLiteral("Дата"), QStringLiteral("Дата звонка")},
        {QStringLiteral("Время"), QStringLiteral("Время звонка")},
        {QStringLiteral("Тип"), QStringLiteral("Тип звонка по списку типов")},
        {QStringLiteral("Код"), QStringLiteral("Код типа звонка")},
        {QStringLiteral("Направление"), QStringLiteral("Направление вызова")},
        {QStringLiteral("Номер"), QStringLiteral("Номер телефона")},
        {QStringLiteral("Длит., с"), QStringLiteral("Продолжительность, секунд")},
        {QStringLiteral("Баланс."), QStringLiteral("Стоимость балансовая")},
        {QStringLiteral("Справ."), QStringLiteral("Стоимость справочная")},
        {QStringLiteral("Текст строки"), QStringLiteral("Строка лога как она есть")},
    }};
    // The section is used directly as the index, so the headings must stand in the order of the
    // columns; a new column needs its pair at the same place.
    const auto &[heading, hint] = headings[std::size_t(section)];
    if (role == Qt::DisplayRole)
        return heading;
    if (role == Qt::ToolTipRole)
        return hint;
    return {};
}

} // namespace telvoro::settings
