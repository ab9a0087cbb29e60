#pragma once

#include "subscribers/widgets/directorygrid.h"

#include <QWidget>

#include <optional>

class QPlainTextEdit;

namespace telvoro::subscribers {

// The "Абоненты" page: the subscriber grid and the group grid, each with its
// navigator, and the hint on how to put a subscriber into a group: drag the
// subscriber's row onto the group's row.
class SubscribersPage : public QWidget
{
    Q_OBJECT

public:
    // Fills sheet, the page of the main window's page control.
    explicit SubscribersPage(QWidget *sheet);

    DirectoryGrid *m_usersGrid = nullptr; // Users.db
    GridNavigator *m_usersNavigator = nullptr;
    DirectoryGrid *m_groupsGrid = nullptr; // Groups.db
    GridNavigator *m_groupsNavigator = nullptr;
    QPlainTextEdit *m_hint = nullptr; // how to put a subscriber into a group

    DirectoryTableModel *usersModel() const { return m_users; }

    // Writes what the user typed in either grid; a refused write is reported
    // and the grid shows what its table holds.
    void commitPendingEdits();
    // Opens (again, for another base) and reads both tables; each grid then
    // stands on its last row. The message of a table that cannot be read.
    std::optional<QString> reloadTables(const db::BaseLocation &base);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitHintText();
    void onGroupGridDrop(const DirectoryGrid::DraggedRow &source, int groupRow);
    void showRefusal(const QString &message);

    DirectoryTableModel *m_users = nullptr;
    DirectoryTableModel *m_groups = nullptr;
};

} // namespace telvoro::subscribers
