/*
 * Keeps the grid of the last run beside the table arranged from it and serves the table to a view.
 * setValue, setTop and sort change one setting each and pass through arrange(), which builds the
 * table anew from the grid; setGrid does so inside its own reset. The roles read only the finished
 * table, so whatever is shown comes from one arrangement.
 */
#include "analysis/pivotmodel.h"

#include "analysis/pivottext.h"

#include <algorithm>
#include <set>

namespace telvoro::analysis {

PivotModel::PivotModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void PivotModel::setGrid(PivotGrid grid)
{
    beginResetModel();
    m_grid = std::move(grid);
    // The columns of another run may not hold the one sorted by.
    m_order.by = PivotOrder::By::Keys;
    m_order.column.clear();
    m_order.descending = true;
    // The value and top rows chosen earlier still apply. With top rows set, arrangePivot ranks by
    // the total even though the order says keys.
    m_table = arrangePivot(m_grid, m_value, m_order);
    endResetModel();
}

// The emptied grid has no row dimensions, which makes sort() and arrange() do nothing until the
// next setGrid. The value and the order are kept.
void PivotModel::clear()
{
    beginResetModel();
    m_grid = {};
    m_table = {};
    endResetModel();
}

void PivotModel::setValue(PivotValue value)
{
    if (value == m_value)
        return;
    m_value = value;
    arrange();
}

void PivotModel::setTop(int top)
{
    // A negative number counts as 0, every row.
    top = std::max(0, top);
    if (top == m_order.top)
        return;
    m_order.top = top;
    arrange();
}

bool PivotModel::isLabelColumn(int column) const
{
    return column >= 0 && column < m_table.layout.rows.size();
}

void PivotModel::sort(int column, Qt::SortOrder order)
{
    const int labels = int(m_table.layout.rows.size());
    const int columns = int(m_table.columns.size());
    // The last valid position is the total's, labels + columns: with two labels and three columns,
    // 0 and 1 are labels, 2 to 4 values and 5 the total. Views pass -1 for no sorting, which
    // changes nothing here.
    if (m_grid.layout.rows.isEmpty() || column < 0 || column > labels + columns)
        return;
    if (column < labels) {
        m_order.by = PivotOrder::By::Keys;
        m_order.column.clear();
    } else if (column < labels + columns) {
        m_order.by = PivotOrder::By::Column;
        // The order names its column by text, which is how arrangePivot finds it.
        m_order.column = m_table.columns.at(column - labels);
    } else {
        m_order.by = PivotOrder::By::Total;
        m_order.column.clear();
    }
    m_order.descending = order == Qt::DescendingOrder;
    arrange();
}

void PivotModel::arrange()
{
    if (m_grid.layout.rows.isEmpty())
        return;
    // Arranged before any signal goes out, so that an exception leaves the old table in place and
    // no reset half done.
    PivotTable table = arrangePivot(m_grid, m_value, m_order);
    if (table.lines.size() != m_table.lines.size()) {
        // Top rows come or go: the view starts anew.
        beginResetModel();
        m_table = std::move(table);
        endResetModel();
        return;
    }
    // The same lines in another order or with other values: the view keeps
    // its columns' widths.
    emit layoutAboutToBeChanged();
    m_table = std::move(table);
    emit layoutChanged();
}

// The sets put rows and columns in table order and drop repeats. Cells (0, 1) and (2, 3) give rows
// 0 and 2 with columns 1 and 3 each, four fields in all.
QByteArray PivotModel::tsvOf(const QModelIndexList &cells, bool header) const
{
    std::set<int> rows;
    std::set<int> columns;
    for (const QModelIndex &cell : cells) {
        if (!cell.isValid() || cell.model() != this)
            continue;
        rows.insert(cell.row());
        columns.insert(cell.column());
    }
    QList<int> lines;
    // pivotTsvPart takes -1 as the header line.
    if (header && !rows.empty())
        lines << -1;
    lines << QList<int>(rows.begin(), rows.end());
    return pivotTsvPart(m_table, lines, QList<int>(columns.begin(), columns.end()));
}

QByteArray PivotModel::tsv() const
{
    // A cleared table would otherwise still give a lone line end for its empty header.
    return isEmpty() ? QByteArray() : pivotText(m_table, PivotFormat::Tsv);
}

int PivotModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below a cell, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_table.lines.size());
}

int PivotModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table.header.size());
}

QVariant PivotModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const PivotLine &line = m_table.lines.at(index.row());
    const int labels = int(m_table.layout.rows.size());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (column < labels)
            return line.labels.value(column);
        if (role == Qt::ToolTipRole)
            return {};
        // The position after the last cell is the total: with two labels and three cells, column 5
        // gives 3.
        return shownCellText(column - labels < line.cells.size() ? line.cells.at(column - labels) : line.total,
                             m_value);
    case Qt::TextAlignmentRole:
        return column < labels ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                               : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    case KindRole:
        return int(line.kind);
    default:
        return {};
    }
}

QVariant PivotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows of the vertical header.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_table.header.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_table.header.at(section);
    case Qt::TextAlignmentRole:
        return isLabelColumn(section) ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                      : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    // A view asks for this when a header is first clicked.
    case Qt::InitialSortOrderRole:
        // Values are looked at largest first.
        return int(isLabelColumn(section) ? Qt::AscendingOrder : Qt::DescendingOrder);
    default:
        return {};
    }
}

} // namespace telvoro::analysis
