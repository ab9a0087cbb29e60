#pragma once

#include "app/appcontext.h"
#include "reports/reportrun.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableView;
class QToolButton;
class QTreeView;

namespace telvoro {
class DateEdit;
}

namespace telvoro::subscribers {
class SubscriberSelector;
}

namespace telvoro::reports {

struct ReportCriteria;
class ReportListModel;
class ReportTreeModel;

// The "Отчеты" page: the criteria column on the left (dates, the subscriber
// views, money boxes, time window, call types), the report views to its
// right and, under them, the bar of report commands and filters and the
// three totals. Controls carry their designed names as objectName.
class ReportPage : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPage(app::AppContext &context, QWidget *parent = nullptr);
    ~ReportPage() override;

    subscribers::SubscriberSelector *subscriberViews() const { return m_subscriberViews; }
    ReportListModel *listModel() const { return m_listModel; }
    ReportTreeModel *treeModel() const { return m_treeModel; }
    bool treeShown() const;
    bool isRunning() const { return m_running; }

    // What the criteria controls ask for.
    ReportCriteria criteria() const;
    // A run of the criteria over the subscribers ticked, in the base and
    // formats of the program. Grouped: the lines in the tree's order
    // whichever view is shown, so that each subscriber's group is known.
    ReportRequest request(bool grouped = false) const;

    // The report options as the controls hold them, and back.
    ReportOptions reportOptions() const;
    void setReportOptions(const ReportOptions &options);

    // The page as the main window puts it each time it becomes active: the
    // list shown, the tree and its two buttons hidden, the stop request
    // cleared.
    void resetLayout();
    // The date pickers in the program's short date format.
    void applyDateFormat();

    // The report command ("Создать отчет", "Отчеты" → "Сгенерировать"): one
    // run into the view shown. The page is live while it runs and always
    // comes back to idle; an error is shown in the standard error box.
    void report();
    // Stop: asks the run to stop at its next record.
    void requestStop();
    // "Все звонки" unticked; run when one of the nine type boxes is clicked.
    void untickAllCalls();

    // The view switch: the tree shown if it was hidden, else the list.
    void switchView();
    void expandAll();
    void collapseAll();
    // Stretch: the views cover the criteria column, or go back beside it.
    void setStretched(bool stretched);
    // The tree pop-up's "Сохранить в файл..." and the two "Фильтровать по
    // номеру" commands.
    void saveTreeToFile();
    void filterByNumberFromTree();
    void filterByNumberFromList();

signals:
    // A run started (true) or ended (false); the main window disables the
    // commands that must not start while it runs, and runs the animation.
    void runningChanged(bool running);
    // The two panels of the status bar: the elapsed time and the state.
    void statusTextsChanged(const QString &elapsed, const QString &status);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCriteria();
    void buildCommandBar();
    void buildViews();
    void layoutPage();
    void layoutCriteria();
    void setRunning(bool running);
    void showTotals(const TotalsTexts &texts);

    app::AppContext &m_context;
    ReportControl m_control;
    bool m_running = false;
    bool m_stretched = false;
    // Where "Сохранить в файл..." opens: the user's documents (home where
    // there are none) at first, then the folder saved into last, for as
    // long as the program runs.
    QString m_saveFolder;
    int m_criteriaHeight = 0;

    // Criteria column
    QScrollArea *m_criteriaScroll = nullptr;
    QWidget *m_criteria = nullptr;
    QFrame *m_criteriaBevel = nullptr;
    DateEdit *m_fromDate = nullptr;
    DateEdit *m_toDate = nullptr;
    subscribers::SubscriberSelector *m_subscriberViews = nullptr;
    QCheckBox *m_countFee = nullptr;
    QCheckBox *m_countBalancePrice = nullptr;
    QCheckBox *m_countReferencePrice = nullptr;
    QDateTimeEdit *m_fromTime = nullptr;
    QDateTimeEdit *m_toTime = nullptr;
    QCheckBox *m_allTypes = nullptr; // "Все звонки"
    QCheckBox *m_detail = nullptr;
    QGroupBox *m_typesFrame = nullptr;
    QList<QCheckBox *> m_typeBoxes; // in CallType code order
    // Widgets under the subscriber views, with their designed tops; they
    // move down as far as the views grow.
    QList<QPair<QWidget *, int>> m_belowViews;

    // Report views, the command bar and the totals under them
    ReportListModel *m_listModel = nullptr;
    ReportTreeModel *m_treeModel = nullptr;
    QTableView *m_repList = nullptr;
    QTreeView *m_repTree = nullptr;
    QMenu *m_listMenu = nullptr;
    QMenu *m_treeMenu = nullptr;
    QFrame *m_barBevel = nullptr;
    QWidget *m_pageScroller = nullptr;
    QList<QWidget *> m_barRuns;
    QPushButton *m_report = nullptr;
    QToolButton *m_stop = nullptr;
    QToolButton *m_expandAll = nullptr;
    QToolButton *m_collapseAll = nullptr;
    QLineEdit *m_numberFilter = nullptr;
    QToolButton *m_clearNumber = nullptr;
    QSpinBox *m_minPrice = nullptr;
    QSpinBox *m_maxPrice = nullptr;
    QToolButton *m_resetPrice = nullptr;
    QWidget *m_totals = nullptr;
    QList<QWidget *> m_totalRuns;
    QLabel *m_totalTime = nullptr;
    QLabel *m_totalMoney = nullptr;
    QLabel *m_totalCount = nullptr;
};

} // namespace telvoro::reports
