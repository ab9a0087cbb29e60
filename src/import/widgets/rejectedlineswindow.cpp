/*
 * Shows the rejected lines of one run in a table and narrows them to one reason through a proxy
 * model between the source model and the view. setSummary() refills the model and the reason list,
 * then calls applyFilter(), which also runs whenever another reason is picked. Row numbers taken
 * from the table are proxy rows, so copying maps them back to the source model before it reads a
 * line.
 */
#include "import/widgets/rejectedlineswindow.h"

#include "import/rejectedlines.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace telvoro::import {

RejectedLinesWindow::RejectedLinesWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RejectedLines"));
    setWindowTitle(QStringLiteral("Отклоненные строки"));
    resize(760, 420);

    m_model = new RejectedLinesModel(this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    // The filter compares the fault number under kFaultRole, not the reason text the column
    // displays.
    m_filter->setFilterKeyColumn(RejectedLinesModel::ReasonColumn);
    m_filter->setFilterRole(RejectedLinesModel::kFaultRole);

    m_reasonFilter = new QComboBox(this);
    m_reasonFilter->setObjectName(QStringLiteral("ReasonFilter"));
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("RejectedCount"));
    m_copyButton = new QToolButton(this);
    m_copyButton->setObjectName(QStringLiteral("CopyRejected"));
    m_copyButton->setText(QStringLiteral("Копировать"));

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("RejectedTable"));
    m_table->setModel(m_filter);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Причина:"), this));
    top->addWidget(m_reasonFilter, 1);
    top->addWidget(m_countLabel);
    top->addWidget(m_copyButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);

    connect(m_reasonFilter, &QComboBox::currentIndexChanged, this, &RejectedLinesWindow::applyFilter);
    connect(m_copyButton, &QToolButton::clicked, this, &RejectedLinesWindow::copyRows);
    auto *copy = new QShortcut(QKeySequence::Copy, m_table);
    // Ctrl+C copies rows only while the table or a child of it has the focus.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &RejectedLinesWindow::copyRows);
}

void RejectedLinesWindow::setSummary(const import::ImportSummary &summary)
{
    // The run's full count, which can exceed the number of lines kept in the summary;
    // applyFilter() compares the two.
    m_total = summary.linesRejected;
    m_model->setLines(summary.rejectedLines);
    // The set drops repeats and sorts, so each reason met is listed once, in ascending LineFault
    // value.
    std::set<int> faults;
    for (const RejectedLine &line : summary.rejectedLines)
        faults.insert(int(line.fault));
    // Clearing and refilling the box would emit currentIndexChanged and run applyFilter() on a
    // half-built list; with signals blocked, the explicit call below does it once.
    const QSignalBlocker quiet(m_reasonFilter);
    m_reasonFilter->clear();
    m_reasonFilter->addItem(QStringLiteral("Все причины"), -1);
    for (const int fault : faults)
        m_reasonFilter->addItem(lineFaultText(LineFault(fault)), fault);
    m_reasonFilter->setCurrentIndex(0);
    applyFilter();
    m_table->resizeColumnsToContents();
}

void RejectedLinesWindow::applyFilter()
{
    const int fault = m_reasonFilter->currentData().toInt();
    // The "all reasons" entry carries -1 and gives an empty pattern, which lets every row through.
    m_filter->setFilterFixedString(fault < 0 ? QString() : QString::number(fault));
    QString text = QStringLiteral("Показано строк: %1").arg(m_filter->rowCount());
    if (m_total > m_model->rowCount())
        text += QStringLiteral(" (сохранены первые %1 из %2)").arg(m_model->rowCount()).arg(m_total);
    m_countLabel->setText(text);
}

QList<import::RejectedLine> RejectedLinesWindow::rowsToCopy() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty()) {
        for (int row = 0; row < m_filter->rowCount(); ++row)
            rows.append(row);
    }
    // The selection model gives rows in no promised order; sorting makes the copy follow the table
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    QList<RejectedLine> lines;
    for (const int row : rows)
        lines.append(m_model->lines().at(m_filter->mapToSource(m_filter->index(row, 0)).row()));
    return lines;
}

void RejectedLinesWindow::copyRows() const
{
    QApplication::clipboard()->setText(QString::fromUtf8(rejectedLinesTsv(rowsToCopy())));
}

} // namespace telvoro::import
