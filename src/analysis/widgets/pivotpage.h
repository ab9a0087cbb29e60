#pragma once

#include "analysis/pivot.h"
#include "reports/reportrun.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPrinter;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class QUrl;
class QToolButton;

namespace telvoro {
class BackgroundTask;
}

namespace telvoro::analysis {

class PivotChartDialog;
class PivotModel;

// The "Сводка" page: the calls a report with the report page's criteria
// counts, cut by one or two row dimensions and at most one column
// dimension. The pivot's own controls are above the table; the run goes on
// a thread of its own while the window stays live, and can be stopped.
// Value, order (a click on a header) and top rows change what is shown
// without a new run.
class PivotPage : public QWidget
{
    Q_OBJECT

public:
    explicit PivotPage(QWidget *parent = nullptr);
    ~PivotPage() override;

    // Where a run takes its criteria, subscribers and base, asked at each
    // "Построить".
    void setRequestSource(std::function<reports::ReportRequest()> source);

    PivotModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    bool isRunning() const;

    // The layout the controls choose; none with the message of what is
    // wrong with it.
    PivotLayout layout() const;

    // The page's commands.
    void build();
    void requestStop();
    // The selected cells, or the whole table when none is selected.
    void copySelection();
    void copyTable();
    // The chart of the current column (the total where none is current);
    // the dialog stays open beside the page.
    PivotChartDialog *showChart();
    void print();
    // "В Excel": the table shown into a workbook the user names, opened in
    // the desktop's program for it once written.
    void exportWorkbook();
    // Writes the table shown to path on a thread of its own while a
    // progress box holds the window; false, after an error box, when the
    // file cannot be written (an existing one then stays as it was).
    bool writeWorkbook(const QString &path);
    // How a written workbook is opened; the desktop's handler by default.
    void setFileOpener(std::function<bool(const QUrl &)> opener);
    // Prints the table on printer, a page after another as it needs.
    void printOn(QPrinter &printer);

signals:
    void runningChanged(bool running);

private:
    void buildControls();
    void setRunning(bool running);
    void finishBuild();
    void fitColumns();
    void showStatus(const QString &text);
    void showElapsed();
    QString title() const;
    int currentField() const;

    PivotModel *m_model = nullptr;
    std::function<reports::ReportRequest()> m_source;
    std::unique_ptr<BackgroundTask> m_task;
    std::shared_ptr<reports::ReportControl> m_control;
    std::shared_ptr<std::optional<PivotGrid>> m_result;
    QElapsedTimer m_elapsed;
    QTimer *m_clock = nullptr;
    // The criteria of the table shown, for its title.
    QString m_period;
    std::function<bool(const QUrl &)> m_openFile;
    // Where the next workbook is offered: the export folder at first, then
    // the folder saved into last.
    QString m_exportFolder;
    // Made at the first print, then kept with the print dialog's choices.
    std::unique_ptr<QPrinter> m_printer;

    QComboBox *m_outerRows = nullptr; // PivotRows1
    QComboBox *m_innerRows = nullptr; // PivotRows2: none or a dimension
    QComboBox *m_columns = nullptr;   // PivotColumns: none or a dimension
    QComboBox *m_value = nullptr;     // PivotValue
    QSpinBox *m_top = nullptr;        // PivotTop: 0 is every row
    QPushButton *m_build = nullptr;   // "Построить"
    QToolButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_criteriaNote = nullptr;
    QToolButton *m_chart = nullptr;
    QToolButton *m_print = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_export = nullptr;
    QTableView *m_view = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace telvoro::analysis
