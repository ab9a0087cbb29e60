/*
 * Stores a report run's groups and calls in two flat lists and shows them as a tree: a header per
 * group, under it a folder with the call lines, then the summaries. The sink methods append to the
 * lists and count what is pending; flush() then raises the announced counters and flags inside
 * begin/endInsertRows. The item model methods size the tree by these announced values, so views
 * are not shown rows before their announcement. forEachNode and nodeCount go by the stored data
 * instead.
 */
#include "reports/reporttreemodel.h"

#include <QDate>
#include <QTime>

namespace telvoro::reports {

namespace {

// Nodes are announced to the views in batches, so that a long detailed run
// does not cost a view update per call.
constexpr qsizetype kAnnounceBatch = 4096;
// The time, money and count rows of a closed group; childKind and forEachGroupNode keep them in
// this order.
constexpr int kSummaries = 3;

// Where an index stands: 0 for a header (top level); for a group g, 2(g+1)
// for a child of its header and 2(g+1)+1 for a DetailLine in its folder.
constexpr quintptr headerChildId(std::size_t group)
{
    // The + 1 keeps group 0 clear of id 0, which marks headers. Group 3 gives 8 here and 9 for the
    // lines in its folder; id / 2 - 1 turns both back into 3, and the parity tells the level.
    return 2 * (group + 1);
}
constexpr quintptr folderChildId(std::size_t group)
{
    return 2 * (group + 1) + 1;
}

} // namespace

ReportTreeModel::ReportTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ReportTreeModel::setFormats(const ViewFormats &formats)
{
    // Rows keep raw values and their texts are made on request, so a reset is enough to have them
    // shown in the new formats.
    beginResetModel();
    m_texts.setFormats(formats);
    endResetModel();
}

void ReportTreeModel::begin(bool)
{
    // The detail flag is not needed: a folder appears once a group has calls. Calls hold indices
    // into m_texts, so both are emptied within one reset.
    beginResetModel();
    m_groups.clear();
    // clear() alone would keep the capacity of a large earlier report.
    m_groups.shrink_to_fit();
    m_calls.clear();
    m_calls.shrink_to_fit();
    m_announcedGroups = 0;
    m_pending = 0;
    m_texts.clear();
    endResetModel();
}

void ReportTreeModel::groupOpened(const QString &label, qint64 month)
{
    Group group;
    group.header = label + QStringLiteral(" - ") + monthName(month);
    // A group's calls lie together in m_calls from this position on, because callCounted appends
    // for the last group only.
    group.firstCall = m_calls.size();
    m_groups.push_back(std::move(group));
    if (++m_pending >= kAnnounceBatch)
        flush();
}

void ReportTreeModel::callCounted(const CountedCall &call)
{
    if (m_groups.empty())
        return;
    // Kept small, as a run may bring very many calls: texts as indices into m_texts, the date as a
    // Julian day, the time as milliseconds. callText turns them back.
    Call c;
    c.timeCall = call.timeCall;
    c.money = call.money;
    c.direction = m_texts.intern(call.direction);
    c.numberTel = m_texts.intern(call.numberTel);
    c.day = qint32(call.callData.toJulianDay());
    c.msecs = call.callTime.msecsSinceStartOfDay();
    c.type = qint16(call.type);
    m_calls.push_back(c);
    ++m_groups.back().calls;
    if (++m_pending >= kAnnounceBatch)
        flush();
}

void ReportTreeModel::groupClosed(const GroupSummary &summary)
{
    if (m_groups.empty())
        return;
    Group &group = m_groups.back();
    group.seconds = summary.seconds;
    group.money = summary.money;
    group.count = summary.count;
    // This flag gives the group its summary rows; a group left open by a stopped run has none.
    group.closed = true;
    if (++m_pending >= kAnnounceBatch)
        flush();
}

void ReportTreeModel::totals(const ReportTotals &, const TotalsTexts &)
{
    // Announces the rest that did not fill a batch. The totals themselves have no node in the
    // tree.
    flush();
}

// Announces what group g has gained since the last flush, in row order. The folder goes first
// because it is the parent of the call lines. Each flag or counter changes between the begin and
// end calls, since rowCount reads it and must give the old number until then.
void ReportTreeModel::flushGroup(int g)
{
    Group &group = m_groups[std::size_t(g)];
    const QModelIndex header = createIndex(g, 0, quintptr(0));
    if (group.calls > 0 && !group.folderAnnounced) {
        beginInsertRows(header, 0, 0);
        group.folderAnnounced = true;
        endInsertRows();
    }
    if (group.announcedCalls < group.calls) {
        // The parent is the folder, row 0 under the header. With 100 lines announced and 250
        // stored, rows 100 to 249 are inserted.
        beginInsertRows(createIndex(0, 0, headerChildId(std::size_t(g))), group.announcedCalls, group.calls - 1);
        group.announcedCalls = group.calls;
        endInsertRows();
    }
    if (group.closed && !group.closedAnnounced) {
        // Summaries stand after the folder: rows 1 to 3 with one, 0 to 2 without.
        const int first = group.folderAnnounced ? 1 : 0;
        beginInsertRows(header, first, first + kSummaries - 1);
        group.closedAnnounced = true;
        endInsertRows();
    }
}

void ReportTreeModel::flush()
{
    m_pending = 0;
    // Only the last announced group can have grown since; later ones are new.
    if (m_announcedGroups > 0)
        flushGroup(m_announcedGroups - 1);
    // New groups arrive with what they already hold marked as announced, so inserting the headers
    // covers their children too. With 5 groups announced and 8 stored, rows 5 to 7 are inserted.
    const int size = int(m_groups.size());
    if (size > m_announcedGroups) {
        beginInsertRows({}, m_announcedGroups, size - 1);
        for (int g = m_announcedGroups; g < size; ++g) {
            Group &group = m_groups[std::size_t(g)];
            group.folderAnnounced = group.calls > 0;
            group.announcedCalls = group.calls;
            group.closedAnnounced = group.closed;
        }
        m_announcedGroups = size;
        endInsertRows();
    }
}

// Gives 0, 1, 3 or 4, counting announced rows only.
int ReportTreeModel::groupChildren(const Group &group) const
{
    return (group.folderAnnounced ? 1 : 0) + (group.closedAnnounced ? kSummaries : 0);
}

// The folder shifts the summaries by one: row 2 is the money row with a folder and the count row
// without. The row must be below groupChildren(group), as any larger one would pass for the count
// row.
ReportTreeModel::NodeKind ReportTreeModel::childKind(const Group &group, int row) const
{
    if (group.folderAnnounced) {
        if (row == 0)
            return NodeKind::DetailFolder;
        --row;
    }
    switch (row) {
    case 0:
        return NodeKind::TimeSummary;
    case 1:
        return NodeKind::MoneySummary;
    default:
        return NodeKind::CountSummary;
    }
}

QModelIndex ReportTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_announcedGroups ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    const quintptr id = parent.internalId();
    if (id == 0) {
        const Group &group = m_groups[std::size_t(parent.row())];
        return row < groupChildren(group) ? createIndex(row, 0, headerChildId(std::size_t(parent.row())))
                                          : QModelIndex();
    }
    // An even id is a header's child, and of these only the folder has children. Odd ids are call
    // lines, which are leaves.
    if (id % 2 == 0) {
        const std::size_t g = id / 2 - 1;
        const Group &group = m_groups[g];
        if (childKind(group, parent.row()) == NodeKind::DetailFolder && row < group.announcedCalls)
            return createIndex(row, 0, folderChildId(g));
    }
    return {};
}

QModelIndex ReportTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const quintptr id = child.internalId();
    const std::size_t g = id / 2 - 1;
    if (id % 2 == 0)
        return createIndex(int(g), 0, quintptr(0));
    // The folder is row 0 of its header, so the group alone identifies it. Row, column and id must
    // match what index() makes, or the views would take it for another node.
    return createIndex(0, 0, headerChildId(g));
}

int ReportTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_announcedGroups;
    // By Qt's convention only column 0 carries children.
    if (parent.column() != 0)
        return 0;
    const quintptr id = parent.internalId();
    if (id == 0)
        return groupChildren(m_groups[std::size_t(parent.row())]);
    if (id % 2 == 0) {
        const Group &group = m_groups[id / 2 - 1];
        if (childKind(group, parent.row()) == NodeKind::DetailFolder)
            return group.announcedCalls;
    }
    return 0;
}

int ReportTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ReportTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

// The index must be valid: an invalid one has id 0 and would pass for a header.
ReportTreeModel::NodeKind ReportTreeModel::kind(const QModelIndex &index) const
{
    const quintptr id = index.internalId();
    if (id == 0)
        return NodeKind::GroupHeader;
    if (id % 2 == 1)
        return NodeKind::DetailLine;
    return childKind(m_groups[id / 2 - 1], index.row());
}

QString ReportTreeModel::callText(const Call &call) const
{
    return DetailLine(QDate::fromJulianDay(call.day), QTime::fromMSecsSinceStartOfDay(call.msecs), call.type,
                      m_texts.at(call.direction), m_texts.at(call.numberTel), call.timeCall, call.money,
                      m_texts.formats());
}

// callRow counts from the group's first call and matters for DetailLine only.
QString ReportTreeModel::nodeText(const Group &group, NodeKind kind, int callRow) const
{
    switch (kind) {
    case NodeKind::GroupHeader:
        return group.header;
    case NodeKind::DetailFolder:
        return detailFolderText();
    case NodeKind::DetailLine:
        return callText(m_calls[group.firstCall + std::size_t(callRow)]);
    case NodeKind::TimeSummary:
        return timeSummaryText(group.seconds, m_texts.formats().locale);
    case NodeKind::MoneySummary:
        return moneySummaryText(group.money, m_texts.formats().locale);
    case NodeKind::CountSummary:
        return countSummaryText(group.count);
    }
    return {};
}

QString ReportTreeModel::text(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    const quintptr id = index.internalId();
    // A header's id does not name its group, but its row does.
    const std::size_t g = id == 0 ? std::size_t(index.row()) : std::size_t(id / 2 - 1);
    return nodeText(m_groups[g], kind(index), index.row());
}

QVariant ReportTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return text(index);
    if (role == KindRole)
        return int(kind(index));
    return {};
}

Qt::ItemFlags ReportTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Headers and folders go without this flag even while empty, because a later flush may give
    // them rows.
    if (kind(index) != NodeKind::GroupHeader && kind(index) != NodeKind::DetailFolder)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

void ReportTreeModel::forEachNode(const std::function<bool(int depth, const QString &text)> &visit) const
{
    // Every node the run handed over, announced to the views or not.
    for (qsizetype g = 0; g < groupCount(); ++g) {
        if (!forEachGroupNode(g, visit))
            return;
    }
}

// Visits in the order of the tree, with depth 0 for the header, 1 for the folder and summaries, 2
// for calls. Returns false as soon as visit does, which also ends forEachNode.
bool ReportTreeModel::forEachGroupNode(qsizetype g,
                                       const std::function<bool(int depth, const QString &text)> &visit) const
{
    const Group &group = m_groups[std::size_t(g)];
    if (!visit(0, group.header))
        return false;
    if (group.calls > 0) {
        if (!visit(1, detailFolderText()))
            return false;
        for (int c = 0; c < group.calls; ++c) {
            if (!visit(2, callText(m_calls[group.firstCall + std::size_t(c)])))
                return false;
        }
    }
    if (group.closed) {
        for (NodeKind kind : {NodeKind::TimeSummary, NodeKind::MoneySummary, NodeKind::CountSummary}) {
            if (!visit(1, nodeText(group, kind, 0)))
                return false;
        }
    }
    return true;
}

qsizetype ReportTreeModel::groupNodeCount(qsizetype g) const
{
    const Group &group = m_groups[std::size_t(g)];
    // Must agree with what forEachGroupNode visits. A closed group with 5 calls has 1 + 1 + 5 + 3
    // = 10 nodes, one without calls 1 + 3 = 4.
    return 1 + (group.calls > 0 ? 1 + group.calls : 0) + (group.closed ? kSummaries : 0);
}

qsizetype ReportTreeModel::nodeCount() const
{
    qsizetype count = 0;
    for (qsizetype g = 0; g < groupCount(); ++g)
        count += groupNodeCount(g);
    return count;
}

} // namespace telvoro::reports
