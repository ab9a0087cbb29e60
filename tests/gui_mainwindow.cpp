/*
 * Drives the program's main window through its widgets and commands and checks what the user would
 * see and what ends up in the settings store and the data folder. Each test builds its own
 * fixture, opens the window from it, finds widgets by object name and acts on them. Commands that
 * block in an event loop of their own are interrupted by timers or signal handlers set up
 * beforehand, and message boxes are answered by a helper that also records their texts. The later
 * tests share one pattern: close the window while work is running, then wait until no window is
 * left on screen.
 */
#include "base/regfilestore.h"
#include "base/widgets/dateedit.h"
#include "app/widgets/commandicons.h"
#include "base/settings.h"
#include "base/widgets/errorbox.h"
#include "app/widgets/mainwindow.h"
#include "base/datetime.h"
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "db/tables.h"
#include "guisupport.h"
#include "import/widgets/importwindow.h"
#include "importsupport.h"
#include "mainwindowsupport.h"
#include "reports/reportlistmodel.h"
#include "reports/widgets/reportpage.h"
#include "reportsupport.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QHelpEvent>
#include <QToolTip>

#include <cerrno>
#include <cstring>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::import;
using namespace telvoro::subscribers;
using telvoro::test::named;

namespace {

// Looks at the whole process, not at one fixture, so a dialog, an import window or a tip left on
// screen also counts. The tests that close the window during work poll it, because the window may
// go only after the interrupted command has returned.
bool anyWindowShown()
{
    // topLevelWidgets() also lists hidden windows that still exist, so existence alone proves
    // nothing and visibility has to be asked for.
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible())
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the rows for
// the slot named without it. Fixtures are locals of the tests, so no test relies on a window or
// store set up by another. What belongs to the process, such as the tool tip style, the override
// cursor and the HOME variable, is shared by them all.
class TestMainWindow : public QObject
{
    Q_OBJECT

    struct Fixture : test::MainWindowFixture
    {
        using MainWindowFixture::MainWindowFixture;
        // Shows one of the program's own windows and closes it again, as the
        // settings dialog or the About window would be.
        void openAndCloseOwnWindow()
        {
            // The dialog is a child of the main window but lives on the stack, so it is destroyed
            // on return, before the window that owns it.
            QDialog dialog(form.get());
            // The timer has to be armed before execOwnWindow(), which returns only when the dialog
            // is finished. It fires inside the dialog's own event loop, and with the dialog as its
            // context it cannot fire after the dialog is gone.
            QTimer::singleShot(50, &dialog, [&] { dialog.accept(); });
            form->execOwnWindow(&dialog);
            // The callers check what the main window does when it becomes active again, so focus
            // must be back before they look. A timeout only warns here; the caller's own
            // comparison then decides whether the test fails.
            if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form->windowHandle(); }, 2000))
                qWarning("the focus did not come back to the main window");
        }
    };

private slots:
    void frame()
    {
        Fixture f;
        MainWindow &w = f.open();
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvoro."));
        QCOMPARE(w.size(), QSize(800, 600));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->count(), 4);
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(0), QStringLiteral("Отчеты"));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(1), QStringLiteral("Диаграммы"));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(2), QStringLiteral("Абоненты"));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(3), QStringLiteral("Сводка"));

        QStringList hints;
        // Separators are recorded as "-", so the comparison checks the grouping of the buttons as
        // well as their order. A widget on the bar that is not a QToolButton adds nothing to the
        // list.
        for (QAction *a : named<QToolBar>(w, "ToolBar1")->actions()) {
            if (a->isSeparator())
                hints << "-";
            else if (auto *b = qobject_cast<QToolButton *>(named<QToolBar>(w, "ToolBar1")->widgetForAction(a)))
                hints << b->toolTip();
        }
        // Only the first twelve entries are compared: six buttons, each followed by a separator.
        // Whatever comes later on the bar is left open.
        QCOMPARE(hints.mid(0, 12),
                 QStringList({"Загрузка логов...", "-", "Экспорт отчета в Excel", "-", "Нарисовать диаграмму", "-",
                              "Переключение вида отчета", "-", "Растяжка отчета", "-", "Настройки", "-"}));

        QStringList menus;
        for (QAction *m : w.menuBar()->actions())
            menus << m->text();
        QCOMPARE(menus, QStringList({"&Файл", "&Отчеты", "&Сервис", "&Вид", "&?"}));
        QCOMPARE(named<QAction>(w, "actImport")->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(named<QAction>(w, "actExit")->shortcut(), QKeySequence(Qt::Key_F10));
        QCOMPARE(named<QAction>(w, "actDocs")->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(w.findChild<DateEdit *>("DateBn"), named<DateEdit>(w, "DateBn"));
    }

    // Every menu and every item in it has an Alt letter of its own, and
    // shows its text otherwise as it was; the tool bar's hints carry none.
    void menusHaveMnemonics()
    {
        test::MainWindowFixture f;
        MainWindow &w = f.open();
        // Collects the mnemonics of one menu level, skipping separators. On a missing or repeated
        // letter it gives up and returns a single entry that names the item, so the result serves
        // both as the count to check and as the failure text.
        const auto letters = [](const QList<QAction *> &actions) {
            QStringList seen;
            for (const QAction *a : actions) {
                if (a->isSeparator())
                    continue;
                const QString mnemonic = QKeySequence::mnemonic(a->text()).toString();
                // Exactly one ampersand is allowed, so a text with a second one, even a doubled
                // "&&" that shows as a plain sign, is reported too.
                if (mnemonic.isEmpty() || a->text().count(u'&') != 1)
                    return QStringList{QStringLiteral("no letter: ") + a->text()};
                if (seen.contains(mnemonic))
                    return QStringList{QStringLiteral("twice: ") + a->text()};
                seen << mnemonic;
            }
            return seen;
        };
        const QList<QAction *> menus = w.menuBar()->actions();
        QCOMPARE(letters(menus).size(), 5);
        for (const QAction *m : menus) {
            const QList<QAction *> items = m->menu()->actions();
            const QStringList found = letters(items);
            // Separators have no letter and are taken off the expected count: a menu of eight
            // actions with two separators must give six letters. On failure the found list is
            // printed.
            QVERIFY2(found.size() == items.size() - int(std::count_if(items.cbegin(), items.cend(),
                                                                      [](QAction *a) { return a->isSeparator(); })),
                     qPrintable(found.join(u' ')));
        }
        QCOMPARE(named<QAction>(w, "actImport")->text(), QStringLiteral("&Загрузка логов..."));
        QCOMPARE(named<QAction>(w, "actImport")->toolTip(), QStringLiteral("Загрузка логов..."));
        QCOMPARE(named<QAction>(w, "actExit")->text(), QStringLiteral("В&ыход"));
        QCOMPARE(named<QAction>(w, "actExcel")->toolTip(), QStringLiteral("Экспорт отчета в Excel"));
    }

    // The chart, settings and export commands show pictures of what they
    // do, not the style's info sign, magnifier and floppy disk; the
    // "Диаграммы" page shows the chart command's.
    void commandPicturesSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("action");
        // Both enum values travel as int and are cast back in the test, so neither enum has to be
        // known to Qt's meta-type system.
        QTest::addColumn<int>("picture");
        QTest::addColumn<int>("misleading");
        QTest::newRow("chart") << "actChart" << int(CommandPicture::Chart) << int(QStyle::SP_FileDialogInfoView);
        QTest::newRow("settings") << "actSettings" << int(CommandPicture::Settings)
                                  << int(QStyle::SP_FileDialogContentsView);
        QTest::newRow("export") << "actExcel" << int(CommandPicture::Export) << int(QStyle::SP_DialogSaveButton);
    }
    void commandPicturesSayWhatTheyDo()
    {
        QFETCH(QString, action);
        QFETCH(int, picture);
        QFETCH(int, misleading);
        test::MainWindowFixture f;
        MainWindow &w = f.open();
        // Icons cannot be compared directly, so both sides are rendered at 16 by 16 and compared
        // pixel by pixel as images.
        const auto image = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
        const QImage shown = image(named<QAction>(w, qPrintable(action))->icon());
        QVERIFY(!shown.isNull());
        QVERIFY(shown != image(w.style()->standardIcon(QStyle::StandardPixmap(misleading))));
        // No icon theme is set up in the tests: the drawn picture shows.
        QCOMPARE(shown, image(drawnCommandIcon(CommandPicture(picture))));
        // The page tab repeats only the chart command's picture, so the other rows have nothing to
        // check here.
        if (CommandPicture(picture) == CommandPicture::Chart) {
            auto *pages = named<QTabWidget>(w, "PageControl1");
            QCOMPARE(image(pages->tabIcon(1)), image(drawnCommandIcon(CommandPicture::Chart)));
        }
    }

    void firstActivationReadsAndCreatesTheStore()
    {
        Fixture f;
        MainWindow &w = f.open();
        // open() already brings one activation with it, and later tests count on from there:
        // closing one own window makes it 2.
        QCOMPARE(w.activationCount(), 1);
        QVERIFY(f.store.keyExists(kSettingsKey));
        // Day counts start from 30 December 1899, so 37895 is 1 October 2003 and 37925 is 31
        // October 2003. The fraction of zero also shows that both dates stand at midnight.
        QCOMPARE(toDayCount(named<DateEdit>(w, "DateBn")->dateTime()), 37895.0);
        QCOMPARE(toDayCount(named<DateEdit>(w, "DateEd")->dateTime()), 37925.0);
        QVERIFY(!named<QCheckBox>(w, "Abon")->isChecked() && !named<QCheckBox>(w, "BalansSum")->isChecked() &&
                named<QCheckBox>(w, "SpravSum")->isChecked());
        QVERIFY(!named<SubscriberTreeView>(w, "UsersTree")->isHidden() &&
                named<SubscriberCheckList>(w, "UsersBox")->isHidden());

        // The hint style is in force once the window has been active.
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(192, 220, 192));
        QCOMPARE(QToolTip::font().pointSize(), 10);
        QWidget *importButton = named<QToolBar>(w, "ToolBar1")->widgetForAction(named<QAction>(w, "actImport"));
        // The tip is asked for with a synthetic help event, so the test depends neither on the
        // mouse position nor on the hover delay. The event carries the same point twice, in the
        // button's and in screen coordinates.
        QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), importButton->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(importButton, &hint);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Загрузка логов..."));
        QToolTip::hideText();
    }

    void closingAnOwnWindowResetsThePage()
    {
        Fixture f;
        MainWindow &w = f.open();
        // Size, date, report view and page are all moved away from their starting state first;
        // otherwise the checks below would pass even if activation reset nothing.
        w.resize(700, 520);
        named<DateEdit>(w, "DateBn")->setDate(QDate(2005, 1, 1));
        named<QAbstractItemView>(w, "RepList")->hide();
        named<QTreeView>(w, "RepTree")->show();
        named<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);

        f.openAndCloseOwnWindow();
        QCOMPARE(w.activationCount(), 2);
        QCOMPARE(w.size(), QSize(800, 600));
        // The date typed above was never stored, since the window had not been closed, so reading
        // the store again brings back 1 October 2003.
        QCOMPARE(named<DateEdit>(w, "DateBn")->date(), QDate(2003, 10, 1));
        QVERIFY(!named<QAbstractItemView>(w, "RepList")->isHidden() && named<QTreeView>(w, "RepTree")->isHidden() &&
                named<QToolButton>(w, "SpeedButton1")->isHidden());
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->currentIndex(), 0);

        // A window that is not one of the program's own does not count.
        QDialog other;
        // This dialog is run by its own exec() and not through execOwnWindow(), which is the
        // difference the test is about.
        QTimer::singleShot(50, &other, [&] { other.accept(); });
        other.exec();
        w.activateWindow();
        // Waiting for the focus proves that the window really was activated again. Without it the
        // count could still be 2 merely because the activation had not arrived yet.
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 2000));
        QCOMPARE(w.activationCount(), 2);
    }

    void reportOptionsAreSavedOnCloseAndTheListStaysShown()
    {
        Fixture f;
        {
            MainWindow &w = f.open();
            named<QCheckBox>(w, "Abon")->setChecked(true);
            named<QCheckBox>(w, "SpravSum")->setChecked(false);
            named<DateEdit>(w, "DateEd")->setDate(QDate(2004, 2, 29));
            named<DateEdit>(w, "DateBn")
                ->setDateTime(QDateTime(QDate(2004, 3, 5), QTime(6, 0))); // a time of day is kept
            named<SubscriberTreeView>(w, "UsersTree")->hide();
            named<SubscriberCheckList>(w, "UsersBox")->show();
            w.close();
        }
        // The store is read directly, key by key, so the test also fixes the stored names and
        // types and not just that saving and loading agree with each other.
        RegistryKey key(f.store);
        QVERIFY(key.openKey(kSettingsKey, false));
        QVERIFY(key.readBool("Abon"));
        QVERIFY(!key.readBool("Sprav"));
        QVERIFY(key.readBool("TypeList"));
        QCOMPARE(fromDayCount(key.readDateTime("DE")).date(), QDate(2004, 2, 29));
        // 5 March 2004 is day 38051 and six in the morning is a quarter of a day, hence 38051.25.
        QCOMPARE(key.readDateTime("DB"), 38051.25);

        MainWindow &again = f.open();
        QVERIFY(named<QCheckBox>(again, "Abon")->isChecked());
        QVERIFY(!named<SubscriberCheckList>(again, "UsersBox")->isHidden() &&
                named<SubscriberTreeView>(again, "UsersTree")->isHidden());
        // Activation resets the page, but the choice between tree and check list comes from the
        // stored options and has to survive it.
        f.openAndCloseOwnWindow();
        QVERIFY(!named<SubscriberCheckList>(again, "UsersBox")->isHidden() &&
                named<SubscriberTreeView>(again, "UsersTree")->isHidden());
    }

    void storeChangedByHandShowsTheError()
    {
        Fixture f;
        // "DB" is written as a string where a date is expected, so the file itself parses and the
        // failure comes only when that value is read.
        test::writeFile(f.store.path(), "Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n\"DB\"=\"yesterday\"\r\n");
        // The answerer must exist before open(), because the error box may come up during it and
        // would otherwise wait for a user.
        test::MessageBoxAnswerer answerer;
        f.open();
        QTRY_COMPARE(answerer.texts, QStringList({f.store.path() + ": Invalid data type for 'DB'."}));
    }

    void optionsThatCannotBeSavedOnCloseAreShown()
    {
        // The store is put in a subfolder so that the folder can be replaced without touching the
        // rest of the temporary directory.
        Fixture f(QStringLiteral("config/settings.reg"));
        MainWindow &w = f.open();
        // The settings folder goes, and a file takes its name.
        QVERIFY(QDir(f.dir.filePath("config")).removeRecursively());
        // With a plain file standing where the path needs a folder, the system refuses the write
        // with ENOTDIR, whose text the message must carry.
        test::writeFile(f.dir.filePath("config"), "not a folder");
        test::MessageBoxAnswerer answerer;
        w.close();
        QCOMPARE(answerer.texts.size(), 1);
        const QString text = answerer.texts.first();
        QVERIFY2(text.contains(f.store.path() + ": не удалось записать файл настроек: ") &&
                     text.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))),
                 qPrintable(text));
    }

    void clearCallsAsksFirst()
    {
        Fixture f;
        MainWindow &w = f.open();
        // One call and one subscriber are stored, so the test can tell clearing the calls from
        // clearing everything.
        db::openCallsStore(f.context.dataFolder)
            ->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3});
        db::openUsersStore(f.context.dataFolder)->append({0, 0, "A", 1234567, 0});

        test::MessageBoxAnswerer answerer(QMessageBox::No);
        named<QAction>(w, "actClearCalls")->trigger();
        QCOMPARE(answerer.texts, QStringList({"Все данные по звонкам будут удалены. Вы уверены?"}));
        // The store is opened afresh for each check, so the answer comes from the data folder and
        // not from an object made before the command ran.
        QVERIFY(!db::openCallsStore(f.context.dataFolder)->isEmpty());

        answerer.setAnswer(QMessageBox::Yes);
        named<QAction>(w, "actClearCalls")->trigger();
        QVERIFY(db::openCallsStore(f.context.dataFolder)->isEmpty());
        QCOMPARE(db::openUsersStore(f.context.dataFolder)->all().size(), 1);
        // No override cursor may remain, or the whole program would go on showing it after the
        // command.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A clear that fails on its thread is told as the file and the reason,
    // once the busy cursor is gone.
    void clearCallsThatFailsTellsTheFile()
    {
        Fixture f;
        MainWindow &w = f.open();
        const QString path = db::tablePath(f.context.dataFolder, db::Table::Calls);
        // The temporary Database lives only to the end of this statement, so it is gone before the
        // command opens the same file.
        db::Database(path, db::Database::Mode::ReadWrite).exec("DROP TABLE Calls");

        test::MessageBoxAnswerer answerer(QMessageBox::Yes);
        named<QAction>(w, "actClearCalls")->trigger();
        // Two boxes are expected: the question, answered with Yes, and then the error.
        QCOMPARE(answerer.texts.size(), 2);
        QCOMPARE(answerer.texts.last(), path + ": в файле нет таблицы Calls.");
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Closed while a report runs: the run stops as Stop stops it, the report
    // options are stored, and then the window goes.
    void closeDuringAReportStopsItFirst()
    {
        test::ManyCallsFixture f(20000);
        MainWindow &w = f.open();
        named<QCheckBox>(w, "Abon")->setChecked(true);
        // Starts as true so that the test also fails if the timer never fires while the report is
        // running.
        bool closedAtOnce = true;
        // click() returns only when the run has ended, so the close is queued beforehand and
        // arrives through the events handled during the run. The window still being visible right
        // after close() shows that closing was put off.
        QTimer::singleShot(0, &w, [&] {
            w.close();
            closedAtOnce = !w.isVisible();
        });
        named<QAbstractButton>(w, "ReportButton")->click();
        QVERIFY(!closedAtOnce);
        QCOMPARE(named<QLabel>(w, "StatusPanel2")->text(), QStringLiteral("Генерация отчета прервана пользователем."));
        QVERIFY(!w.reportPage()->isRunning());
        QVERIFY(named<QAbstractButton>(w, "ReportButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!anyWindowShown(), 2000);
        ReportOptions stored;
        CurrentSettings current;
        // Abon was ticked just before the run, so finding it in the store shows that the
        // interrupted close still saved the options.
        loadSettings(f.store, stored, current);
        QVERIFY(stored.abon);
    }

    // Closed while an import runs: the file being read is not stored, the
    // import window goes, then the main window.
    void closeDuringAnImportStopsItFirst()
    {
        Fixture f;
        const QString logs = f.dir.filePath(QStringLiteral("logs"));
        test::writeLog(QDir(logs).filePath(QStringLiteral("calls_a.txt")),
                       {test::kyivstarSubscriber(QStringLiteral("1234567")),
                        test::kyivstarCall(QStringLiteral("01.03.2004 10:00:00"))});
        QStringList big{test::kyivstarSubscriber(QStringLiteral("7654321"))};
        // Each call gets its own second, from 00:00:00 to 01:23:19 for the last (4999 seconds), so
        // no two records are alike.
        for (int i = 0; i < 5000; ++i)
            big << test::kyivstarCall(
                QDateTime(QDate(2004, 3, 2), QTime(0, 0)).addSecs(i).toString(u"dd.MM.yyyy HH:mm:ss"));
        test::writeLog(QDir(logs).filePath(QStringLiteral("calls_b.txt")), big);
        MainWindow &w = f.open();
        f.context.current = test::kyivstarSettings(logs);
        f.context.current.fileMask = QStringLiteral("calls*.txt");

        // Closed as soon as the second file is being read.
        ImportWindow *loadLogs = w.importWindow();
        bool closeSent = false;
        // The gauge reports many values, and closeSent lets only the first one from 1000 up send a
        // close. The zero timer runs close() from the event loop and not inside the gauge's
        // signal.
        QObject::connect(loadLogs->m_gauge, &QProgressBar::valueChanged, &w, [&](int value) {
            if (value < 1000 || closeSent)
                return;
            closeSent = true;
            QTimer::singleShot(0, &w, [&] { w.close(); });
        });
        test::MessageBoxAnswerer answerer;
        w.importCommand();
        // Checked first: if the gauge never got that far, the import simply ran to its end and the
        // checks below would say nothing about closing.
        QVERIFY(closeSent);
        QVERIFY(loadLogs->lastResult().summary.stopped);
        QVERIFY(!loadLogs->isRunning() && !loadLogs->isVisible());
        QCOMPARE(loadLogs->m_statusLabel->text(), QStringLiteral("Загрузка логов прервана."));
        const QList<CallRecord> calls = test::storedCalls(f.context.dataFolder);
        // The single call left is the one from calls_a.txt, recognised by its subscriber number.
        // None of the calls already read from calls_b.txt may appear.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().abonNumber, QStringLiteral("1234567"));
        QTRY_VERIFY_WITH_TIMEOUT(!anyWindowShown(), 2000);
        QVERIFY(answerer.texts.isEmpty());
    }

    // Closed while the import window shows how its run went: that window
    // goes first, then the main window.
    void closeWhileTheImportWindowShowsItsOutcome()
    {
        Fixture f;
        MainWindow &w = f.open();
        const QString logs = f.dir.filePath(QStringLiteral("logs"));
        // The folder exists but stays empty, so the run ends at once with a message that no logs
        // were found.
        QVERIFY(QDir().mkpath(logs));
        f.context.current = test::kyivstarSettings(logs);
        ImportWindow *loadLogs = w.importWindow();
        bool leftOpen = false;
        QObject::connect(loadLogs, &ImportWindow::runFinished, &w, [&] {
            // Visibility is noted while the signal is being handled, before the queued close can
            // run, and checked after importCommand() returns.
            leftOpen = loadLogs->isVisible();
            QTimer::singleShot(0, &w, [&] { w.close(); });
        });
        w.importCommand();
        QVERIFY(leftOpen);
        QCOMPARE(loadLogs->m_statusLabel->text(), QStringLiteral("Логи не найдены."));
        QTRY_VERIFY_WITH_TIMEOUT(!anyWindowShown(), 2000);
    }

    // Closed while the report list is written to a workbook: the writing
    // stops, its file is removed, nothing is opened; then the window goes.
    void closeDuringAnExportStopsItFirst()
    {
        test::ManyCallsFixture f(20000);
        const QByteArray home = qgetenv("HOME");
        // The export is expected to write to Documents under the home folder, so HOME is pointed
        // at the fixture's directory, where the test can see each file left behind.
        qputenv("HOME", f.dir.path().toUtf8());
        // A failed QVERIFY returns from the test at once; the guard puts HOME back on that path
        // too, so later tests do not inherit it.
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
        const QDir documents(f.dir.filePath(QStringLiteral("Documents")));
        QVERIFY(documents.mkpath(QStringLiteral(".")));
        MainWindow &w = f.open();
        named<QCheckBox>(w, "CheckBox8")->setChecked(true);
        named<QAbstractButton>(w, "ReportButton")->click();
        // The full list must be there before the export starts, as its length is what gives the
        // queued close time to arrive during the writing.
        QCOMPARE(w.reportPage()->listModel()->rowCount(), 20000);

        test::MessageBoxAnswerer answerer;
        QTimer::singleShot(0, &w, [&] { w.close(); });
        w.excelExportCommand();
        // An empty folder shows that no partly written workbook was left.
        QVERIFY(documents.entryList(QDir::Files).isEmpty());
        QVERIFY(answerer.texts.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!anyWindowShown(), 2000);
    }

    // A disabled tool button's picture is plainly fainter than when enabled.
    void disabledToolButtonsLookDisabled_data()
    {
        QTest::addColumn<QString>("action");
        for (const char *name : {"actImport", "actExcel", "actChart", "actSwitchView", "actSettings"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void disabledToolButtonsLookDisabled()
    {
        QFETCH(QString, action);
        Fixture f;
        MainWindow &w = f.open();
        QAction *a = named<QAction>(w, action.toLatin1().constData());
        QWidget *button = named<QToolBar>(w, "ToolBar1")->widgetForAction(a);
        QVERIFY(button);
        const bool wasEnabled = a->isEnabled();
        // Darkness of the picture, weighted by how opaque each pixel is.
        const auto ink = [&] {
            const QImage image = button->grab().toImage();
            // The pixel at (1, 1) is taken as the button's background. Each pixel adds its
            // difference in grey from it: on a face of 240, a pixel of 40 adds 200 and one of 180
            // adds 60, while bare background adds nothing.
            const QRgb face = image.pixel(1, 1);
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += std::abs(qGray(image.pixel(x, y)) - qGray(face));
            return sum;
        };
        a->setEnabled(true);
        const double enabled = ink();
        a->setEnabled(false);
        const double disabled = ink();
        a->setEnabled(wasEnabled);
        // The limit is relative because the pictures differ in size and darkness: an enabled sum
        // of 10000 needs a disabled one below 4500. On failure both sums are printed, disabled
        // first.
        QVERIFY2(enabled > 0 && disabled < 0.45 * enabled,
                 qPrintable(QStringLiteral("%1 / %2").arg(disabled).arg(enabled)));
    }
};

// Supplies main() with the application object and runs the slots. The moc output is included after
// it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "gui_mainwindow.moc"
