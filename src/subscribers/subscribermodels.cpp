/*
 * Holds subscribers with tick boxes in two shapes: a two-level tree of groups and members, and a
 * flat sorted list. Ticks are stored on the subscribers only; a group's box is worked out from its
 * members each time a view asks. Filling either model replaces its content and clears the ticks.
 * Both hand out their state as plain lines, and treeOrderLines carries ticks from one set of lines
 * to another by matching text.
 */
#include "subscribers/subscribermodels.h"

#include <QSet>

#include <algorithm>

namespace telvoro::subscribers {

namespace {

// Only the full Qt::Checked, which is 2, counts as a tick. A plain true converts to 1, the value
// of Qt::PartiallyChecked, and so reads as not ticked.
bool checkedFrom(const QVariant &value)
{
    return value.toInt() == Qt::Checked;
}

// A group's box shows its members' ticks: all, none, or some.
Qt::CheckState groupState(qsizetype ticked, qsizetype members)
{
    // Of three members, 0 ticked gives an empty box, 2 a partial one and 3 a full one. Testing for
    // 0 first means that an empty group would count as unticked.
    if (ticked == 0)
        return Qt::Unchecked;
    return ticked == members ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace

// ---- Tree

SubscriberTreeModel::SubscriberTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// Members start unticked, whatever was ticked before. Rows change only here, inside a reset, which
// is what lets an index carry its group's row number.
void SubscriberTreeModel::setContent(const QList<GroupNode> &roots)
{
    beginResetModel();
    m_roots.clear();
    m_roots.reserve(roots.size());
    for (const GroupNode &group : roots) {
        Root root{group.text, {}};
        root.members.reserve(group.members.size());
        for (const SubscriberNode &member : group.members)
            root.members.append({member.label, false});
        m_roots.append(std::move(root));
    }
    endResetModel();
}

void SubscriberTreeModel::setAllChecked(bool checked)
{
    for (int r = 0; r < m_roots.size(); ++r) {
        QList<Member> &members = m_roots[r].members;
        // An empty group has no box, and membersChanged needs at least one member to name a last
        // row.
        if (members.isEmpty())
            continue;
        for (Member &member : members)
            member.checked = checked;
        membersChanged(r);
    }
}

// Announces the members and then the group, whose box depends on them. One dataChanged covers rows
// under a single parent only, so each group is announced separately. The group must not be empty.
void SubscriberTreeModel::membersChanged(int root)
{
    const QModelIndex parentIndex = index(root, 0);
    const int last = int(m_roots.at(root).members.size()) - 1;
    emit dataChanged(index(0, 0, parentIndex), index(last, 0, parentIndex), {Qt::CheckStateRole});
    emit dataChanged(parentIndex, parentIndex, {Qt::CheckStateRole});
}

// Each group gives a heading line followed by its members. The heading is marked as having no box,
// although the tree may draw one, so treeOrderLines passes over it.
QList<SubscriberLine> SubscriberTreeModel::lines() const
{
    QList<SubscriberLine> result;
    for (const Root &root : m_roots) {
        result.append({root.text, false, false});
        for (const Member &member : root.members)
            result.append({member.label, true, member.checked});
    }
    return result;
}

// The internal id tells the levels apart: a group carries kRootId, a member carries the row of its
// group. The third member of the second group has row 2 and id 1.
QModelIndex SubscriberTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_roots.size() ? createIndex(row, 0, kRootId) : QModelIndex();
    // A member as parent has no children, so the tree ends at two levels.
    if (parent.internalId() != kRootId || parent.row() >= m_roots.size())
        return {};
    if (row >= m_roots.at(parent.row()).members.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()));
}

QModelIndex SubscriberTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kRootId)
        return {};
    // A member's id is its group's row, so the parent is found without a search.
    return createIndex(int(child.internalId()), 0, kRootId);
}

int SubscriberTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_roots.size());
    if (parent.internalId() == kRootId && parent.row() < m_roots.size())
        return int(m_roots.at(parent.row()).members.size());
    return 0;
}

int SubscriberTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SubscriberTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kRootId) {
        const Root &root = m_roots.at(index.row());
        if (role == Qt::DisplayRole)
            return root.text;
        // An empty group returns no check state, and views then draw no box for it.
        if (role == Qt::CheckStateRole && !root.members.isEmpty()) {
            // Counted anew on each request; there is no stored group state that could fall out of
            // step with the members.
            const auto ticked = std::count_if(root.members.begin(), root.members.end(),
                                              [](const Member &member) { return member.checked; });
            return groupState(ticked, root.members.size());
        }
        return {};
    }
    const Member &member = m_roots.at(int(index.internalId())).members.at(index.row());
    if (role == Qt::DisplayRole)
        return member.label;
    if (role == Qt::CheckStateRole)
        return member.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

// Takes ticks only; the texts cannot be edited. Setting a group sets its members, and setting a
// member changes how its group is shown.
bool SubscriberTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    if (index.internalId() == kRootId) {
        // A group's box sets all its members; "some" is only ever shown.
        QList<Member> &members = m_roots[index.row()].members;
        if (members.isEmpty() || value.toInt() == Qt::PartiallyChecked)
            return false;
        for (Member &member : members)
            member.checked = checkedFrom(value);
        membersChanged(index.row());
        return true;
    }
    m_roots[int(index.internalId())].members[index.row()].checked = checkedFrom(value);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // The group's box can change with one member: ticking the first of three turns it from empty
    // to partial, so it must be redrawn too.
    const QModelIndex root = parent(index);
    emit dataChanged(root, root, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags SubscriberTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Agrees with data: a group can be ticked only when it has members to pass the tick on to.
    if (index.internalId() == kRootId) {
        if (m_roots.at(index.row()).members.isEmpty())
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

// ---- Check-list

SubscriberListModel::SubscriberListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// The list comes by value, so sorting leaves the caller's copy alone. Each line gets a box,
// unticked.
void SubscriberListModel::setLabels(QStringList labels)
{
    sortForCheckList(labels);
    beginResetModel();
    m_lines.clear();
    m_lines.reserve(labels.size());
    for (const QString &label : labels)
        m_lines.append({label, true, false});
    endResetModel();
}

void SubscriberListModel::setAllChecked(bool checked)
{
    // Without lines there is no first or last index to announce.
    if (m_lines.isEmpty())
        return;
    for (SubscriberLine &line : m_lines)
        line.checked = checked;
    emit dataChanged(index(0), index(int(m_lines.size()) - 1), {Qt::CheckStateRole});
}

// The same form as the tree's lines, but without headings.
QList<SubscriberLine> SubscriberListModel::lines() const
{
    return m_lines;
}

int SubscriberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant SubscriberListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const SubscriberLine &line = m_lines.at(index.row());
    if (role == Qt::DisplayRole)
        return line.text;
    if (role == Qt::CheckStateRole)
        return line.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool SubscriberListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::CheckStateRole)
        return false;
    m_lines[index.row()].checked = checkedFrom(value);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags SubscriberListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

// Gives the tree's lines with the ticks of the other list. Ticked lines that the tree lacks are
// put in front, in their own order, so no tick is lost. With a tree of heading G, A and B, and
// with B and C ticked, the result is C, G, A unticked, B ticked.
QList<SubscriberLine> treeOrderLines(QList<SubscriberLine> tree, const QList<SubscriberLine> &ticked)
{
    // Lines are matched by text alone, so a label that occurs twice in the tree is ticked in both
    // places.
    QSet<QString> on;
    for (const SubscriberLine &line : ticked) {
        if (line.hasBox && line.checked)
            on.insert(line.text);
    }
    QSet<QString> placed;
    for (SubscriberLine &line : tree) {
        if (!line.hasBox)
            continue;
        // Replaces whatever tick the tree line came with, so boxes ticked only in the tree are
        // cleared.
        line.checked = on.contains(line.text);
        placed.insert(line.text);
    }
    QList<SubscriberLine> lines;
    // Unticked lines missing from the tree are left out.
    for (const SubscriberLine &line : ticked) {
        if (line.hasBox && line.checked && !placed.contains(line.text))
            lines.append(line);
    }
    return lines + tree;
}

} // namespace telvoro::subscribers
