#pragma once

#include "analysis/pivot.h"

#include <QDialog>

class QCheckBox;
class QChartView;
class QComboBox;
class QLabel;

namespace telvoro::charts {
class ChartDrawing;
}

namespace telvoro::analysis {

// A chart of one column of a pivot table: a point for each outer row and
// "Прочие", as a pie or as bars, drawn as the "Диаграммы" page draws. It
// keeps the table it was opened with.
class PivotChartDialog : public QDialog
{
    Q_OBJECT

public:
    // field: the column first shown, counted as the table's fields are
    // (the labels first); a label field shows the total.
    PivotChartDialog(const PivotTable &table, int field, QWidget *parent = nullptr);
    ~PivotChartDialog() override;

    charts::ChartDrawing *drawing() const { return m_drawing; }
    QComboBox *columnChoice() const { return m_column; }
    QCheckBox *barsChoice() const { return m_bars; }

    // Draws the column chosen; a message where it has too many rows.
    void draw();

private:
    PivotTable m_table;
    charts::ChartDrawing *m_drawing = nullptr;
    QChartView *m_chartView = nullptr;
    QComboBox *m_column = nullptr;
    QCheckBox *m_bars = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace telvoro::analysis
