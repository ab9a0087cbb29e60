/*
 * Builds the main window and runs its commands over the pages and the shared context. When the
 * window gets the focus for the first time, or back from one of its own windows, it reloads the
 * settings, checks the base and refreshes the subscriber views. Reports, pivots, imports and
 * exports let events through while they run, so a close during one only asks for a stop and sets a
 * flag. Each of them calls closeIfAsked at its end, and that closes the window once nothing else
 * is running.
 */
#include "app/widgets/mainwindow.h"

#include "about/documentation.h"
#include "about/widgets/helpwindow.h"
#include "about/widgets/aboutwindow.h"
#include "analysis/widgets/pivotpage.h"
#include "base/backgroundtask.h"
#include "base/settings.h"
#include "app/widgets/busyindicator.h"
#include "app/widgets/commandicons.h"
#include "app/widgets/disabledicon.h"
#include "base/widgets/errorbox.h"
#include "base/widgets/theme.h"
#include "app/widgets/hintstyle.h"
#include "charts/widgets/chartspage.h"
#include "base/datetime.h"
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "export/widgets/exportcommand.h"
#include "import/newsubscribers.h"
#include "import/widgets/importwindow.h"
#include "reports/widgets/reportpage.h"
#include "settings/widgets/settingsdialog.h"
#include "subscribers/widgets/subscriberspage.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QScopeGuard>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace telvoro::app {

// The context is kept by reference and has to outlive the window.
MainWindow::MainWindow(AppContext &context, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Telvoro."));
    setFont(theme::designFont());
    setMinimumSize(600, 500);
    resize(801, 600);

    // The order matters: the menu, the tool bar and the pages all use the actions made first, and
    // showBusy needs the indicator that buildToolBar makes.
    buildActions();
    buildMenu();
    buildToolBar();
    buildPages();
    buildStatusBar();

    // Made once and kept for the window's whole life, because runGoesOn and closeEvent call it
    // without a null check.
    m_importWindow = new import::ImportWindow(m_context, this);
    markOwnWindow(m_importWindow);

    // Without a screen the position is left to the platform. On a free area of 1920 by 1080 the
    // centre is (959, 539), and taking off half of 801 by 600 puts the corner at (559, 239).
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }

    // Connected last: the handler can reach onActivated, which uses the pages and the import
    // window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::onFocusWindowChanged);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildActions()
{
    QStyle *s = style();
    auto make = [this](const QString &name, const QString &text, const QIcon &icon) {
        auto *action = new QAction(withDisabledLook(icon), text, this);
        action->setObjectName(name);
        // Set explicitly, because a hint left unset follows the action's text, and buildMenu
        // changes that. The export button would then say "Экспорт в Excel" instead of "Экспорт
        // отчета в Excel".
        action->setToolTip(text);
        return action;
    };
    m_importAction = make(QStringLiteral("actImport"), QStringLiteral("Загрузка логов..."),
                          s->standardIcon(QStyle::SP_DialogOpenButton));
    m_importAction->setShortcut(Qt::Key_F3);
    m_excelAction =
        make(QStringLiteral("actExcel"), QStringLiteral("Экспорт отчета в Excel"), commandIcon(CommandPicture::Export));
    m_chartAction =
        make(QStringLiteral("actChart"), QStringLiteral("Нарисовать диаграмму"), commandIcon(CommandPicture::Chart));
    m_switchViewAction = make(QStringLiteral("actSwitchView"), QStringLiteral("Переключение вида отчета"),
                              s->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_stretchAction = make(QStringLiteral("actStretch"), QStringLiteral("Растяжка отчета"), QIcon());
    // A tool button shows the icon text, so the caption can be short while the hint keeps the full
    // wording.
    m_stretchAction->setIconText(QStringLiteral("<>"));
    m_settingsAction =
        make(QStringLiteral("actSettings"), QStringLiteral("Настройки"), commandIcon(CommandPicture::Settings));
    m_exitAction =
        make(QStringLiteral("actExit"), QStringLiteral("Выход"), s->standardIcon(QStyle::SP_DialogCloseButton));
    m_exitAction->setShortcut(Qt::Key_F10);
    m_reportAction =
        make(QStringLiteral("actReport"), QStringLiteral("Сгенерировать"), s->standardIcon(QStyle::SP_MediaPlay));
    m_clearCallsAction = make(QStringLiteral("actClearCalls"), QStringLiteral("Очистка базы звонков"),
                              s->standardIcon(QStyle::SP_TrashIcon));
    m_aboutAction = make(QStringLiteral("actAbout"), QStringLiteral("О программе"),
                         s->standardIcon(QStyle::SP_MessageBoxInformation));
    m_docsAction =
        make(QStringLiteral("actDocs"), QStringLiteral("Документация"), s->standardIcon(QStyle::SP_DialogHelpButton));
    m_docsAction->setShortcut(Qt::Key_F1);

    // Exit goes through close, so closeEvent can put it off during a run and save the report
    // options. The report, view and stretch actions are connected in buildPages, where their
    // receiver exists.
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    connect(m_clearCallsAction, &QAction::triggered, this, &MainWindow::clearCallsCommand);
    connect(m_settingsAction, &QAction::triggered, this, &MainWindow::settingsCommand);
    connect(m_importAction, &QAction::triggered, this, &MainWindow::importCommand);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::aboutCommand);
    connect(m_docsAction, &QAction::triggered, this, &MainWindow::documentationCommand);
    connect(m_chartAction, &QAction::triggered, this, &MainWindow::chartCommand);
    connect(m_excelAction, &QAction::triggered, this, &MainWindow::excelExportCommand);
    // Only a checkable action emits toggled, the signal that carries the stretch state to the
    // report page.
    m_stretchAction->setCheckable(true);
}

void MainWindow::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // The menus with their Alt letters; the tool bar's hints keep the plain
    // texts the actions were made with.
    const auto item = [](QMenu *menu, QAction *action, const QString &text) {
        action->setText(text);
        menu->addAction(action);
    };
    QMenu *file = bar->addMenu(QStringLiteral("&Файл"));
    item(file, m_importAction, QStringLiteral("&Загрузка логов..."));
    file->addSeparator();
    item(file, m_exitAction, QStringLiteral("В&ыход"));
    QMenu *reports = bar->addMenu(QStringLiteral("&Отчеты"));
    item(reports, m_reportAction, QStringLiteral("&Сгенерировать"));
    item(reports, m_excelAction, QStringLiteral("&Экспорт в Excel"));
    QMenu *service = bar->addMenu(QStringLiteral("&Сервис"));
    item(service, m_settingsAction, QStringLiteral("&Настройки"));
    item(service, m_clearCallsAction, QStringLiteral("&Очистка базы звонков"));
    QMenu *view = bar->addMenu(QStringLiteral("&Вид"));
    item(view, m_switchViewAction, QStringLiteral("&Таблица/Дерево"));
    QMenu *help = bar->addMenu(QStringLiteral("&?"));
    item(help, m_aboutAction, QStringLiteral("&О программе"));
    help->addSeparator();
    item(help, m_docsAction, QStringLiteral("&Документация"));
}

void MainWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize({16, 16});
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (QAction *action :
         {m_importAction, m_excelAction, m_chartAction, m_switchViewAction, m_stretchAction, m_settingsAction}) {
        m_toolBar->addAction(action);
        if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(action))) {
            button->setAutoRaise(true);
            button->setMinimumWidth(25);
        }
        m_toolBar->addSeparator();
    }
    // widgetForAction returns null for an action that is not on the bar, so these names can be set
    // only after the loop has added both.
    m_toolBar->widgetForAction(m_excelAction)->setObjectName(QStringLiteral("ToolButton2"));
    m_toolBar->widgetForAction(m_chartAction)->setObjectName(QStringLiteral("ToolButton7"));
    // The "<>" caption stands where the other buttons have a picture.
    if (auto *stretch = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_stretchAction)))
        stretch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The empty widget takes all the spare width and so pushes the busy indicator to the right end
    // of the bar.
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_busyIndicator = new BusyIndicator(m_toolBar);
    m_busyIndicator->setObjectName(QStringLiteral("Animate1"));
    m_toolBar->addWidget(m_busyIndicator);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void MainWindow::buildPages()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(m_pages);

    // The sheets are made without a parent; addTab gives them to the tab widget, which then owns
    // them.
    m_reportSheet = new QWidget;
    m_reportSheet->setObjectName(QStringLiteral("TabSheet1"));
    m_chartsSheet = new QWidget;
    m_chartsSheet->setObjectName(QStringLiteral("TabSheet2"));
    m_subscribersSheet = new QWidget;
    m_subscribersSheet->setObjectName(QStringLiteral("TabSheet4"));
    QStyle *s = style();
    m_pages->addTab(m_reportSheet, s->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Отчеты"));
    m_pages->addTab(m_chartsSheet, commandIcon(CommandPicture::Chart), QStringLiteral("Диаграммы"));
    m_pages->addTab(m_subscribersSheet, s->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Абоненты"));
    m_pivotSheet = new QWidget;
    m_pivotSheet->setObjectName(QStringLiteral("PivotSheet"));
    m_pages->addTab(m_pivotSheet, s->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Сводка"));

    auto *reportLayout = new QVBoxLayout(m_reportSheet);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    m_reportPage = new reports::ReportPage(m_context, m_reportSheet);
    reportLayout->addWidget(m_reportPage);
    // refreshSubscriberViews dereferences this pointer, so it has to be set before the first
    // activation.
    m_subscriberViews = m_reportPage->subscriberViews();
    connect(m_reportAction, &QAction::triggered, m_reportPage, &reports::ReportPage::report);
    connect(m_switchViewAction, &QAction::triggered, m_reportPage, &reports::ReportPage::switchView);
    connect(m_stretchAction, &QAction::toggled, m_reportPage, &reports::ReportPage::setStretched);
    connect(m_reportPage, &reports::ReportPage::runningChanged, this, &MainWindow::reportRunningChanged);
    // The two panels do not exist yet. The lambda captures the window and reads the members when
    // the signal arrives, by which time buildStatusBar has made them.
    connect(m_reportPage, &reports::ReportPage::statusTextsChanged, this,
            [this](const QString &elapsed, const QString &status) {
                m_elapsedPanel->setText(elapsed);
                m_statusPanel->setText(status);
            });

    m_chartsPage = new charts::ChartsPage(m_chartsSheet);
    auto *chartsLayout = new QVBoxLayout(m_chartsSheet);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(m_chartsPage);
    // A function and not a model, because the user can switch between list and tree at any time;
    // each call finds the view in use at that moment.
    m_chartsPage->setReportSource([this] { return shownReportView(); });

    // The pivot counts the calls the report page's criteria choose, over
    // the subscribers ticked there.
    m_pivotPage = new analysis::PivotPage(m_pivotSheet);
    auto *pivotLayout = new QVBoxLayout(m_pivotSheet);
    pivotLayout->setContentsMargins(0, 0, 0, 0);
    pivotLayout->addWidget(m_pivotPage);
    m_pivotPage->setRequestSource([this] { return m_reportPage->request(true); });
    // A pivot run changes only the busy mark and a waiting close; the switching off of commands in
    // reportRunningChanged belongs to reports.
    connect(m_pivotPage, &analysis::PivotPage::runningChanged, this, [this](bool running) {
        showBusy();
        if (!running)
            closeIfAsked();
    });

    m_subscribersPage = new subscribers::SubscribersPage(m_subscribersSheet);
    // Leaving the "Абоненты" page stores what was typed there and shows it
    // in the subscriber views.
    m_shownPage = m_pages->currentWidget();
    // The signal tells only which page is now current, so m_shownPage remembers the one being left
    // and is brought up to date on every change.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] {
        QWidget *left = m_shownPage;
        m_shownPage = m_pages->currentWidget();
        if (left == m_subscribersSheet && m_shownPage != m_subscribersSheet)
            refreshSubscriberViews();
    });
}

// The report view the report page shows, and whether it is the tree.
charts::ReportViewSource MainWindow::shownReportView() const
{
    // The views are found by object name, so renaming them in the report page would make this
    // return a null model.
    const auto *list = m_reportPage->findChild<QAbstractItemView *>(QStringLiteral("RepList"));
    const auto *tree = m_reportPage->findChild<QAbstractItemView *>(QStringLiteral("RepTree"));
    // isHidden tells whether the tree itself was hidden. isVisible would be false also when
    // another tab is in front, and the charts page asks just then; the list would be taken
    // although the tree is the chosen view.
    const bool treeShown = tree && !tree->isHidden();
    const QAbstractItemView *view = treeShown ? tree : list;
    return {view ? view->model() : nullptr, treeShown};
}

void MainWindow::chartCommand()
{
    // The switch comes first: leaving the subscribers page this way stores what was typed there
    // and refreshes the views before the chart is drawn.
    m_pages->setCurrentWidget(m_chartsSheet);
    m_chartsPage->draw();
}

void MainWindow::excelExportCommand()
{
    // On the "Сводка" page the command exports the pivot shown there.
    if (m_pages->currentWidget() == m_pivotSheet) {
        // The flag makes runGoesOn true while the export is under way, so that a close arriving
        // meanwhile is put off and the window stays alive until the call returns.
        m_exporting = true;
        m_pivotPage->exportWorkbook();
        m_exporting = false;
        // A close put off during the export takes effect here, after the flag is down; with the
        // flag still up closeIfAsked would do nothing.
        closeIfAsked();
        return;
    }
    const charts::ReportViewSource shown = shownReportView();
    m_exporting = true;
    // The last argument lets the export ask whether a close is waiting. closeEvent has no stop
    // call for this export and only sets m_closeWhenIdle.
    spreadsheet::exportReportList(this, shown.model, shown.treeShown, {}, [this] { return m_closeWhenIdle; });
    m_exporting = false;
    closeIfAsked();
}

void MainWindow::buildStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    m_elapsedPanel = new QLabel(this);
    m_elapsedPanel->setObjectName(QStringLiteral("StatusPanel1"));
    m_elapsedPanel->setFixedWidth(50);
    m_statusPanel = new QLabel(this);
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel2"));
    // The last panel takes the rest of the bar, so that the report's status
    // texts show whole.
    m_statusPanel->setMinimumWidth(50);
    statusBar()->addWidget(m_elapsedPanel);
    statusBar()->addWidget(m_statusPanel, 1);
}

ReportOptions MainWindow::reportOptions() const
{
    return m_reportPage->reportOptions();
}

void MainWindow::setReportOptions(const ReportOptions &options)
{
    m_reportPage->setReportOptions(options);
}

// While a report runs, no second run, chart, export or view switch can start.
void MainWindow::reportRunningChanged(bool running)
{
    const QList<QAction *> commands = {m_chartAction, m_switchViewAction, m_excelAction, m_reportAction};
    if (running) {
        // Only commands that were enabled are remembered. One that was already off, say the
        // export, is not in the list and stays off after the run. Calls with true and false have
        // to alternate: a second true would find all four disabled and remember none.
        m_enabledBeforeRun.clear();
        for (QAction *command : commands) {
            if (command->isEnabled())
                m_enabledBeforeRun.append(command);
            command->setEnabled(false);
        }
    } else {
        for (QAction *command : std::as_const(m_enabledBeforeRun))
            command->setEnabled(true);
        // Emptied so that a further false changes nothing.
        m_enabledBeforeRun.clear();
    }
    m_chartsPage->setReportRunning(running);
    showBusy();
    if (!running)
        closeIfAsked();
}

// The animation runs while a report or a pivot is being made.
void MainWindow::showBusy()
{
    // Both pages are asked, so the end of a report does not stop the mark while a pivot is still
    // being made.
    m_busyIndicator->setActive(m_reportPage->isRunning() || m_pivotPage->isRunning());
}

// Brings the window to its starting state and takes over the stored settings. The steps depend on
// each other: the base can be located only after the settings are read, and the subscriber views
// can be filled only once its tables open. A failure shows its message and leaves out the steps
// after it.
void MainWindow::onActivated()
{
    ++m_activationCount;

    m_reportPage->resetLayout();
    // The normal state is restored before the resize, since a fixed size makes no sense for a
    // maximized or full-screen window.
    if (isMaximized() || isFullScreen())
        showNormal();
    resize(800, 600);

    // Starts from what the page holds now, so that an option the loading does not touch keeps its
    // value.
    ReportOptions options = reportOptions();
    try {
        loadSettings(*m_context.store, options, m_context.current);
        m_context.databaseConnInfo = readDatabaseConnInfo(*m_context.store);
    } catch (const SettingsError &e) {
        // Whatever was loaded before the failure still goes to the page; the date formats and the
        // base are left as they were.
        setReportOptions(options);
        showErrorBox(this, e.message());
        return;
    }
    setReportOptions(options);

    // The report page works with the same context, so the formats have to be in it before
    // applyDateFormat is called.
    m_context.shortDateFormat = m_context.current.profile.fDate;
    m_context.longTimeFormat = m_context.current.profile.fTime;
    m_reportPage->applyDateFormat();

    try {
        const db::BaseLocation base = baseLocation(m_context);
        // A server's base is made on first use, also when the settings have
        // just pointed the program at a new one.
        if (base.onServer())
            db::prepareBase(base);
        // Opening the tables is the check that they are there.
        db::openGroupsStore(base);
        db::openUsersStore(base);
    } catch (const db::DbError &e) {
        // Returning here leaves the subscriber views and the current page alone.
        showErrorBox(this, e.message());
        return;
    }
    refreshSubscriberViews();

    m_pages->setCurrentWidget(m_reportSheet);
    HintStyle::install();
}

void MainWindow::refreshSubscriberViews()
{
    // The result holds a text only on failure, so a successful rebuild shows nothing.
    if (const std::optional<QString> error =
            rebuildSubscriberViews(*m_subscriberViews, *m_subscribersPage, baseLocation(m_context)))
        showErrorBox(this, *error);
}

// Runs a dialog so that its closing counts as a return to this window: its focus sets
// m_ownWindowWasActive, and the focus coming back then leads to onActivated. The caller keeps
// ownership of the dialog.
int MainWindow::execOwnWindow(QDialog *window)
{
    // Marked before exec, because the focus change to the dialog happens inside exec.
    markOwnWindow(window);
    const int result = window->exec();
    // Without a window manager nothing hands the focus back; with one this
    // only repeats what it does.
    activateWindow();
    return result;
}

void MainWindow::onFocusWindowChanged(QWindow *window)
{
    if (!window)
        return; // another program took the focus
    if (window == windowHandle()) {
        // Coming back from another program meets neither condition, so it does not reload the
        // settings or reset the window's size.
        if (!m_activatedOnce || m_ownWindowWasActive) {
            // Both flags are settled before the call. onActivated may show an error box, and the
            // focus returning from it enters this function again; with the old flags the
            // activation would start over, and with a lasting error go on without end.
            m_activatedOnce = true;
            m_ownWindowWasActive = false;
            onActivated();
        }
        return;
    }
    // The signal gives a QWindow, so its widget is looked up among the top-level ones. Those never
    // shown have a null handle and cannot match.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window && isOwnWindow(top)) {
            m_ownWindowWasActive = true;
            return;
        }
    }
}

// A report, a pivot, an import or an export goes on in a loop of its own under this
// window's commands.
bool MainWindow::runGoesOn() const
{
    // The import counts while its window is visible, not only while it is reading, because
    // importCommand is still waiting in exec then and has work left to do.
    return m_reportPage->isRunning() || m_pivotPage->isRunning() || m_importWindow->isVisible() || m_exporting;
}

// Once the run that a close waited for has ended and its command returned.
void MainWindow::closeIfAsked()
{
    // The zero timer lets the calling command return before the window closes. If a report and a
    // pivot were both stopped, the first to end finds runGoesOn still true, and the second one
    // closes the window.
    if (m_closeWhenIdle && !runGoesOn())
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A run is stopped as its own stop does it; the window closes after it.
    if (runGoesOn()) {
        // Stays set until a close gets through; closeIfAsked reads it when a run ends.
        m_closeWhenIdle = true;
        m_reportPage->requestStop();
        m_pivotPage->requestStop();
        m_importWindow->requestStop();
        // An import window that is open but idle would wait for the user and hold up the close.
        // Accepting it ends exec, and importCommand then goes on to its own closeIfAsked.
        if (m_importWindow->isVisible() && !m_importWindow->isRunning())
            m_importWindow->accept(); // a run's outcome waiting for "Закрыть"
        // Refuses only this attempt; close is called again later.
        event->ignore();
        return;
    }
    // Nothing is running, so this attempt succeeds and the request is settled.
    m_closeWhenIdle = false;
    try {
        saveReportOptions(*m_context.store, reportOptions());
    } catch (const SettingsError &e) {
        // A failed save is reported but does not keep the window open.
        showErrorBox(this, e.message());
    }
    event->accept();
}

void MainWindow::clearCallsCommand()
{
    // "No" is the default button, so pressing Enter does not delete the calls.
    if (QMessageBox::question(this, QApplication::applicationName(),
                              QStringLiteral("Все данные по звонкам будут удалены. Вы уверены?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Giving a large table's space back takes a while: the clear runs on a
    // thread of its own, the window stays painted and the user's input waits.
    BackgroundTask clearing([base = baseLocation(m_context)](TaskControl &) { db::openCallsStore(base)->clear(); });
    // The message is kept until the block below has ended, so that the error box appears with the
    // normal cursor and not under the wait cursor.
    QString failure;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Override cursors form a stack, so each set needs one restore; the guard does it also
        // when an exception other than DbError leaves the block.
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            clearing.start();
            clearing.waitLive();
        } catch (const db::DbError &e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty())
        showErrorBox(this, failure);
}

void MainWindow::settingsCommand()
{
    auto *dialog = new settings::SettingsDialog(m_context, this);
    // Nothing is reloaded here: when the focus comes back from the dialog, onActivated reads the
    // stored settings.
    execOwnWindow(dialog);
    delete dialog;
}

void MainWindow::aboutCommand()
{
    auto *box = new about::AboutWindow(this);
    execOwnWindow(box);
    delete box;
}

void MainWindow::documentationCommand()
{
    // While a choice is being worked out, further presses of F1 are dropped, so one request leads
    // to one result.
    if (m_documentationPending)
        return;
    // With no program folder in the context, the folder of the executable is searched.
    const QString folder =
        m_context.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_context.programFolder;
    m_documentationPending = true;
    // Copied, like the folder, so that the background function holds its own values and does not
    // touch the window's members.
    const auto query = m_handlerQuery;
    BackgroundTask::runThen<about::DocumentationChoice>(
        this, [folder, query] { return about::documentationChoice(folder, query); },
        [this, folder](const BackgroundTask::Outcome<about::DocumentationChoice> &outcome) {
            // Cleared before the outcome is read, so that an exception from get could not leave
            // the command blocked.
            m_documentationPending = false;
            showDocumentation(outcome.get(), folder);
        });
}

void MainWindow::showDocumentation(const about::DocumentationChoice &choice, const QString &folder)
{
    using Way = about::DocumentationOutcome::Way;
    // The opener is passed in and returns false when the desktop could not open the address; the
    // outcome then says which of the four ways below applies.
    const about::DocumentationOutcome shown =
        about::showDocumentation(choice, [](const QUrl &url) { return QDesktopServices::openUrl(url); });
    switch (shown.way) {
    case Way::Opened:
        break;
    case Way::HelpWindow:
        // Made on first need and used again afterwards, so repeated calls bring up one help window
        // and not several.
        if (!m_helpWindow)
            m_helpWindow = new about::HelpWindow(this);
        m_helpWindow->showPage(shown.path);
        // The window may already be open behind others, so showing it is not enough; it is also
        // raised and given the focus.
        m_helpWindow->show();
        m_helpWindow->raise();
        m_helpWindow->activateWindow();
        break;
    case Way::NoProgram:
        QMessageBox::warning(this, QApplication::applicationName(),
                             QStringLiteral("Не удалось открыть %1: нет программы для файлов этого типа.")
                                 .arg(QDir::toNativeSeparators(shown.path)));
        break;
    case Way::Missing:
        QMessageBox::warning(this, QApplication::applicationName(), about::documentationMissingText(folder));
        break;
    }
}

void MainWindow::importCommand()
{
    // A lambda because the same check is made twice, before the settings dialog and again after
    // it.
    const auto settingsMissing = [this] {
        const CurrentSettings &c = m_context.current;
        return c.logFolder.isEmpty() || c.fileMask.isEmpty() || c.profile.operGSM.isEmpty();
    };
    if (settingsMissing())
        settingsCommand();
    // If a needed setting is still empty after the dialog, the import window is not opened, but
    // the numbers of an earlier run are still handled below.
    if (!settingsMissing()) {
        // Returns only when the import window is closed, so lastResult is read after the run.
        execOwnWindow(m_importWindow);
        // What the run did stays on show once its window is gone.
        const import::ImportSummary &s = m_importWindow->lastResult().summary;
        m_statusPanel->setText(QStringLiteral("Загружено файлов: %1, звонков: %2, строк отклонено: %3")
                                   .arg(s.filesRead)
                                   .arg(s.callsStored)
                                   .arg(s.linesRejected));
    }
    // A close that stopped the run closes the window once this command is done.
    const auto closeAfter = qScopeGuard([this] { closeIfAsked(); });

    // The numbers of the last run, also when no run took place this time.
    import::NewSubscribers added;
    try {
        added = import::addNewSubscribers(baseLocation(m_context), m_context.importedNumberList);
    } catch (const db::DbError &e) {
        showErrorBox(this, e.message());
        // The guard above also runs on this way out, so a waiting close is not lost.
        return;
    }
    // All refused numbers go into one message: "12a" and "x" are listed as «12a», «x».
    if (!added.skipped.isEmpty()) {
        QStringList texts;
        for (const import::SkippedNumber &number : added.skipped)
            texts << QStringLiteral("«%1»").arg(number.text);
        QMessageBox::warning(this, QApplication::applicationName(),
                             QStringLiteral("Не добавлены в абоненты номера, которые не являются целым числом "
                                            "или не помещаются в поле номера: %1.")
                                 .arg(texts.join(QStringLiteral(", "))));
    }
    // The refresh made when the import window gave the focus back may have come before the new
    // subscribers were added, so the views are filled once more.
    refreshSubscriberViews();
}

} // namespace telvoro::app
