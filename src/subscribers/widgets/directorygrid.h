#pragma once

#include "subscribers/gridmodels.h"

#include <QTableView>
#include <QWidget>

#include <optional>

class QMimeData;
class QToolButton;

namespace telvoro::subscribers {

// An editable grid over one directory table. The row header is the record
// indicator; a row is written when the grid leaves it. A press and a move on
// a row drags that row.
class DirectoryGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DirectoryGrid(DirectoryTableModel *model, QWidget *parent = nullptr);

    DirectoryTableModel *tableModel() const { return m_model; }
    // Shows another model (one of the other storage); the old one stays its
    // owner's.
    void setTableModel(DirectoryTableModel *model);
    using QTableView::edit;

    int currentRow() const;
    // Makes a row current, keeping the column.
    void goToRow(int row);
    bool isEditing() const { return state() == EditingState; }
    // Puts what the open cell editor holds into the model and writes the
    // row; false when the write was refused (the grid then shows the table).
    bool commitPendingEdit();
    // Closes the open editor without keeping its text and drops the row's
    // unwritten changes.
    void cancelPendingEdit();

    // The drag of a row: which grid it comes from and the row's key in that
    // grid's table (the row number of Users, Ind of Groups).
    struct DraggedRow
    {
        DirectoryTableModel::Kind kind;
        qint64 key;
    };
    QMimeData *mimeDataForRow(int row) const;
    // The row a drag carries when it came from a grid of this window.
    std::optional<DraggedRow> draggedRow(const QMimeData *mime) const;
    // The model row of a key, or -1.
    int rowOfKey(qint64 key) const;

signals:
    // A row of a grid of this window was dropped on the data row targetRow.
    void rowDropped(const DirectoryGrid::DraggedRow &source, int targetRow);
    void editStateChanged();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    qint64 keyOfRow(int row) const;
    void followModel();

    DirectoryTableModel *m_model;
    int m_restoreRow = -1;
    int m_restoreColumn = -1;
};

// The navigator of a grid: first, prior, next, last, insert, delete, edit,
// post, cancel, refresh.
class GridNavigator : public QWidget
{
    Q_OBJECT

public:
    explicit GridNavigator(DirectoryGrid *grid, QWidget *parent = nullptr);

    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ButtonCount };
    QToolButton *button(Button which) const { return m_buttons[which]; }
    void click(Button which);

    void updateButtons();

private:
    DirectoryGrid *m_grid;
    QToolButton *m_buttons[ButtonCount] = {};
};

} // namespace telvoro::subscribers
