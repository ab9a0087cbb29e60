#include "app/widgets/mainwindow.h"

#include "about/documentation.h"
#include "about/widgets/taboutbox.h"
#include "base/settings.h"
#include "app/widgets/busyindicator.h"
#include "app/widgets/disabledicon.h"
#include "base/widgets/errorbox.h"
#include "app/widgets/hintstyle.h"
#include "charts/widgets/chartspage.h"
#include "base/datetime.h"
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/tables.h"
#include "export/widgets/exportcommand.h"
#include "import/newsubscribers.h"
#include "import/widgets/tloadlogs.h"
#include "reports/widgets/reportpage.h"
#include "settings/widgets/pagesdlg.h"
#include "subscribers/widgets/subscriberspage.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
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

namespace {

// The look of the designed window: MS Sans Serif 8 points, or the platform's
// plain sans-serif where that font is missing.
QFont designFont()
{
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

TForm1::TForm1(AppContext &context, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Telvoro."));
    setFont(designFont());
    setMinimumSize(600, 500);
    resize(801, 600);

    buildActions();
    buildMenu();
    buildToolBar();
    buildPages();
    buildStatusBar();

    LoadLogs = new import::TLoadLogs(m_context, this);
    markOwnWindow(LoadLogs);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::onFocusWindowChanged);
}

TForm1::~TForm1() = default;

void TForm1::buildActions()
{
    QStyle *s = style();
    auto make = [this](const QString &name, const QString &text, const QIcon &icon) {
        auto *action = new QAction(withDisabledLook(icon), text, this);
        action->setObjectName(name);
        action->setToolTip(text);
        return action;
    };
    actImport = make(QStringLiteral("actImport"), QStringLiteral("Загрузка логов..."),
                     s->standardIcon(QStyle::SP_DialogOpenButton));
    actImport->setShortcut(Qt::Key_F3);
    actExcel = make(QStringLiteral("actExcel"), QStringLiteral("Экспорт отчета в Excel"),
                    s->standardIcon(QStyle::SP_DialogSaveButton));
    actChart = make(QStringLiteral("actChart"), QStringLiteral("Нарисовать диаграмму"),
                    s->standardIcon(QStyle::SP_FileDialogInfoView));
    actSwitchView = make(QStringLiteral("actSwitchView"), QStringLiteral("Переключение вида отчета"),
                         s->standardIcon(QStyle::SP_FileDialogDetailedView));
    actStretch = make(QStringLiteral("actStretch"), QStringLiteral("Растяжка отчета"), QIcon());
    actStretch->setIconText(QStringLiteral("<>"));
    actSettings = make(QStringLiteral("actSettings"), QStringLiteral("Настройки"),
                       s->standardIcon(QStyle::SP_FileDialogContentsView));
    actExit = make(QStringLiteral("actExit"), QStringLiteral("Выход"), s->standardIcon(QStyle::SP_DialogCloseButton));
    actExit->setShortcut(Qt::Key_F10);
    actReport = make(QStringLiteral("actReport"), QStringLiteral("Сгенерировать"),
                     s->standardIcon(QStyle::SP_MediaPlay));
    actClearCalls = make(QStringLiteral("actClearCalls"), QStringLiteral("Очистка базы звонков"),
                         s->standardIcon(QStyle::SP_TrashIcon));
    actAbout = make(QStringLiteral("actAbout"), QStringLiteral("О программе"),
                    s->standardIcon(QStyle::SP_MessageBoxInformation));
    actDocs = make(QStringLiteral("actDocs"), QStringLiteral("Документация"),
                   s->standardIcon(QStyle::SP_DialogHelpButton));
    actDocs->setShortcut(Qt::Key_F1);

    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actClearCalls, &QAction::triggered, this, &TForm1::clearCallsCommand);
    connect(actSettings, &QAction::triggered, this, &TForm1::settingsCommand);
    connect(actImport, &QAction::triggered, this, &TForm1::importCommand);
    connect(actAbout, &QAction::triggered, this, &TForm1::aboutCommand);
    connect(actDocs, &QAction::triggered, this, &TForm1::documentationCommand);
    connect(actChart, &QAction::triggered, this, &TForm1::chartCommand);
    connect(actExcel, &QAction::triggered, this, &TForm1::excelExportCommand);
    actStretch->setCheckable(true);
}

void TForm1::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu *file = bar->addMenu(QStringLiteral("Файл"));
    file->addAction(actImport);
    file->addSeparator();
    file->addAction(actExit);
    QMenu *reports = bar->addMenu(QStringLiteral("Отчеты"));
    reports->addAction(actReport);
    actExcel->setText(QStringLiteral("Экспорт в Excel"));
    reports->addAction(actExcel);
    QMenu *service = bar->addMenu(QStringLiteral("Сервис"));
    service->addAction(actSettings);
    service->addAction(actClearCalls);
    QMenu *view = bar->addMenu(QStringLiteral("Вид"));
    actSwitchView->setText(QStringLiteral("Таблица/Дерево"));
    view->addAction(actSwitchView);
    QMenu *help = bar->addMenu(QStringLiteral("?"));
    help->addAction(actAbout);
    help->addSeparator();
    help->addAction(actDocs);
}

void TForm1::buildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize({16, 16});
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    for (QAction *action : {actImport, actExcel, actChart, actSwitchView, actStretch, actSettings}) {
        ToolBar1->addAction(action);
        if (auto *button = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(action))) {
            button->setAutoRaise(true);
            button->setMinimumWidth(25);
        }
        ToolBar1->addSeparator();
    }
    ToolBar1->widgetForAction(actExcel)->setObjectName(QStringLiteral("ToolButton2"));
    ToolBar1->widgetForAction(actChart)->setObjectName(QStringLiteral("ToolButton7"));
    // The "<>" caption stands where the other buttons have a picture.
    if (auto *stretch = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(actStretch)))
        stretch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *spacer = new QWidget(ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar1->addWidget(spacer);
    Animate1 = new BusyIndicator(ToolBar1);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    ToolBar1->addWidget(Animate1);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
}

void TForm1::buildPages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    QStyle *s = style();
    PageControl1->addTab(TabSheet1, s->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Отчеты"));
    PageControl1->addTab(TabSheet2, s->standardIcon(QStyle::SP_FileDialogInfoView), QStringLiteral("Диаграммы"));
    PageControl1->addTab(TabSheet4, s->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Абоненты"));

    auto *reportLayout = new QVBoxLayout(TabSheet1);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    m_reportPage = new reports::ReportPage(m_context, TabSheet1);
    reportLayout->addWidget(m_reportPage);
    m_subscriberViews = m_reportPage->subscriberViews();
    connect(actReport, &QAction::triggered, m_reportPage, &reports::ReportPage::Report);
    connect(actSwitchView, &QAction::triggered, m_reportPage, &reports::ReportPage::switchView);
    connect(actStretch, &QAction::toggled, m_reportPage, &reports::ReportPage::setStretched);
    connect(m_reportPage, &reports::ReportPage::runningChanged, this, &TForm1::reportRunningChanged);
    connect(m_reportPage, &reports::ReportPage::statusTextsChanged, this, [this](const QString &elapsed, const QString &status) {
        StatusPanel1->setText(elapsed);
        StatusPanel2->setText(status);
    });

    ChartsPage1 = new charts::ChartsPage(TabSheet2);
    auto *chartsLayout = new QVBoxLayout(TabSheet2);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(ChartsPage1);
    ChartsPage1->setReportSource([this] { return shownReportView(); });

    m_subscribersPage = new subscribers::SubscribersPage(TabSheet4);
    // Leaving the "Абоненты" page stores what was typed there and shows it
    // in the subscriber views.
    m_shownPage = PageControl1->currentWidget();
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        QWidget *left = m_shownPage;
        m_shownPage = PageControl1->currentWidget();
        if (left == TabSheet4 && m_shownPage != TabSheet4)
            RebuildSubscriberViews();
    });
}

// The report view the report page shows, and whether it is the tree.
charts::ReportViewSource TForm1::shownReportView() const
{
    const auto *list = m_reportPage->findChild<QAbstractItemView *>(QStringLiteral("RepList"));
    const auto *tree = m_reportPage->findChild<QAbstractItemView *>(QStringLiteral("RepTree"));
    const bool treeShown = tree && !tree->isHidden();
    const QAbstractItemView *view = treeShown ? tree : list;
    return {view ? view->model() : nullptr, treeShown};
}

void TForm1::chartCommand()
{
    PageControl1->setCurrentWidget(TabSheet2);
    ChartsPage1->Draw();
}

void TForm1::excelExportCommand()
{
    const charts::ReportViewSource shown = shownReportView();
    m_exporting = true;
    spreadsheet::exportReportList(this, shown.model, shown.treeShown, {}, [this] { return m_closeWhenIdle; });
    m_exporting = false;
    closeIfAsked();
}

void TForm1::buildStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(50);
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    // The last panel takes the rest of the bar, so that the report's status
    // texts show whole.
    StatusPanel2->setMinimumWidth(50);
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanel2, 1);
}

ReportOptions TForm1::reportOptions() const
{
    return m_reportPage->reportOptions();
}

void TForm1::setReportOptions(const ReportOptions &options)
{
    m_reportPage->setReportOptions(options);
}

// While a report runs, no second run, chart, export or view switch can start.
void TForm1::reportRunningChanged(bool running)
{
    const QList<QAction *> commands = {actChart, actSwitchView, actExcel, actReport};
    if (running) {
        m_enabledBeforeRun.clear();
        for (QAction *command : commands) {
            if (command->isEnabled())
                m_enabledBeforeRun.append(command);
            command->setEnabled(false);
        }
    } else {
        for (QAction *command : std::as_const(m_enabledBeforeRun))
            command->setEnabled(true);
        m_enabledBeforeRun.clear();
    }
    ChartsPage1->setReportRunning(running);
    Animate1->setActive(running);
    if (!running)
        closeIfAsked();
}

void TForm1::FormActivate()
{
    ++m_activateCount;

    m_reportPage->resetLayout();
    if (isMaximized() || isFullScreen())
        showNormal();
    resize(800, 600);

    ReportOptions options = reportOptions();
    try {
        LoadSettings(*m_context.store, options, m_context.current);
        m_context.databaseConnInfo = readDatabaseConnInfo(*m_context.store);
    } catch (const SettingsError &e) {
        setReportOptions(options);
        showErrorBox(this, e.message());
        return;
    }
    setReportOptions(options);

    m_context.shortDateFormat = m_context.current.profile.fDate;
    m_context.longTimeFormat = m_context.current.profile.fTime;
    m_reportPage->applyDateFormat();

    try {
        const db::BaseLocation base = baseLocation(m_context);
        // A server's base is made on first use, also when the settings have
        // just pointed the program at a new one.
        if (base.onServer())
            db::prepareBase(base);
        db::GroupsTable groups(base);
        db::UsersTable users(base);
    } catch (const db::DbError &e) {
        showErrorBox(this, e.message());
        return;
    }
    RebuildSubscriberViews();

    PageControl1->setCurrentWidget(TabSheet1);
    HintStyle::install();
}

void TForm1::RebuildSubscriberViews()
{
    if (const std::optional<QString> error =
            rebuildSubscriberViews(*m_subscriberViews, *m_subscribersPage, baseLocation(m_context)))
        showErrorBox(this, *error);
}

int TForm1::execOwnWindow(QDialog *window)
{
    markOwnWindow(window);
    const int result = window->exec();
    // Without a window manager nothing hands the focus back; with one this
    // only repeats what it does.
    activateWindow();
    return result;
}

void TForm1::onFocusWindowChanged(QWindow *window)
{
    if (!window)
        return; // another program took the focus
    if (window == windowHandle()) {
        if (!m_activatedOnce || m_ownWindowWasActive) {
            m_activatedOnce = true;
            m_ownWindowWasActive = false;
            FormActivate();
        }
        return;
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window && isOwnWindow(top)) {
            m_ownWindowWasActive = true;
            return;
        }
    }
}

// A report, an import or an export goes on in a loop of its own under this
// window's commands.
bool TForm1::runGoesOn() const
{
    return m_reportPage->isRunning() || LoadLogs->isVisible() || m_exporting;
}

// Once the run that a close waited for has ended and its command returned.
void TForm1::closeIfAsked()
{
    if (m_closeWhenIdle && !runGoesOn())
        QTimer::singleShot(0, this, &QWidget::close);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A run is stopped as its own stop does it; the window closes after it.
    if (runGoesOn()) {
        m_closeWhenIdle = true;
        m_reportPage->requestStop();
        LoadLogs->requestStop();
        if (LoadLogs->isVisible() && !LoadLogs->isRunning())
            LoadLogs->accept(); // a run's outcome waiting for "Закрыть"
        event->ignore();
        return;
    }
    m_closeWhenIdle = false;
    try {
        SaveReportOptions(*m_context.store, reportOptions());
    } catch (const SettingsError &e) {
        showErrorBox(this, e.message());
    }
    event->accept();
}

void TForm1::clearCallsCommand()
{
    if (QMessageBox::question(this, QApplication::applicationName(),
                              QStringLiteral("Все данные по звонкам будут удалены. Вы уверены?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        db::openCallsStore(baseLocation(m_context))->clear();
    } catch (const db::DbError &e) {
        showErrorBox(this, e.message());
    }
}

void TForm1::settingsCommand()
{
    auto *dialog = new settings::TPagesDlg(m_context, this);
    execOwnWindow(dialog);
    delete dialog;
}

void TForm1::aboutCommand()
{
    auto *box = new about::TAboutBox(this);
    execOwnWindow(box);
    delete box;
}

void TForm1::documentationCommand()
{
    const QString folder =
        m_context.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_context.programFolder;
    const std::optional<QString> file = about::findDocumentation(folder);
    if (!file) {
        QMessageBox::warning(this, QApplication::applicationName(), about::documentationMissingText(folder));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(*file)))
        QMessageBox::warning(this, QApplication::applicationName(),
                             QStringLiteral("Не удалось открыть %1: нет программы для файлов этого типа.").arg(*file));
}

void TForm1::importCommand()
{
    const auto settingsMissing = [this] {
        const CurrentSettings &c = m_context.current;
        return c.logFolder.isEmpty() || c.fileMask.isEmpty() || c.profile.operGSM.isEmpty();
    };
    if (settingsMissing())
        settingsCommand();
    if (!settingsMissing())
        execOwnWindow(LoadLogs);
    // A close that stopped the run closes the window once this command is done.
    const auto closeAfter = qScopeGuard([this] { closeIfAsked(); });

    // The numbers of the last run, also when no run took place this time.
    import::NewSubscribers added;
    try {
        added = import::addNewSubscribers(baseLocation(m_context), m_context.importedNumberList);
    } catch (const db::DbError &e) {
        showErrorBox(this, e.message());
        return;
    }
    if (!added.skipped.isEmpty()) {
        QStringList texts;
        for (const import::SkippedNumber &number : added.skipped)
            texts << QStringLiteral("«%1»").arg(number.text);
        QMessageBox::warning(this, QApplication::applicationName(),
                             QStringLiteral("Не добавлены в абоненты номера, которые не являются целым числом "
                                            "или не помещаются в поле номера: %1.")
                                 .arg(texts.join(QStringLiteral(", "))));
    }
    RebuildSubscriberViews();
}

} // namespace telvoro::app
