/*
 * Collects a report run's groups or calls as compact rows and serves them to Qt views as texts
 * made on demand. A run calls begin, then reports its groups and calls, then ends with totals;
 * summary mode keeps one row per group, detail mode one per call. Repeated texts are interned in
 * m_texts and rows carry only their indices, so both are cleared together. Rows past m_announced
 * are stored but unknown to the views until flush, while text and hasCell reach them at once.
 * Sorting moves the rows, and with them m_openSummary and the views' persistent indexes.
 */
#include "reports/reportlistmodel.h"

#include "reports/viewsort.h"

#include <QDate>
#include <QTime>

#include <cstring>

namespace telvoro::reports {

namespace {

// Rows are announced to the views in batches, so that a long detailed run
// does not cost a view update per call.
constexpr int kAnnounceBatch = 4096;

} // namespace

QString ReportListModel::OtherParty::text(const ReportTexts &texts) const
{
    // At most 15 characters are held inline, so 0xFF cannot be mistaken for a length.
    if (size == kIndexed)
        return texts.at(index());
    return QString::fromLatin1(chars, size);
}

qint32 ReportListModel::OtherParty::index() const
{
    qint32 value = 0;
    // Copied bytewise because chars has no alignment for a qint32.
    std::memcpy(&value, chars, sizeof value);
    return value;
}

ReportListModel::ReportListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void ReportListModel::setFormats(const ViewFormats &formats)
{
    // Rows hold values and not formatted texts, so new formats need only a repaint of the
    // announced rows.
    m_texts.setFormats(formats);
    if (!m_rows.empty() && m_announced > 0)
        emit dataChanged(index(0, 0), index(m_announced - 1, ListColumn::ColumnCount - 1));
}

void ReportListModel::rowAdded()
{
    if (int(m_rows.size()) - m_announced >= kAnnounceBatch)
        flush();
}

void ReportListModel::flush()
{
    const int size = int(m_rows.size());
    if (size <= m_announced)
        return;
    beginInsertRows({}, m_announced, size - 1);
    // Must change between the two calls: rowCount returns it, and views ask for the count when the
    // insertion ends. With 4096 announced and 5000 held, rows 4096 to 4999 are inserted.
    m_announced = size;
    endInsertRows();
}

void ReportListModel::begin(bool detail)
{
    beginResetModel();
    m_rows.clear();
    m_announced = 0;
    m_texts.clear();
    // The remembered indices point into the texts just cleared; kept, they would give the new
    // run's rows labels that are no longer there.
    m_lastLabel = {};
    m_lastMonth = {};
    m_lastDirection = {};
    m_openSummary = -1;
    m_detail = detail;
    endResetModel();
    // Captions and widths depend on m_detail, so both signals wait until the new mode is set and
    // the reset is over.
    emit headerDataChanged(Qt::Horizontal, 0, ListColumn::ColumnCount - 1);
    emit columnsPrepared();
}

void ReportListModel::groupOpened(const QString &label, qint64)
{
    if (m_detail.value_or(false))
        return;
    Row row;
    row.label = m_texts.intern(label);
    m_rows.push_back(row);
    // Kept as a position, for groupClosed to fill in the figures once the group's calls are known.
    m_openSummary = qsizetype(m_rows.size()) - 1;
    rowAdded();
}

qint32 ReportListModel::internRepeated(const QString &text, LastText &last)
{
    // The pointer test spares comparing characters when a run of calls hands over the same shared
    // string.
    if (last.valid && (text.constData() == last.text.constData() || text == last.text))
        return last.index;
    last.index = m_texts.intern(text);
    // This copy also keeps the shared buffer alive, so a later string cannot turn up at the same
    // address with other characters.
    last.text = text;
    last.valid = true;
    return last.index;
}

ReportListModel::OtherParty ReportListModel::otherPartyOf(const CountedCall &call)
{
    OtherParty party;
    const QString &text = call.otherParty;
    // The two differ when a subscriber's line text stands for the number; such a text goes to the
    // string table below. A call without a number has both empty and is held inline with size 0.
    const bool isNumber = text.constData() == call.numberTel.constData() || text == call.numberTel;
    if (isNumber && text.size() <= OtherParty::kInline) {
        bool plain = true;
        for (qsizetype i = 0; i < text.size() && plain; ++i) {
            const char16_t c = text.at(i).unicode();
            // Only codes 1 to 127 pass: they fit one char and come back unchanged through
            // fromLatin1.
            plain = c > 0 && c < 0x80;
            party.chars[i] = char(c);
        }
        if (plain) {
            party.size = quint8(text.size());
            return party;
        }
    }
    // Characters left over from a broken-off inline attempt don't matter: index() reads just the
    // first four bytes, which are overwritten here.
    const qint32 index = m_texts.intern(text);
    std::memcpy(party.chars, &index, sizeof index);
    party.size = OtherParty::kIndexed;
    return party;
}

void ReportListModel::callCounted(const CountedCall &call)
{
    Row row;
    row.isCall = true;
    row.label = internRepeated(call.label, m_lastLabel);
    row.day = qint32(call.callData.toJulianDay());
    row.msecs = call.callTime.msecsSinceStartOfDay();
    row.type = qint16(call.type);
    row.direction = internRepeated(call.direction, m_lastDirection);
    row.otherParty = otherPartyOf(call);
    row.seconds = call.timeCall;
    row.money = call.money;
    row.count = 1;
    row.monthText = internRepeated(call.monthText, m_lastMonth);
    m_rows.push_back(row);
    rowAdded();
}

void ReportListModel::groupClosed(const GroupSummary &summary)
{
    // Detail mode opens no summary rows, so there is nothing to complete.
    if (m_detail.value_or(false) || m_openSummary < 0)
        return;
    Row &row = m_rows[std::size_t(m_openSummary)];
    row.seconds = summary.seconds;
    row.money = summary.money;
    row.count = summary.count;
    row.monthText = m_texts.intern(summary.monthText);
    row.closed = true;
    // Column 0 was already shown when the group opened, so the change starts at column 1. A row
    // not yet announced needs no signal, as flush will show it complete.
    if (m_openSummary < m_announced) {
        emit dataChanged(index(int(m_openSummary), 1), index(int(m_openSummary), ListColumn::ColumnCount - 1));
    }
    m_openSummary = -1;
}

// Announces the last rows, too few to fill a batch. A stopped run ends here as well, leaving its
// open summary row unclosed.
void ReportListModel::totals(const ReportTotals &, const TotalsTexts &)
{
    flush();
}

bool ReportListModel::hasCell(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= ListColumn::ColumnCount)
        return false;
    const Row &r = m_rows[std::size_t(row)];
    return column == ListColumn::Subscriber || r.isCall || r.closed;
}

QString ReportListModel::text(int row, int column) const
{
    if (!hasCell(row, column))
        return {};
    const Row &r = m_rows[std::size_t(row)];
    if (column == ListColumn::Subscriber)
        return m_texts.at(r.label);
    const NumberLocale &locale = m_texts.formats().locale;
    // An open summary row has already been turned away by hasCell, so the figures read here are
    // final.
    if (!r.isCall) {
        switch (column) {
        case ListColumn::Duration:
            return groupHoursText(r.seconds, locale);
        case ListColumn::Money:
            return moneyCellText(r.money, locale);
        case ListColumn::Count:
            return wholeNumberText(r.count);
        case ListColumn::Month:
            return m_texts.at(r.monthText);
        default:
            return {};
        }
    }
    // Made for its own column alone, as the string would be wasted on the others.
    const QString otherParty = column == ListColumn::Number ? r.otherParty.text(m_texts) : QString();
    const CallCells call{m_texts.at(r.label),     r.day,      r.msecs,   r.type,
                         m_texts.at(r.direction), otherParty, r.seconds, r.money,
                         m_texts.at(r.monthText)};
    return CallTexts::cellText(call, column, m_texts.formats());
}

// Rows of equal keys show equal texts in the column; the kind of row (call,
// closed or open summary) is part of the key.
qint64 ReportListModel::sortKey(int row, int column) const
{
    const Row &r = m_rows[std::size_t(row)];
    // The kind fills the two lowest bits under the value: 60 seconds give key 240 for a call and
    // 241 for a closed group.
    const qint64 kind = r.isCall ? 0 : (r.closed ? 1 : 2);
    qint64 value = 0;
    switch (column) {
    case ListColumn::Subscriber:
        return r.label; // the same text whatever the kind
    case ListColumn::Date:
        value = r.day;
        break;
    case ListColumn::Time:
        value = r.msecs;
        break;
    case ListColumn::Type:
        value = r.type;
        break;
    case ListColumn::Direction:
        value = r.direction;
        break;
    case ListColumn::Duration:
        value = r.seconds;
        break;
    case ListColumn::Money:
        value = r.money.units();
        break;
    case ListColumn::Count:
        value = r.count;
        break;
    case ListColumn::Month:
        value = r.monthText;
        break;
    }
    // Summary rows have no date, time, type, number or direction, so closed ones share key 1 in
    // such columns, and open ones share key 2 in every column but the first.
    if (!r.isCall && (!r.closed || column < ListColumn::Duration))
        value = 0; // an empty cell
    // Unsigned, so that nothing overflows; values past 2^62 (a sum of
    // 4.6e14 грн.) would share keys.
    return qint64(quint64(value) * 4 + quint64(kind));
}

int ReportListModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : m_announced;
}

int ReportListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ListColumn::ColumnCount;
}

QVariant ReportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_announced)
        return {};
    // A cell the row does not have (a stopped run's summary row) holds no
    // value at all, unlike an empty one; the chart and the export stop there.
    if (role == Qt::DisplayRole)
        return hasCell(index.row(), index.column()) ? QVariant(text(index.row(), index.column())) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return int((listColumnRightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ListColumn::ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return captions().at(section);
    if (role == Qt::TextAlignmentRole)
        return int((listColumnRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void ReportListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ListColumn::ColumnCount)
        return;
    // Unannounced rows could be sorted in among the announced ones, and views, seeing only the
    // first m_announced rows, would then miss others.
    flush();
    const int n = int(m_rows.size());
    const auto textOf = [&](int row) { return text(row, column); };
    const bool descending = order == Qt::DescendingOrder;
    // The numbers are held as texts, not as string indices: they are read
    // as they are.
    const std::vector<int> order_ =
        column == ListColumn::Number
            ? sortedRowOrder(n, textOf, m_texts.formats(), descending)
            : sortedRowOrder(
                  n, [&](int row) { return sortKey(row, column); }, textOf, m_texts.formats(), descending);
    // Sent before any row moves, because views answer it by saving their selection and current
    // cell as persistent indexes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    RowBlocks<Row> sorted;
    // The inverse of order_, from old row to new: order_ {2, 0, 1} gives newPlace {1, 2, 0}.
    std::vector<int> newPlace(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        sorted.push_back(m_rows[std::size_t(order_[std::size_t(i)])]);
        newPlace[std::size_t(order_[std::size_t(i)])] = i;
    }
    m_rows.swap(sorted);
    // Without this a sort in mid-run would let groupClosed write the group's figures into another
    // row.
    if (m_openSummary >= 0)
        m_openSummary = newPlace[std::size_t(m_openSummary)];
    // Read only now, so that it includes the indexes views created on layoutAboutToBeChanged.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.append(index(newPlace[std::size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace telvoro::reports
