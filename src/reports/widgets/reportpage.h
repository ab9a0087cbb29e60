#pragma once

#include "app/appcontext.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QTreeView;

namespace telvoro {

struct ReportCriteria;
class SubscriberSelector;

// The "Отчеты" page: the criteria column on the left (dates, the subscriber
// views, money boxes, time window, call types, totals), the report views to
// its right and the bar of report commands and filters under them. Controls
// carry their designed names as objectName.
class ReportPage : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPage(AppContext &context, QWidget *parent = nullptr);
    ~ReportPage() override;

    SubscriberSelector *subscriberViews() const { return m_subscriberViews; }

    // What the criteria controls ask for.
    ReportCriteria criteria() const;

    // The report options as the controls hold them, and back.
    ReportOptions reportOptions() const;
    void setReportOptions(const ReportOptions &options);

    // The page as the main window puts it each time it becomes active: the
    // list shown, the tree and its two buttons hidden, the stop request
    // cleared, the date pickers in the program's short date format.
    void resetLayout();
    void applyDateFormat();

    // "Все звонки" unticked; run when one of the nine type boxes is clicked.
    void ClearAll();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCriteria();
    void buildCommandBar();
    void buildViews();
    void layoutPage();
    void layoutCriteria();

    AppContext &m_context;
    bool m_stopRequested = false;
    bool m_stretched = false;
    int m_criteriaHeight = 0;

    // Criteria column
    QScrollArea *m_criteriaScroll = nullptr;
    QWidget *m_criteria = nullptr;
    QFrame *m_criteriaBevel = nullptr;
    QDateTimeEdit *m_dateBn = nullptr;
    QDateTimeEdit *m_dateEd = nullptr;
    SubscriberSelector *m_subscriberViews = nullptr;
    QCheckBox *m_abon = nullptr;
    QCheckBox *m_balansSum = nullptr;
    QCheckBox *m_spravSum = nullptr;
    QDateTimeEdit *m_timeBn = nullptr;
    QDateTimeEdit *m_timeEd = nullptr;
    QCheckBox *m_allTypes = nullptr; // CheckBox9
    QCheckBox *m_detail = nullptr;   // CheckBox8
    QGroupBox *m_typesFrame = nullptr;
    QList<QCheckBox *> m_typeBoxes;  // by CallType code, 1 first
    QWidget *m_totals = nullptr;
    QList<QWidget *> m_totalRuns;
    QLabel *m_label7 = nullptr;      // total time
    QLabel *m_label8 = nullptr;      // total money
    QLabel *m_label9 = nullptr;      // total count
    // Widgets under the subscriber views, with their designed tops; they
    // move down as far as the views grow.
    QList<QPair<QWidget *, int>> m_belowViews;

    // Report views and the command bar under them
    QTreeView *m_repList = nullptr;
    QTreeView *m_repTree = nullptr;
    QFrame *m_barBevel = nullptr;
    QWidget *m_pageScroller = nullptr; // PageScroller1
    QList<QWidget *> m_barRuns;
    QPushButton *m_report = nullptr;
    QToolButton *m_stop = nullptr;          // SpeedButton12
    QToolButton *m_expandAll = nullptr;     // SpeedButton1
    QToolButton *m_collapseAll = nullptr;   // SpeedButton2
    QLineEdit *m_numberFilter = nullptr;    // Edit1
    QToolButton *m_clearNumber = nullptr;
    QSpinBox *m_minPrice = nullptr;
    QSpinBox *m_maxPrice = nullptr;
    QToolButton *m_resetPrice = nullptr;
};

} // namespace telvoro
