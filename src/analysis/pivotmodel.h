#pragma once

#include "analysis/pivot.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>

namespace telvoro::analysis {

// The pivot table as a view shows it: one row a line of the arranged
// table, the row dimensions' labels first, then the columns and the total.
// It keeps the grid of the last run, so that the value shown, the order and
// the top rows change without a new run. Values are right-aligned, money to
// the kopeck (shownCellText); KindRole gives a line's PivotLine::Kind.
class PivotModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1 };

    explicit PivotModel(QObject *parent = nullptr);

    // A new run's grid: shown in its keys' order, with the value and top
    // rows kept.
    void setGrid(PivotGrid grid);
    void clear();
    bool isEmpty() const { return m_table.lines.isEmpty(); }
    const PivotGrid &grid() const { return m_grid; }
    const PivotTable &table() const { return m_table; }

    PivotValue value() const { return m_value; }
    void setValue(PivotValue value);
    // The outer rows kept before "Прочие"; 0: every row.
    int top() const { return m_order.top; }
    void setTop(int top);
    const PivotOrder &order() const { return m_order; }
    // Whether a column holds the row dimensions' labels, which sort by the
    // keys' order only.
    bool isLabelColumn(int column) const;

    // A label column puts the rows in their keys' order; a value column or
    // the total by its values, largest first when descending.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Tab-separated text of the given cells: each row that holds one of
    // them, with the columns that hold one, as the table's files write
    // them. With the header line when header is true.
    QByteArray tsvOf(const QModelIndexList &cells, bool header) const;
    // The whole table, header first, as tab-separated text.
    QByteArray tsv() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void arrange();

    PivotGrid m_grid;
    PivotTable m_table;
    PivotValue m_value = PivotValue::Money;
    PivotOrder m_order;
};

} // namespace telvoro::analysis
