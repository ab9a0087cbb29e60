#pragma once

#include "subscribers/subscribermodels.h"

#include <QListView>
#include <QObject>
#include <QTreeView>

#include <optional>

class QToolButton;

namespace telvoro::subscribers {

class SubscribersPage;

// The subscriber tree of the report page: subscribers with a box, and group
// nodes with one for all their members, shown half-ticked when only some of
// them are. A click on a box or Space on the current node ticks it.
class SubscriberTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit SubscriberTreeView(QWidget *parent = nullptr);
};

// The flat, sorted check-list that can stand in the tree's place.
class SubscriberCheckList : public QListView
{
    Q_OBJECT

public:
    explicit SubscriberCheckList(QWidget *parent = nullptr);
};

// The subscriber views of the report page and their five buttons, made on
// the given page at their designed places. Only one of the two views is
// shown; each keeps its own ticks until the next rebuild.
class SubscriberSelector : public QObject
{
    Q_OBJECT

public:
    explicit SubscriberSelector(QWidget *page);

    SubscriberTreeView *m_treeView = nullptr;   // UsersTree
    SubscriberCheckList *m_checkList = nullptr; // UsersBox
    QToolButton *m_tickAllButton = nullptr;
    QToolButton *m_untickAllButton = nullptr;
    QToolButton *m_expandAllButton = nullptr;   // the whole tree
    QToolButton *m_collapseAllButton = nullptr; // the whole tree
    QToolButton *m_switchViewButton = nullptr;  // tree <-> check-list

    SubscriberTreeModel *treeModel() const { return m_tree; }
    SubscriberListModel *listModel() const { return m_list; }

    // Fills both views from the tables of dataFolder. Returns the message of
    // the row or table that stopped the build; what was built before it stays.
    std::optional<QString> rebuild(const db::BaseLocation &base);
    void apply(const SubscriberViewsContent &content);

    // What the report reads: whether the check-list is the view shown, and
    // the lines of the shown view (for the tree every node in index order,
    // group nodes without a box).
    bool usersBoxVisible() const;
    QList<SubscriberLine> visibleLines() const;
    // The ticks of the shown view in the tree's order, so that each
    // subscriber stands under its group (see treeOrderLines).
    QList<SubscriberLine> groupedLines() const;

    // The buttons' handlers.
    void tickAll();
    void untickAll();
    void expandAll();
    void collapseAll();
    void switchView();

private:
    SubscriberTreeModel *m_tree = nullptr;
    SubscriberListModel *m_list = nullptr;
};

// The main window's rebuild of the subscriber views: what the user typed in
// the subscriber page's grids is written first, then the views are filled
// anew and the grids read their tables again. The first failure's message.
std::optional<QString> rebuildSubscriberViews(SubscriberSelector &views, SubscribersPage &page,
                                              const db::BaseLocation &base);

} // namespace telvoro::subscribers
