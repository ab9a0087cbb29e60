#pragma once

#include "about/documentation.h"
#include "app/appcontext.h"
#include "subscribers/widgets/subscriberselector.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QWindow;

namespace telvoro::about {
class HelpWindow;
}
namespace telvoro::analysis {
class PivotPage;
}
namespace telvoro::charts {
class ChartsPage;
struct ReportViewSource;
} // namespace telvoro::charts
namespace telvoro::import {
class ImportWindow;
}
namespace telvoro::reports {
class ReportPage;
}
namespace telvoro::subscribers {
class SubscribersPage;
}

namespace telvoro::app {

class BusyIndicator;

// The main window: a frame for the four pages, the tool bar, the menu and
// the status bar, and what is done each time it becomes active and on close.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(AppContext &context, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppContext &context() { return m_context; }

    // Runs each time the main window becomes active after the start or after
    // another of the program's windows (never another program) was active.
    void onActivated();
    int activationCount() const { return m_activationCount; }

    // The report options as the controls hold them, and back.
    ReportOptions reportOptions() const;
    void setReportOptions(const ReportOptions &options);

    // Shows one of the program's own windows modally; the main window runs
    // onActivated when it becomes active again.
    int execOwnWindow(QDialog *window);

    // Fills the subscriber tree and check-list anew from the tables.
    void refreshSubscriberViews();
    // The subscriber views of the report page (which one is shown, the
    // lines and ticks of the shown one) and the "Абоненты" page.
    subscribers::SubscriberSelector *subscriberViews() const { return m_subscriberViews; }
    subscribers::SubscribersPage *subscribersPage() const { return m_subscribersPage; }

    // Commands of the tool bar and the menu.
    void clearCallsCommand();
    void settingsCommand();
    void importCommand();
    // "О программе": a new About window at each opening.
    void aboutCommand();
    // "Документация": the user documentation in the desktop's RTF program,
    // else the HTML page in its browser, else in the help window. The
    // desktop is asked off the window's thread; the documentation shows
    // once it has answered.
    void documentationCommand();
    // How the desktop is asked what it has for a type of file; tests give
    // their own answer.
    void setDesktopHandlerQuery(std::function<about::DesktopHandler(const QStringList &mimeTypes)> query)
    {
        m_handlerQuery = std::move(query);
    }
    // The help window, once the documentation was shown in it.
    about::HelpWindow *helpWindow() const { return m_helpWindow; }
    // "Нарисовать диаграмму": the "Диаграммы" page, then its draw.
    void chartCommand();
    // "Экспорт в Excel": the report list into a new workbook, opened; on
    // the "Сводка" page the pivot, into a workbook the user names.
    void excelExportCommand();

    // The import window, created once and shown for every import.
    import::ImportWindow *importWindow() const { return m_importWindow;
} reports::ReportPage *reportPage() const
{
    return m_reportPage;
}
analysis::PivotPage *pivotPage() const
{
    return m_pivotPage;
}

protected:
void closeEvent(QCloseEvent *event) override;

private:
import::ImportWindow *m_importWindow = nullptr;

// Tool bar
QToolBar *m_toolBar = nullptr;
BusyIndicator *m_busyIndicator = nullptr;
// Actions, shared by the tool bar and the menu
QAction *m_importAction = nullptr;
QAction *m_excelAction = nullptr;
QAction *m_chartAction = nullptr;
QAction *m_switchViewAction = nullptr;
QAction *m_stretchAction = nullptr;
QAction *m_settingsAction = nullptr;
QAction *m_exitAction = nullptr;
QAction *m_reportAction = nullptr;
QAction *m_clearCallsAction = nullptr;
QAction *m_aboutAction = nullptr;
QAction *m_docsAction = nullptr;

QTabWidget *m_pages = nullptr;
QWidget *m_reportSheet = nullptr; // "Отчеты"
QWidget *m_chartsSheet = nullptr; // "Диаграммы"
charts::ChartsPage *m_chartsPage = nullptr;
QWidget *m_subscribersSheet = nullptr; // "Абоненты"
QWidget *m_pivotSheet = nullptr;       // "Сводка"
analysis::PivotPage *m_pivotPage = nullptr;
QLabel *m_elapsedPanel = nullptr;
QLabel *m_statusPanel = nullptr;

void buildActions();
void buildMenu();
void buildToolBar();
void buildPages();
charts::ReportViewSource shownReportView() const;
void buildStatusBar();
void reportRunningChanged(bool running);
void showBusy();
bool runGoesOn() const;
void closeIfAsked();
void onFocusWindowChanged(QWindow *window);

AppContext &m_context;
bool m_activatedOnce = false;
bool m_ownWindowWasActive = false;
reports::ReportPage *m_reportPage = nullptr;
QList<QAction *> m_enabledBeforeRun;
bool m_exporting = false;
// The window was closed while a run went on: it closes once the run ends.
bool m_closeWhenIdle = false;
subscribers::SubscriberSelector *m_subscriberViews = nullptr;
subscribers::SubscribersPage *m_subscribersPage = nullptr;
QWidget *m_shownPage = nullptr;
int m_activationCount = 0;
std::function<about::DesktopHandler(const QStringList &mimeTypes)> m_handlerQuery = about::desktopHandler;
bool m_documentationPending = false;
about::HelpWindow *m_helpWindow = nullptr;
void showDocumentation(const about::DocumentationChoice &choice, const QString &folder);
}; // namespace telvoro::app

} // namespace telvoro::app
