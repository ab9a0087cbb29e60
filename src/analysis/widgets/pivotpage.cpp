/*
 * Lets the user lay out a pivot of calls, computes it on a background task and shows, copies,
 * charts, prints or exports the result. build() joins the layout of the combo boxes with the
 * request of the source given to setRequestSource(), and the task leaves its grid in the shared
 * m_result. Its finished signal comes back through the event queue to finishBuild(), which moves
 * the grid into m_model; the view reads that model through PivotLook. The page counts as running
 * while m_task is set. The output commands work on the model's table and not on the boxes, which
 * may have changed since.
 */
#include "analysis/widgets/pivotpage.h"

#include "analysis/pivotmodel.h"
#include "analysis/pivottext.h"
#include "analysis/widgets/pivotchart.h"
#include "base/backgroundtask.h"
#include "base/error.h"
#include "base/widgets/errorbox.h"
#include "base/widgets/printchoice.h"
#include "base/widgets/theme.h"
#include "export/pivotworkbook.h"
#include "export/workbook.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace telvoro::analysis {

namespace {

// The widest a label column is made at first; a longer label shows whole
// as its hint.
constexpr int kLabelColumnWidth = 260;
// The upper end of the box for the first rows; its lower end, 0, stands for no limit.
constexpr int kTopLimit = 100000;

// The table's lines as they look: subtotals and the total in bold, the
// total on a shade of its own.
class PivotLook : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles, the texts among them, pass through from the source model unchanged.
        if (role != Qt::FontRole && role != Qt::BackgroundRole)
            return QIdentityProxyModel::data(index, role);
        // The look follows the kind the model reports and not the row number, so it stays with its
        // line when the rows are ordered anew.
        const auto kind = PivotLine::Kind(QIdentityProxyModel::data(index, PivotModel::KindRole).toInt());
        if (role == Qt::FontRole) {
            // An empty value leaves the choice to the view, which then uses the font set on it in
            // buildControls().
            if (kind != PivotLine::Kind::Subtotal && kind != PivotLine::Kind::Total)
                return {};
            QFont bold = theme::designFont();
            bold.setBold(true);
            return bold;
        }
        if (kind == PivotLine::Kind::Total)
            return QColor(230, 230, 230);
        if (kind == PivotLine::Kind::Subtotal)
            return QColor(243, 243, 243);
        return {};
    }
};

// Makes a combo box whose item data is the Dimension as a number. With a text for none, a first
// item with -1 is added, which chosen() reads as no dimension; without it the user has to take
// one.
QComboBox *dimensionChoice(QWidget *parent, const char *name, const QString &none, Dimension initial)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    if (!none.isEmpty())
        box->addItem(none, -1);
    for (const QString &dimensionText : dimensionNames()) {
        // Dereferenced unchecked: each name in dimensionNames() must be one that dimensionNamed()
        // knows.
        const Dimension dimension = *dimensionNamed(dimensionText);
        box->addItem(dimensionCaption(dimension), int(dimension));
    }
    box->setCurrentIndex(box->findData(int(initial)));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Reads a box made by dimensionChoice(). The box must have a current item: without one the missing
// data would read as 0, which is taken for a dimension and not for none.
std::optional<Dimension> chosen(const QComboBox *box)
{
    const int data = box->currentData().toInt();
    return data < 0 ? std::nullopt : std::optional<Dimension>(Dimension(data));
}

QToolButton *commandButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

QString valueCaption(PivotValue value)
{
    switch (value) {
    case PivotValue::Money:
        return QStringLiteral("деньги, грн.");
    case PivotValue::Time:
        return QStringLiteral("время, ч:мм");
    case PivotValue::Count:
        return QStringLiteral("количество звонков");
    }
    // Reached for a value outside the enumerators; the switch has no default, so a compiler can
    // warn when a new one lacks its caption.
    return {};
}

} // namespace

// setRunning() comes last because it touches the widgets buildControls() makes. The clock, twice a
// second, does nothing but refresh the elapsed time in the status.
PivotPage::PivotPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PivotPage"));
    m_model = new PivotModel(this);
    m_clock = new QTimer(this);
    m_clock->setInterval(500);
    connect(m_clock, &QTimer::timeout, this, &PivotPage::showElapsed);
    buildControls();
    setRunning(false);
}

PivotPage::~PivotPage()
{
    // The run is asked to stop; the task waits for its thread.
    requestStop();
}

// Creates the widgets, lays them out and connects them. The combo boxes are filled before their
// signals are connected, so the first choices set off nothing.
void PivotPage::buildControls()
{
    m_outerRows = dimensionChoice(this, "PivotRows1", QString(), Dimension::Group);
    m_innerRows = dimensionChoice(this, "PivotRows2", QStringLiteral("—"), Dimension::Group);
    // Item 0 is "—", so a new page starts with outer rows alone, whatever dimension was passed
    // above.
    m_innerRows->setCurrentIndex(0);
    m_columns = dimensionChoice(this, "PivotColumns", QStringLiteral("нет"), Dimension::Month);
    m_value = new QComboBox(this);
    m_value->setObjectName(QStringLiteral("PivotValue"));
    m_value->addItem(QStringLiteral("деньги"), int(PivotValue::Money));
    m_value->addItem(QStringLiteral("время"), int(PivotValue::Time));
    m_value->addItem(QStringLiteral("количество"), int(PivotValue::Count));
    m_top = new QSpinBox(this);
    m_top->setObjectName(QStringLiteral("PivotTop"));
    m_top->setRange(0, kTopLimit);
    // Shown in place of the number at the lowest value, 0.
    m_top->setSpecialValueText(QStringLiteral("все"));
    m_top->setToolTip(QStringLiteral("Сколько первых строк показать; остальные сложены в строку «Прочие»"));

    m_build = new QPushButton(QStringLiteral("Построить"), this);
    m_build->setObjectName(QStringLiteral("PivotBuild"));
    m_stop = new QToolButton(this);
    m_stop->setObjectName(QStringLiteral("PivotStop"));
    m_stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    m_stop->setToolTip(QStringLiteral("Остановить построение сводки"));
    m_stop->setAutoRaise(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PivotProgress"));
    // Equal ends make the bar a moving busy sign: the page has no measure of how far the run has
    // come.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(90);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("PivotStatus"));
    m_chart = commandButton(this, "PivotChartButton", QStringLiteral("Диаграмма"),
                            QStringLiteral("Диаграмма выбранного столбца сводки"));
    m_print = commandButton(this, "PivotPrint", QStringLiteral("Печать"), QStringLiteral("Печать сводки"));
    m_copy = commandButton(this, "PivotCopy", QStringLiteral("В буфер"),
                           QStringLiteral("Копировать выделенные ячейки (или всю сводку) в буфер обмена"));
    m_export = commandButton(this, "PivotExport", QStringLiteral("В Excel"),
                             QStringLiteral("Сохранить сводку в книгу Excel и открыть ее"));
    m_criteriaNote = new QLabel(this);
    m_criteriaNote->setObjectName(QStringLiteral("PivotCriteria"));
    m_criteriaNote->setText(QStringLiteral("Звонки отбираются по условиям страницы «Отчеты»: даты, время, типы "
                                           "звонков, отмеченные абоненты и фильтры."));
    m_criteriaNote->setWordWrap(true);
    QPalette note = m_criteriaNote->palette();
    note.setColor(QPalette::WindowText, QColor(90, 90, 90));
    m_criteriaNote->setPalette(note);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("PivotView"));
    auto *look = new PivotLook(this);
    look->setSourceModel(m_model);
    m_view->setModel(look);
    m_view->setFont(theme::designFont());
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // All rows share one height taken from the font, so no row has to be measured for its
    // contents.
    m_view->verticalHeader()->setDefaultSectionSize(QFontMetrics(theme::designFont()).height() + 6);
    QHeaderView *header = m_view->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // A click on a header orders the rows by that column (and selects
    // nothing); a value column first largest first, a second click the
    // other way. A label column puts the rows in their own order, which has
    // no reverse.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's current mark, so the mark is first set to no
    // column.
    m_view->setSortingEnabled(true);
    // Setting the mark again emits this signal once more, now with ascending order, so the handler
    // stops after one extra round.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int column, Qt::SortOrder order) {
        if (m_model->isLabelColumn(column) && order == Qt::DescendingOrder)
            header->setSortIndicator(column, Qt::AscendingOrder);
    });
    // Widths are measured again after a model reset, as new contents may bring other columns and
    // longer texts.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PivotPage::fitColumns);

    auto *copyAction = new QAction(QStringLiteral("Копировать"), this);
    copyAction->setObjectName(QStringLiteral("PivotCopySelection"));
    copyAction->setShortcut(QKeySequence::Copy);
    // With the action added to the view, the copy key works while the table has the focus and
    // leaves other widgets their own copying.
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, &PivotPage::copySelection);
    m_view->addAction(copyAction);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PivotMenu"));
    m_menu->addAction(copyAction);
    m_menu->addAction(QStringLiteral("Копировать всю сводку"), this, &PivotPage::copyTable);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Диаграмма столбца..."), this, &PivotPage::showChart);
    m_menu->addAction(QStringLiteral("Печать..."), this, &PivotPage::print);
    m_menu->addAction(QStringLiteral("Экспорт в Excel..."), this, &PivotPage::exportWorkbook);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area gives this position in its viewport's coordinates, so the viewport maps it;
    // the view itself would be off by the header's height.
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(m_view->viewport()->mapToGlobal(at)); });

    const auto caption = [this](const QString &text) { return new QLabel(text, this); };
    auto *choices = new QHBoxLayout;
    choices->setSpacing(6);
    choices->addWidget(caption(QStringLiteral("Строки:")));
    choices->addWidget(m_outerRows);
    choices->addWidget(caption(QStringLiteral("и")));
    choices->addWidget(m_innerRows);
    choices->addSpacing(8);
    choices->addWidget(caption(QStringLiteral("Столбцы:")));
    choices->addWidget(m_columns);
    choices->addSpacing(8);
    choices->addWidget(caption(QStringLiteral("Значение:")));
    choices->addWidget(m_value);
    choices->addSpacing(8);
    choices->addWidget(caption(QStringLiteral("Первые:")));
    choices->addWidget(m_top);
    choices->addStretch(1);

    auto *commands = new QHBoxLayout;
    commands->setSpacing(6);
    commands->addWidget(m_build);
    commands->addWidget(m_stop);
    commands->addWidget(m_progress);
    commands->addWidget(m_status, 1);
    commands->addWidget(m_chart);
    commands->addWidget(m_print);
    commands->addWidget(m_copy);
    commands->addWidget(m_export);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    page->addLayout(choices);
    page->addLayout(commands);
    page->addWidget(m_criteriaNote);
    page->addWidget(m_view, 1);

    connect(m_build, &QPushButton::clicked, this, &PivotPage::build);
    connect(m_stop, &QToolButton::clicked, this, &PivotPage::requestStop);
    connect(m_chart, &QToolButton::clicked, this, &PivotPage::showChart);
    connect(m_print, &QToolButton::clicked, this, &PivotPage::print);
    connect(m_copy, &QToolButton::clicked, this, &PivotPage::copySelection);
    connect(m_export, &QToolButton::clicked, this, &PivotPage::exportWorkbook);
    // The value and the number of first rows go straight to the model and start no run, and
    // setRunning() leaves both boxes enabled.
    connect(m_value, &QComboBox::currentIndexChanged, this,
            [this] { m_model->setValue(PivotValue(m_value->currentData().toInt())); });
    connect(m_top, &QSpinBox::valueChanged, m_model, &PivotModel::setTop);
}

// The source is called at the start of a build, on the page's thread. Until one is set, build()
// returns without doing anything.
void PivotPage::setRequestSource(std::function<reports::ReportRequest()> source)
{
    m_source = std::move(source);
}

// True from a successful start in build() until finishBuild() lets the task go; a stop request
// alone does not end it.
bool PivotPage::isRunning() const
{
    return m_task != nullptr;
}

// Reads the boxes as they stand now. The outer dimension can be dereferenced because its box has
// no item for none. With the inner box on "—" and the columns on "нет", the layout has one row
// dimension and no column dimension.
PivotLayout PivotPage::layout() const
{
    PivotLayout layout;
    layout.rows << *chosen(m_outerRows);
    if (const std::optional<Dimension> inner = chosen(m_innerRows))
        layout.rows << *inner;
    layout.columns = chosen(m_columns);
    return layout;
}

// Starts a run and returns without waiting for it; finishBuild() takes over the result. A call
// during a run is ignored, and a layout with a fault is reported before the source is asked.
void PivotPage::build()
{
    if (isRunning() || !m_source)
        return;
    const PivotLayout layout = this->layout();
    if (const std::optional<QString> fault = layoutFault(layout)) {
        showErrorBox(this, *fault);
        return;
    }
    const reports::ReportRequest request = m_source();
    // Control and result are new for each run and owned by both the page and the work, so neither
    // is left with a dangling pointer. The optional stays empty if runPivot() throws.
    m_control = std::make_shared<reports::ReportControl>();
    m_result = std::make_shared<std::optional<PivotGrid>>();
    // The work holds its own copies: the page may change while it runs.
    auto task =
        std::make_unique<BackgroundTask>([request, layout, control = m_control, result = m_result](TaskControl &work) {
            // The run clears a stop request as it starts: the task's cancel,
            // which stays, is handed on at each of the run's turns.
            reports::ReportControl *run = control.get();
            // The callback is stored in the control itself, so it takes a plain pointer: a shared
            // one would make the control own itself and never be freed. The reference to work
            // holds because runPivot() is called inside this same lambda.
            run->keepAlive = [run, &work] {
                if (work.cancelRequested())
                    run->requestStop();
            };
            result->emplace(runPivot(request, layout, *run));
        });
    // Queued, so that finishBuild() waits for the event loop even if the task ends at once. Run
    // directly, it could come before m_task is set below and return with the result unused.
    connect(task.get(), &BackgroundTask::finished, this, &PivotPage::finishBuild, Qt::QueuedConnection);
    try {
        task->start();
    } catch (const std::exception &e) {
        // After a failed start m_task is still null, so the page does not count as running and the
        // user can build again.
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
        return;
    }
    m_task = std::move(task);
    // The period is put into words from the request just started, for example "01.02.2024 –
    // 29.02.2024" in the default format; the status and title() use it.
    const QString dateFormat = request.dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : request.dateFormat;
    m_period = QStringLiteral("%1 – %2").arg(request.criteria.from.toString(dateFormat),
                                             request.criteria.to.toString(dateFormat));
    m_elapsed.start();
    setRunning(true);
    m_clock->start();
    // Shows the first text now; the clock's first tick comes half a second later.
    showElapsed();
}

// Ends a run, whether it finished, was stopped or failed: takes the outcome from the task, frees
// the controls, then shows the grid or the error.
void PivotPage::finishBuild()
{
    if (!m_task)
        return;
    m_clock->stop();
    // Read before the task is released below, since m_task is null from then on.
    const std::exception_ptr failure = m_task->failure();
    // The task is done; it goes once this signal of its own has been handled.
    m_task.release()->deleteLater();
    const QString elapsed = reports::elapsedText(m_elapsed.elapsed());
    // m_task is already null here, so whoever hears runningChanged and asks isRunning() gets the
    // same answer.
    setRunning(false);
    try {
        // Rethrown here so that a failure of the work ends in the handlers below. The model is not
        // touched then, and the table shown before stays.
        if (failure)
            std::rethrow_exception(failure);
        // The double dereference needs a filled optional: the work's last step is to fill it, and
        // a failed run has left through the rethrow above.
        PivotGrid grid = std::move(**m_result);
        // Kept aside because the grid is moved into the model before the switch needs its end.
        const reports::ReportEnd end = grid.end;
        m_top->blockSignals(true);
        // The limit goes in before the grid, so the new grid arrives with the number of rows the
        // box shows.
        m_model->setTop(m_top->value());
        m_top->blockSignals(false);
        m_model->setGrid(std::move(grid));
        // Takes away the mark of the column by which the previous table was ordered.
        m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        // The grid is in the model by now for each of these ends, so a stopped run shows its
        // partial sums; the switch picks just the status text.
        switch (end) {
        case reports::ReportEnd::Finished:
            showStatus(
                QStringLiteral("Сводка построена (%1): %2, %3").arg(elapsed, m_period, valueCaption(m_model->value())));
            break;
        case reports::ReportEnd::Stopped:
            showStatus(QStringLiteral("Построение сводки прервано пользователем; показано то, что успели сосчитать."));
            break;
        case reports::ReportEnd::EmptyTable:
            showStatus(reports::reportStatusText(end));
            break;
        }
    } catch (const Error &e) {
        // Without this the last "Построение сводки..." would stay in the status after the run has
        // failed.
        showStatus(QString());
        showErrorBox(this, e.message());
    } catch (const std::exception &e) {
        showStatus(QString());
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
    m_result.reset();
    m_control.reset();
}

// Asks for a stop and returns at once. cancel() lasts, so it also reaches a run that has not
// started yet; the control's request reaches one already under way. The page stays running until
// finishBuild(). Without a task the call does nothing, so the destructor may make it at any time.
void PivotPage::requestStop()
{
    if (!m_task)
        return;
    m_task->cancel();
    m_control->requestStop();
}

// Switches the controls between the two states. It does not start or stop anything, and emits
// runningChanged on each call, even when the state is the same.
void PivotPage::setRunning(bool running)
{
    m_build->setEnabled(!running);
    m_stop->setEnabled(running);
    m_progress->setVisible(running);
    // The list's type is spelled out so that the different widget classes convert to one pointer
    // type.
    for (QWidget *w : std::initializer_list<QWidget *>{m_outerRows, m_innerRows, m_columns})
        w->setEnabled(!running);
    if (running)
        m_view->viewport()->setCursor(Qt::BusyCursor);
    else
        m_view->viewport()->unsetCursor();
    emit runningChanged(running);
}

void PivotPage::showElapsed()
{
    showStatus(QStringLiteral("Построение сводки... %1").arg(reports::elapsedText(m_elapsed.elapsed())));
}

void PivotPage::showStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setToolTip(text);
}

// Each column as wide as its texts, a label column no wider than
// kLabelColumnWidth.
void PivotPage::fitColumns()
{
    m_view->resizeColumnsToContents();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // The 8 pixels are added before the limit: a label column measured at 300 becomes 308 and
        // is cut to 260, while a value column keeps 308.
        const int width = m_view->columnWidth(c) + 8;
        m_view->setColumnWidth(c, m_model->isLabelColumn(c) ? qMin(width, kLabelColumnWidth) : width);
    }
}

// Copies the selected cells, or the whole table when nothing is selected, so the button and the
// copy key work without a selection.
void PivotPage::copySelection()
{
    // The view's indexes belong to PivotLook, and the model takes its own, hence the mapping. The
    // cast relies on buildControls() having set that proxy as the view's model.
    const auto *look = static_cast<const QIdentityProxyModel *>(m_view->model());
    QModelIndexList cells;
    for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes())
        cells << look->mapToSource(index);
    if (cells.isEmpty()) {
        copyTable();
        return;
    }
    QApplication::clipboard()->setText(QString::fromUtf8(m_model->tsvOf(cells, false)));
}

// An empty model leaves the clipboard as it was.
void PivotPage::copyTable()
{
    if (m_model->isEmpty())
        return;
    QApplication::clipboard()->setText(QString::fromUtf8(m_model->tsv()));
}

// The column of the current cell, counted as pivotColumnPoints() counts fields. With no current
// cell it is the last one, the total: one label, twelve months and the total make 14 columns, so
// field 13.
int PivotPage::currentField() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.column() : m_model->columnCount() - 1;
}

// Opens a chart that does not block the page, or returns null for an empty table. The dialog
// copies the table, so it keeps its figures when the page builds again. It deletes itself when
// closed, and the returned pointer ends with it.
PivotChartDialog *PivotPage::showChart()
{
    if (m_model->isEmpty())
        return nullptr;
    auto *dialog = new PivotChartDialog(m_model->table(), currentField(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Диаграмма: ") + title());
    dialog->show();
    return dialog;
}

// Names the table shown, from its own layout and value. Rows A and B with columns C in money give
// "сводка по A и B × C, деньги, грн., " and the period. It starts in lower case to follow
// "Диаграмма: "; printOn() raises the first letter.
QString PivotPage::title() const
{
    const PivotTable &table = m_model->table();
    QStringList rows;
    for (Dimension dimension : table.layout.rows)
        rows << dimensionCaption(dimension);
    QString text = QStringLiteral("сводка по %1").arg(rows.join(QStringLiteral(" и ")));
    if (table.layout.columns)
        text += QStringLiteral(" × %1").arg(dimensionCaption(*table.layout.columns));
    return text + QStringLiteral(", %1, %2").arg(valueCaption(table.value), m_period);
}

void PivotPage::print()
{
    if (m_model->isEmpty())
        return;
    // The printer is a member, so it is still there for the next printing.
    if (choosePrinter(this, m_printer))
        printOn(*m_printer);
}

// Prints without asking anything, on the printer it is given. The table goes through HTML, with
// money to the kopeck, while copied text keeps every digit.
void PivotPage::printOn(QPrinter &printer)
{
    QTextDocument document;
    document.setDefaultFont(theme::designFont());
    QString heading = title();
    // front() needs a text that is not empty, which holds because title() starts with a fixed
    // word.
    heading.front() = heading.front().toUpper();
    document.setHtml(pivotHtml(m_model->table(), heading));
    document.print(&printer);
}

// Replaces the desktop's way of opening the exported file. The function returns false when it
// could not open it, and exportWorkbook() then shows its message.
void PivotPage::setFileOpener(std::function<bool(const QUrl &)> opener)
{
    m_openFile = std::move(opener);
}

// Asks for a file, writes the workbook and opens it. A cancelled dialog or a failed write ends it
// before anything is opened.
void PivotPage::exportWorkbook()
{
    if (m_model->isEmpty())
        return;
    // Looked up at the first export; later ones start in the folder used last. If the lookup
    // fails, the home folder serves, so the export can still go on.
    if (m_exportFolder.isEmpty()) {
        try {
            m_exportFolder = spreadsheet::exportFolder();
        } catch (const Error &) {
            m_exportFolder = QDir::homePath();
        }
    }
    QFileDialog dialog(this, QStringLiteral("Экспорт сводки в Excel"));
    dialog.setObjectName(QStringLiteral("PivotExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Книги Excel (*.xlsx)"));
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(m_exportFolder);
    // Suggests a name such as "Сводка 2024-02-05 14-30.xlsx"; the time has a hyphen because
    // Windows allows no colon in file names.
    dialog.selectFile(QStringLiteral("Сводка %1.xlsx")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm"))));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Remembered as soon as the dialog is accepted, even if the writing then fails.
    m_exportFolder = dialog.directory().absolutePath();
    const QString path = dialog.selectedFiles().constFirst();
    if (!writeWorkbook(path))
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    if (!(m_openFile ? m_openFile(url) : QDesktopServices::openUrl(url)))
        QMessageBox::information(this, QApplication::applicationName(), spreadsheet::noSpreadsheetProgramMessage(path));
}

// Writes the table on a background task while the window stays live, and returns when that is
// over. False means an empty table, without a message, or a failure already shown to the user.
bool PivotPage::writeWorkbook(const QString &path)
{
    if (m_model->isEmpty())
        return false;
    QProgressDialog progress(QStringLiteral("Экспорт сводки в Excel..."), QString(), 0, 0, this);
    progress.setWindowTitle(QApplication::applicationName());
    progress.setWindowModality(Qt::ApplicationModal);
    // An export that takes less than 400 ms shows no progress box.
    progress.setMinimumDuration(400);
    // The work gets its own copy of the table, as events are handled during the wait and the model
    // could change.
    BackgroundTask writer(
        [table = m_model->table(), path](TaskControl &) { spreadsheet::writePivotWorkbook(table, path); });
    QString failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        writer.start();
        // The user's clicks wait until the modal box is up.
        writer.waitLive({[&] { return progress.isVisible(); }, {}});
    } catch (const Error &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    progress.close();
    // Undoes the override cursor set above; both handlers fall through to here, so set and restore
    // stay paired.
    QApplication::restoreOverrideCursor();
    // Shown after the progress box is closed and the cursor restored, so the message does not
    // compete with a modal box.
    if (!failure.isEmpty()) {
        showErrorBox(this, failure);
        return false;
    }
    return true;
}

} // namespace telvoro::analysis
