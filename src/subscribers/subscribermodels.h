#pragma once

#include "base/subscriberline.h"
#include "subscribers/subscriberviews.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QList>

namespace telvoro::subscribers {

// The subscriber tree: group nodes with their subscribers, in the order the
// rebuild gives, never sorted. Each subscriber has a check box; a group with
// members has one that stands for them: ticking it ticks (or unticks) every
// member, and it shows whether all, none or some of them are ticked. The
// group's box is no line of its own for the report: lines() gives group
// nodes without a box, so the selection is what the members' ticks make it.
class SubscriberTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit SubscriberTreeModel(QObject *parent = nullptr);

    // Replaces every node; all boxes unchecked.
    void setContent(const QList<GroupNode> &roots);
    // Every subscriber node checked (or unchecked).
    void setAllChecked(bool checked);
    // Every node in index order: each group node (without a box, whatever
    // its members' ticks) followed by its members.
    QList<SubscriberLine> lines() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Member
    {
        QString label;
        bool checked = false;
    };
    struct Root
    {
        QString text;
        QList<Member> members;
    };
    static constexpr quintptr kRootId = ~quintptr(0);

    // The members' boxes of a group node, and the group's own, have changed.
    void membersChanged(int root);

    QList<Root> m_roots;
};

// The check-list: one checkable line per subscriber, kept in the check-list
// order (sortForCheckList).
class SubscriberListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SubscriberListModel(QObject *parent = nullptr);

    // Replaces every line with these labels, sorted, all unchecked.
    void setLabels(QStringList labels);
    void setAllChecked(bool checked);
    QList<SubscriberLine> lines() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SubscriberLine> m_lines;
};

// The ticks of `ticked` (the check-list's lines) laid over the tree's lines:
// a subscriber is ticked in the tree where its line is ticked there. A
// ticked subscriber the tree does not hold comes first, under no group.
QList<SubscriberLine> treeOrderLines(QList<SubscriberLine> tree, const QList<SubscriberLine> &ticked);

} // namespace telvoro::subscribers
