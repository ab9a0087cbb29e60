/*
 * Shows one column of a pivot table in a dialog, as a pie or as bars. The constructor fills the
 * column choice from the table's header, and a change of either control leads to draw(), which
 * reads the points from the dialog's own copy of the table and hands them to the shared drawing,
 * or writes a refusal into the note.
 */
#include "analysis/widgets/pivotchart.h"

#include "analysis/pivottext.h"
#include "charts/chartdata.h"
#include "charts/drawing/chartdrawing.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace telvoro::analysis {

PivotChartDialog::PivotChartDialog(const PivotTable &table, int field, QWidget *parent)
    : QDialog(parent)
    , m_table(table)
{
    setObjectName(QStringLiteral("PivotChart"));
    setWindowTitle(QStringLiteral("Диаграмма сводки"));
    m_drawing = new charts::ChartDrawing(this);
    m_chartView = new QChartView(m_drawing->chart(), this);
    m_chartView->setObjectName(QStringLiteral("PivotChartView"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setBackgroundBrush(Qt::white);

    m_column = new QComboBox(this);
    m_column->setObjectName(QStringLiteral("PivotChartColumn"));
    const int labels = int(m_table.layout.rows.size());
    // The item data carries the field number, not the item's place: with two label fields and a
    // header of five, the items hold 2, 3 and 4.
    for (int f = labels; f < m_table.header.size(); ++f)
        m_column->addItem(m_table.header.at(f), f);
    // A label field becomes the last field, the total; a field not in the list gives -1 from
    // findData(), which qMax turns into the first item.
    m_column->setCurrentIndex(qMax(0, m_column->findData(field < labels ? int(m_table.header.size()) - 1 : field)));
    m_bars = new QCheckBox(QStringLiteral("Столбцами"), this);
    m_bars->setObjectName(QStringLiteral("PivotChartBars"));
    m_note = new QLabel(this);

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Столбец:"), this));
    bar->addWidget(m_column);
    bar->addWidget(m_bars);
    bar->addWidget(m_note, 1);
    auto *page = new QVBoxLayout(this);
    page->addWidget(m_chartView, 1);
    page->addLayout(bar);

    // Connected after the choice is filled, so filling it does not draw yet.
    connect(m_column, &QComboBox::currentIndexChanged, this, &PivotChartDialog::draw);
    connect(m_bars, &QCheckBox::toggled, this, &PivotChartDialog::draw);
    resize(720, 520);
    draw();
}

PivotChartDialog::~PivotChartDialog() = default;

void PivotChartDialog::draw()
{
    const QList<PivotPoint> points = pivotColumnPoints(m_table, m_column->currentData().toInt());
    // The old chart is cleared as well, or it would stand beside a message about another column.
    if (points.size() > charts::kChartEntryLimit) {
        // As the "Диаграммы" page refuses a report of too many entries.
        m_drawing->clear();
        m_note->setText(charts::tooManyEntriesMessage() + QStringLiteral(" Оставьте в сводке первые строки."));
        return;
    }
    QList<charts::ChartPoint> chartPoints;
    for (const PivotPoint &point : points)
        chartPoints.append({point.value, point.label, int(chartPoints.size())});
    m_drawing->draw(chartPoints, m_bars->isChecked(), charts::MarkStyle::LabelPercent);
    m_note->clear();
}

} // namespace telvoro::analysis
