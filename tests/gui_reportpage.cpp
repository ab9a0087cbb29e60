/*
 * Drives the report page inside a real main window, finding controls by object name, and checks
 * criteria, runs, both result views, saving and layout. RunFixture opens the window over two
 * subscribers with three calls; the smaller Fixture does without calls, for tests of the controls
 * alone. A click on the report button returns when the run is over, yet events are handled on the
 * way. Whatever has to happen during a run, or inside a modal dialog or menu, is therefore queued
 * with a zero timer before the call that blocks. Records are committed before the window is
 * opened.
 */
#include "base/regfilestore.h"
#include "base/widgets/dateedit.h"
#include "app/widgets/busyindicator.h"
#include "app/widgets/mainwindow.h"
#include "clisupport.h"
#include "db/callsstore.h"
#include "db/tables.h"
#include "guisupport.h"
#include "mainwindowsupport.h"
#include "modelcheck.h"
#include "reports/reportcriteria.h"
#include "reports/reportlistmodel.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"
#include "reportsupport.h"
#include "reports/widgets/reportpage.h"
#include "subscribers/widgets/subscriberselector.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTableView>
#include <QTreeView>
#include <QContextMenuEvent>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::subscribers;
using telvoro::test::named;

// The main window over a data folder with two subscribers and their calls.
struct RunFixture : test::MainWindowFixture
{
    test::ReportFixture data;

    RunFixture()
    {
        // Only the first subscriber has a name, so the labels show both cases: "Иванов  (1234567)"
        // and the bare number 7654321.
        data.addUser(1234567, 50, QStringLiteral("Иванов"));
        data.addUser(7654321, std::nullopt);
        test::CallRow call;
        call.number = QStringLiteral("7654321"); // Иванов calls the other subscriber
        call.timeCall = 150;
        call.price = 1.5;
        data.add(call);
        // The same row is changed and added again, so whatever is not set here, such as the
        // subscriber, stays as in the first call.
        call.number = QStringLiteral("0441234");
        call.time = QStringLiteral("23:30:00");
        call.timeCall = 5250;
        call.price = 11.0;
        data.add(call);
        test::CallRow other;
        other.abon = QStringLiteral("7654321");
        other.number = QStringLiteral("1234567");
        // The prices add up to 1.5 + 11.0 + 0.35 = 12.85. The first subscriber's two calls last
        // 150 + 5250 = 5400 seconds, which is 1.50 hours. The tests below compare with these
        // figures.
        other.price = 0.35;
        data.add(other);
        data.commit();
        context.dataFolder = data.dataFolder();
    }
    // Hides the base's open() and ticks the subscribers, so that a run has somebody to report on.
    MainWindow &open()
    {
        MainWindowFixture::open();
        form->subscriberViews()->tickAll();
        return *form;
    }
    ReportPage &page() const { return *form->reportPage(); }
    // Looks in the whole window, since the actions and the status bar are not inside the report
    // page. The default type is enough where only geometry or visibility is asked for.
    template <typename T = QWidget>
    T *control(const char *name) const
    {
        return named<T>(*form, name);
    }
    QString status(int panel) const
    {
        // Panel 1 holds a time, panel 2 the run's message; a number other than 1 means panel 2.
        return named<QLabel>(*form, panel == 1 ? "StatusPanel1" : "StatusPanel2")->text();
    }
    // Returns after the run has ended, so callers read the results straight away. A test that
    // wants to look into the run queues a timer before calling this.
    void run() const { control<QAbstractButton>("ReportButton")->click(); }
    // Hours, money and the number of calls, in that order and as shown, units included.
    QStringList totals() const
    {
        return {control<QLabel>("Label7")->text(), control<QLabel>("Label8")->text(),
                control<QLabel>("Label9")->text()};
    }
    // The report commands: enabled when idle, disabled while a run is on.
    bool commandsEnabled() const
    {
        // True only if the three are enabled together, so one disabled command is enough to make
        // it false.
        return control<QAction>("actReport")->isEnabled() && control<QAction>("actSwitchView")->isEnabled() &&
               control<QAbstractButton>("ReportButton")->isEnabled();
    }
};

// Each test opens a window of its own, so no tick, date or filter carries over from one to the
// next.
class TestReportPage : public QObject
{
    Q_OBJECT

    struct Fixture : test::MainWindowFixture
    {
        ReportPage &page() const { return *form->reportPage(); }
        template <typename T = QWidget>
        T *control(const char *name) const
        {
            // Searches in the page alone, which also shows that the control belongs to it;
            // controls elsewhere in the window are fetched with named() on the window.
            return named<T>(page(), name);
        }
    };

private slots:
    // Every criteria control under its name with its caption, hint and the
    // value it starts from.
    void criteriaControls_data()
    {
        // The numbers in the box names do not follow the call type codes: code 3 is CheckBox4 and
        // code 4 is CheckBox3. The rows pin each pair by its caption.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("all calls") << "CheckBox9"
                                   << "Все звонки" << true;
        QTest::newRow("code 1") << "CheckBox1"
                                << "Городские исходящие" << false;
        QTest::newRow("code 2") << "CheckBox2"
                                << "Мобильные исходящие" << false;
        QTest::newRow("code 3") << "CheckBox4"
                                << "Мобильные входящие" << false;
        QTest::newRow("code 4") << "CheckBox3"
                                << "Городские входящие" << false;
        QTest::newRow("code 5") << "CheckBox11"
                                << "Корпорация исходящие" << false;
        QTest::newRow("code 6") << "CheckBox5"
                                << "Международные исходящие" << false;
        QTest::newRow("code 7") << "CheckBox6"
                                << "Роуминг" << false;
        QTest::newRow("code 8") << "CheckBox7"
                                << "SMS-ки" << false;
        QTest::newRow("code 9") << "CheckBox10"
                                << "Локальные исход." << false;
        QTest::newRow("detail") << "CheckBox8"
                                << "Детализация звонков" << false;
        QTest::newRow("reference price") << "SpravSum"
                                         << "Считать по справочной стоимости" << true;
        QTest::newRow("balance price") << "BalansSum"
                                       << "Считать по балансовой стоимости" << false;
        QTest::newRow("fee") << "Abon"
                             << "Учитывать абонплату" << false;
    }
    void criteriaControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, ticked);
        Fixture f;
        f.open();
        // Searched with findChild, so a missing box fails its own data row at the check below.
        auto *box = f.page().findChild<QCheckBox *>(name);
        QVERIFY(box);
        QCOMPARE(box->text(), caption);
        QCOMPARE(box->isChecked(), ticked);
        // A check box narrower than its size hint would cut its caption, which depends on the font
        // in use.
        QVERIFY2(box->width() >= box->sizeHint().width(), "caption cut off");
    }

    void otherControlsStartFromTheirInitialValues()
    {
        Fixture f;
        f.open();
        // The day starts at 00:00:01 here and not at midnight.
        QCOMPARE(f.control<QDateTimeEdit>("TimeBn")->time(), QTime(0, 0, 1));
        QCOMPARE(f.control<QDateTimeEdit>("TimeEd")->time(), QTime(23, 59, 59));
        QCOMPARE(f.control<DateEdit>("DateBn")->date(), QDate(2003, 10, 1));
        // The last day of the month that the field above begins.
        QCOMPARE(f.control<DateEdit>("DateEd")->date(), QDate(2003, 10, 31));
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QString());
        QCOMPARE(f.control<QLineEdit>("Edit1")->font().family(), QStringLiteral("Courier New"));
        auto *minPrice = f.control<QSpinBox>("MinPrice");
        auto *maxPrice = f.control<QSpinBox>("MaxPrice");
        QCOMPARE(minPrice->value(), -9999);
        QCOMPARE(maxPrice->value(), 9999);
        QCOMPARE(minPrice->toolTip(), QStringLiteral("Минимальная стоимость звонка (грн.)"));
        QCOMPARE(maxPrice->toolTip(), QStringLiteral("Максимальная стоимость звонка (грн.)"));
        // The boxes set no bounds of their own.
        minPrice->setValue(-100000);
        // Far outside the starting -9999 and 9999. A spin box clamps a value to its range, so a
        // narrower range would show in the two comparisons below.
        maxPrice->setValue(100000);
        QCOMPARE(minPrice->value(), -100000);
        QCOMPARE(maxPrice->value(), 100000);

        auto *stop = f.control<QToolButton>("SpeedButton12");
        QCOMPARE(stop->toolTip(), QStringLiteral("Остановить генерацию отчета"));
        // There is nothing to stop until a run is on.
        QVERIFY(!stop->isEnabled());
        QCOMPARE(f.control<QAbstractButton>("ReportButton")->text(), QStringLiteral("Создать отчет"));
        // A bare 0 without units before the first run; a run that was stopped leaves "0.00 час."
        // and "0.00 грн." instead.
        for (const char *label : {"Label7", "Label8", "Label9"})
            QCOMPARE(f.control<QLabel>(label)->text(), QStringLiteral("0"));
    }

    // A click on any type box unticks "Все звонки"; ticking "Все звонки"
    // leaves the nine boxes as they are.
    void typeBoxesClearAllCalls()
    {
        Fixture f;
        f.open();
        // A click on the box picture, as a user makes it.
        const auto click = [](QCheckBox *box) {
            // mouseClick aims at the middle of the widget unless told otherwise, so the point is
            // given: 6 pixels from the left edge, at half height.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        };
        auto *all = f.control<QCheckBox>("CheckBox9");
        for (const CallTypeBox &t : callTypeBoxes()) {
            // Ticked again for each box, so each one has to clear it by its own click and not by
            // the click of the box before.
            all->setChecked(true);
            click(f.control<QCheckBox>(t.objectName));
            QVERIFY2(!all->isChecked(), t.objectName);
        }
        // By now the loop has clicked each type box once, so the nine are ticked, and they must
        // still be so after this click.
        click(all);
        QVERIFY(all->isChecked());
        for (const CallTypeBox &t : callTypeBoxes())
            QVERIFY2(f.control<QCheckBox>(t.objectName)->isChecked(), t.objectName);
        // Unticking a type box by a click also clears it.
        click(f.control<QCheckBox>("CheckBox1"));
        // CheckBox1 was ticked in the loop, so the click just made took its tick away.
        QVERIFY(!all->isChecked());
    }

    // The controls read into the run's criteria; the box numbers do not
    // follow the codes.
    void criteriaAreReadFromTheControls()
    {
        Fixture f;
        f.open();
        f.control<DateEdit>("DateBn")->setDate(QDate(2004, 2, 3));
        f.control<DateEdit>("DateEd")->setDate(QDate(2004, 3, 4));
        // A start later than the end, as for a night, must be read as it stands and not swapped.
        f.control<QDateTimeEdit>("TimeBn")->setTime(QTime(22, 0, 0));
        f.control<QDateTimeEdit>("TimeEd")->setTime(QTime(6, 0, 0));
        // Clicked and not set, as the click is what takes the tick from "Все звонки"; allCalls is
        // checked for that below.
        f.control<QCheckBox>("CheckBox4")->click();
        f.control<QCheckBox>("CheckBox10")->click();
        f.control<QCheckBox>("CheckBox8")->setChecked(true);
        f.control<QCheckBox>("SpravSum")->setChecked(false);
        f.control<QCheckBox>("BalansSum")->setChecked(true);
        f.control<QCheckBox>("Abon")->setChecked(true);
        // The leading blank is typed on purpose: the filter must reach the criteria untrimmed.
        QTest::keyClicks(f.control<QLineEdit>("Edit1"), QStringLiteral(" 123"));
        f.control<QSpinBox>("MinPrice")->setValue(1);
        f.control<QSpinBox>("MaxPrice")->setValue(5);

        const ReportCriteria c = f.page().criteria();
        QCOMPARE(c.from, QDate(2004, 2, 3));
        QCOMPARE(c.to, QDate(2004, 3, 4));
        QCOMPARE(c.fromTime, QTime(22, 0, 0));
        QCOMPARE(c.toTime, QTime(6, 0, 0));
        QVERIFY(!c.allCalls);
        // CheckBox4 stands for MobileIn, code 3, and CheckBox10 for LocalOut, code 9. Going
        // through the codes also shows that no other box reads as ticked.
        for (int code = 1; code <= CallType::Count; ++code)
            QCOMPARE(c.typeBoxTicked(code), code == CallType::MobileIn || code == CallType::LocalOut);
        QVERIFY(c.detail && !c.countReferencePrice && c.countBalancePrice && c.abon);
        QCOMPARE(c.numberFilter, QStringLiteral(" 123"));
        // QCOMPARE wants the same type on both sides, hence the qint64.
        QCOMPARE(c.minPrice, qint64(1));
        QCOMPARE(c.maxPrice, qint64(5));

        // The clear and reset buttons.
        f.control<QToolButton>("ClearNumberFilter")->click();
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QString());
        f.control<QToolButton>("ResetPriceFilter")->click();
        // Reset goes back to the starting bounds and not to the ends of the boxes' range.
        QCOMPARE(f.control<QSpinBox>("MinPrice")->value(), -9999);
        QCOMPARE(f.control<QSpinBox>("MaxPrice")->value(), 9999);
    }

    // On a large window the subscriber views follow the page's height and
    // the controls under them move down; on the smallest window the criteria
    // column scrolls and nothing in it is cut at the right.
    void criteriaColumnFollowsThePage()
    {
        Fixture f;
        MainWindow &w = f.open();
        auto *tree = named<SubscriberTreeView>(w, "UsersTree");
        auto *box = named<SubscriberCheckList>(w, "UsersBox");
        auto *scroll = f.control<QScrollArea>("CriteriaScroll");
        // Taken before the resize, because the height the tree starts with can differ from the 149
        // it must at least have.
        const int designed = tree->height();
        QVERIFY(designed >= 149);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());

        w.resize(1280, 900);
        // The whole gain in window height goes to the tree. Layout can follow a resize after some
        // events, so the first comparison waits, and the ones after it need not.
        QTRY_COMPARE(tree->height(), designed + 300);
        QCOMPARE(box->height(), tree->height());
        // bottom() is the last pixel row inside the tree, so a y of bottom() + 4 leaves three rows
        // free between them.
        QCOMPARE(named<QToolButton>(w, "SpeedButton3")->y(), tree->geometry().bottom() + 4);
        QVERIFY(f.control<QCheckBox>("Abon")->y() > tree->geometry().bottom());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QWidget *lastType = f.control("CheckBox10");
        // The box lies inside the scrolled column, so its lower edge is mapped to the page before
        // it is compared with the page's height.
        const QPoint lastInPage = lastType->mapTo(&f.page(), QPoint(0, lastType->height()));
        QVERIFY(lastInPage.y() <= f.page().height());
        // Pictures are saved only if the variable names a folder; the checks do not depend on
        // them.
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-page-1280x900.png")));

        w.resize(600, 500);
        // Shows that the window really took this size and was not held larger by a minimum of its
        // contents.
        QCOMPARE(w.size(), QSize(600, 500));
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        // The tree gives way down to 149 and no further; from there the column scrolls.
        QCOMPARE(tree->height(), 149);
        for (QWidget *control : f.control("Criteria")->findChildren<QWidget *>()) {
            // findChildren goes down through all levels, but geometry() is relative to the direct
            // parent. Inner parts of spin boxes and the like are skipped, since their coordinates
            // cannot be compared with the viewport.
            if (control->isHidden() || control->parentWidget() != f.control("Criteria"))
                continue;
            // right() is the last column inside the control, so less than the viewport's width
            // means that it is wholly within.
            const int right = control->geometry().right();
            QVERIFY2(right < scroll->viewport()->width(), qPrintable(control->objectName()));
        }
        // The views start right of the column, scroll bar included.
        QVERIFY(named<QAbstractItemView>(w, "RepList")->x() >= scroll->geometry().right());
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-page-600x500.png")));
    }

    // A summary run into the list, watched while it runs: the commands are
    // off, Stop is on, the page is busy; at the end all is back.
    void summaryRunIntoTheList()
    {
        RunFixture f;
        f.open();
        // Held in a variable up to the end of the test, so it lives through both runs and the
        // sorting.
        const auto checks = test::checkModel(f.control<QTableView>("RepList")->model());
        // The timer's function only notes what it sees. A failed QVERIFY inside it would leave the
        // function and not the test, so the checks come after the run.
        struct Seen
        {
            bool commandsOff = false, stopOn = false, busy = false, waitCursor = false;
            QString status;
        } seen;
        // Queued before the run starts, and called when the run first handles events. The window
        // as context object keeps it from being called after the window is gone.
        QTimer::singleShot(0, f.form.get(), [&] {
            seen.commandsOff = !f.commandsEnabled() && !f.control<QAction>("actReport")->isEnabled();
            seen.stopOn = f.control<QAbstractButton>("SpeedButton12")->isEnabled();
            seen.busy = f.page().isRunning() && f.control<BusyIndicator>("Animate1")->isActive();
            // The cursor is asked of the view itself; after the run it must be the plain arrow
            // again.
            seen.waitCursor = f.control("RepList")->cursor().shape() == Qt::WaitCursor;
            seen.status = f.status(2);
        });
        f.run();
        QVERIFY(seen.commandsOff && seen.stopOn && seen.busy && seen.waitCursor);
        QCOMPARE(seen.status, QStringLiteral("Создание отчета..."));

        QVERIFY(f.commandsEnabled() && !f.control<QAbstractButton>("SpeedButton12")->isEnabled());
        QVERIFY(!f.control<BusyIndicator>("Animate1")->isActive());
        QCOMPARE(f.control("RepList")->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(f.status(2), QStringLiteral("Отчет создан."));
        QVERIFY(QTime::fromString(f.status(1), QStringLiteral("HH:mm:ss")).isValid());
        // The three calls make 12.85; the hours are the 5400 seconds of Иванов's two calls plus
        // the third one's.
        QCOMPARE(f.totals(), QStringList({"1.52 час.", "12.85 грн.", "3"}));
        ReportListModel &list = *f.page().listModel();
        // Without detail there is one row for each subscriber, not for each call.
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.text(0, 0), QStringLiteral("Иванов  (1234567)"));
        QCOMPARE(list.text(0, ListColumn::Duration), QStringLiteral("1.50"));
        // 1.50 + 11.00 for Иванов, while the total above also has the other subscriber's 0.35.
        QCOMPARE(list.text(0, ListColumn::Money), QStringLiteral("12.50"));
        auto *view = f.control<QTableView>("RepList");
        QCOMPARE(view->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Время (час.)"));
        QVERIFY(!view->model()->headerData(0, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull());
        // A width of 0 hides the column in a summary; the detailed run below gives it 155.
        QCOMPARE(view->columnWidth(5), 0);
        QVERIFY(f.page().treeModel()->rowCount() == 0); // the hidden view is not touched

        // The menu item runs the same command.
        f.control<QCheckBox>("CheckBox8")->setChecked(true);
        f.control<QAction>("actReport")->trigger();
        // One row for each call now. The row count is that of the new run alone, so the earlier
        // rows were cleared.
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(view->columnWidth(5), 155);
        // The other party of a call between two own subscribers is that
        // subscriber's label; filtering by number from that row takes it.
        QCOMPARE(list.text(0, ListColumn::Number), QStringLiteral("7654321"));
        QCOMPARE(list.text(2, ListColumn::Number), QStringLiteral("Иванов  (1234567)"));
        view->selectRow(2);
        f.page().filterByNumberFromList();
        // The label goes into the filter without its blanks: "Иванов  (1234567)" becomes
        // "Иванов(1234567)".
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QStringLiteral("Иванов(1234567)"));
        view->selectRow(1);
        f.page().filterByNumberFromList();
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QStringLiteral("0441234"));

        // A header click sorts, a second one reverses.
        QWidget *header = view->horizontalHeader()->viewport();
        // Ten pixels into the section, so that the click lands inside it and clear of the edge
        // where a drag would resize it.
        const int moneyX = view->horizontalHeader()->sectionViewportPosition(ListColumn::Money) + 10;
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(moneyX, 5));
        // Here the first click sorts upwards, so the smallest of 1.50, 11.00 and 0.35 comes first.
        QCOMPARE(list.text(0, ListColumn::Money), QStringLiteral("0.35"));
        // QTest stamps each click a double-click interval after the one
        // before, so this is a second click and no double click.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(moneyX, 5));
        QCOMPARE(list.text(0, ListColumn::Money), QStringLiteral("11.00"));
        QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // A subscriber's label too long for the view keeps its number in
    // sight (cut in the middle) and shows whole as the hint. (The report
    // keeps 50 characters of a label; this one fits them.)
    void longLabelsKeepTheirNumber()
    {
        test::MainWindowFixture f;
        test::ReportFixture data;
        const QString name = QStringLiteral("ООО Рога и копыта, отдел снабжения");
        data.addUser(1234567, 0, name);
        // A row left at its defaults is enough, as the test needs just one line with the
        // subscriber's label.
        data.add({});
        data.commit();
        f.context.dataFolder = data.dataFolder();
        MainWindow &w = f.open();
        w.subscriberViews()->tickAll();
        named<QAbstractButton>(w, "ReportButton")->click();
        auto *list = named<QTableView>(w, "RepList");
        const QModelIndex label = list->model()->index(0, ListColumn::Subscriber);
        const QString whole = label.data().toString();
        QVERIFY2(whole.endsWith(QStringLiteral("(1234567)")), qPrintable(whole));
        // Cutting at the right, as views do by default, would drop the number that ends the label.
        QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(label.data(Qt::ToolTipRole).toString(), whole);
        // Only the label needs a hint; a money cell must give none, or an empty one could pop up.
        QVERIFY(!list->model()->index(0, ListColumn::Money).data(Qt::ToolTipRole).isValid());
        // The label is wider than its column: as drawn, the number shows.
        QVERIFY(list->fontMetrics().horizontalAdvance(whole) > list->columnWidth(ListColumn::Subscriber));
        // The same cut the view makes, done with its font, its mode and its column's width, so
        // this looks at what is drawn and not at the stored text.
        QVERIFY(list->fontMetrics()
                    .elidedText(whole, list->textElideMode(), list->columnWidth(ListColumn::Subscriber))
                    .endsWith(QStringLiteral("1234567)")));

        // The report has to be made again after the switch, because a run fills only the view that
        // is shown.
        named<QAction>(w, "actSwitchView")->trigger();
        named<QAbstractButton>(w, "ReportButton")->click();
        auto *tree = named<QTreeView>(w, "RepTree");
        const QModelIndex node = tree->model()->index(0, 0);
        QVERIFY(node.data().toString().contains(name));
        QCOMPARE(tree->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(node.data(Qt::ToolTipRole).toString(), node.data().toString());
    }

    void stopDuringARun()
    {
        RunFixture f;
        // Enough calls that the scan looks at the stop request before the end.
        for (int i = 0; i < 5000; ++i)
            f.data.add({});
        f.data.commit();
        f.open();
        // The click comes at the page's second look at its events, when the
        // scan is about to start.
        QTimer::singleShot(0, f.form.get(), [&] {
            // The outer timer is called at the first look at the events and queues the inner one,
            // which then waits for the next look.
            QTimer::singleShot(0, f.form.get(), [&] { f.control<QAbstractButton>("SpeedButton12")->click(); });
        });
        f.run();
        QCOMPARE(f.status(2), QStringLiteral("Генерация отчета прервана пользователем."));
        QVERIFY(f.commandsEnabled());
        // Stop pressed as soon as the run shows its first status text.
        QTimer::singleShot(0, f.form.get(), [&] { f.control<QAbstractButton>("SpeedButton12")->click(); });
        // One timer this time, so the stop comes at the first look, before the scan.
        f.run();
        QCOMPARE(f.status(2), QStringLiteral("Генерация отчета прервана пользователем."));
        // A stopped run leaves zeros with their units, not the sums of the part already read.
        QCOMPARE(f.totals(), QStringList({"0.00 час.", "0.00 грн.", "0"}));
        // The next run starts normally.
        f.run();
        QCOMPARE(f.status(2), QStringLiteral("Отчет создан."));
        // The earlier stop request must be gone by now; if it lingered, this run would end early.
        QCOMPARE(f.totals().last(), QStringLiteral("5003"));
    }

    // A detailed tree: saved through the dialog, byte for byte what the
    // writer gives; the number filter from a DetailLine.
    void detailTreeSavedAndFiltered()
    {
        RunFixture f;
        MainWindow &w = f.open();
        f.control<QAction>("actSwitchView")->trigger();
        // The button that opens the tree belongs to the tree view and must be there once that is
        // shown.
        QVERIFY(f.page().treeShown() && !f.control("SpeedButton1")->isHidden());
        f.control<QCheckBox>("CheckBox8")->setChecked(true);
        const auto checks = test::checkModel(f.control<QTreeView>("RepTree")->model());
        f.run();
        ReportTreeModel &tree = *f.page().treeModel();
        // One top node for each subscriber and month; the calls are in one month, so two.
        QCOMPARE(tree.rowCount(), 2);
        QCOMPARE(tree.text(tree.index(0, 0)), QStringLiteral("Иванов  (1234567) - Октябрь"));
        // The hidden list stays empty, as the hidden tree does in a list run.
        QCOMPARE(f.page().listModel()->rowCount(), 0);

        auto *view = f.control<QTreeView>("RepTree");
        f.control<QAbstractButton>("SpeedButton1")->click();
        // The index goes from the first top node to the folder under it; that the folder itself is
        // open shows that more than the first level was expanded.
        QVERIFY(view->isExpanded(view->model()->index(0, 0, view->model()->index(0, 0))));
        // One level deeper, row 1: the second call of Иванов, to 0441234.
        const QModelIndex line = view->model()->index(1, 0, view->model()->index(0, 0, view->model()->index(0, 0)));
        QVERIFY(!view->model()->data(line, Qt::DecorationRole).value<QIcon>().isNull());
        // A right click selects the node under the mouse.
        view->scrollTo(line);
        // The point is in viewport coordinates, and the line must be scrolled into sight first for
        // it to fall inside the viewport.
        const QPoint at = view->visualRect(line).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        // An open menu would hold up sendEvent, so its closing is queued beforehand.
        QTimer::singleShot(0, f.form.get(), [&] {
            if (auto *menu = f.page().findChild<QMenu *>(QStringLiteral("RepTreeMenu")))
                menu->close();
        });
        QApplication::sendEvent(view->viewport(), &menuEvent);
        // The line was never selected by the test itself, so the right click must have done it;
        // the filter below reads that line.
        QCOMPARE(view->currentIndex(), line);
        f.page().filterByNumberFromTree();
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QStringLiteral("0441234"));

        QTemporaryDir dir;
        // The name has no extension, and the file is then opened under exactly this name, so none
        // may be added.
        const QString path = dir.filePath("отчет");
        // Queued first, because saveTreeToFile() does not return until the dialog is closed.
        QTimer::singleShot(0, &w, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QCOMPARE(dialog->nameFilters(), QStringList({"Текстовый файл (*.txt)"}));
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but is also a slot, so it is called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        f.page().saveTreeToFile();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        // The writer runs on the same model into memory, so the comparison covers line ends and
        // encoding as well as the words.
        writeTreeText(tree, expected);
        QCOMPARE(saved.readAll(), expected.data());
        // Header, folder, the calls and three summaries per group.
        QCOMPARE(expected.data().count("\r\n"), (1 + 1 + 2 + 3) + (1 + 1 + 1 + 3));
    }

    // Enter in the number filter makes the report with the number typed.
    void enterInTheNumberFilterMakesTheReport()
    {
        RunFixture f;
        f.open();
        auto *filter = f.control<QLineEdit>("Edit1");
        QTest::keyClicks(filter, QStringLiteral("0441234"));
        // Typing alone must not start a run, so the status is still empty.
        QCOMPARE(f.status(2), QString());
        QTest::keyClick(filter, Qt::Key_Return);
        QCOMPARE(f.status(2), QStringLiteral("Отчет создан."));
        // Only the second call has this number: 5250 / 3600 = 1.458, shown as 1.46.
        QCOMPARE(f.totals(), QStringList({"1.46 час.", "11.00 грн.", "1"}));
    }

    // "Сохранить в файл..." opens in the user's documents, or at home where
    // there are none, and after a save where that file went.
    void saveOpensInTheUsersFolders_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("documents folder") << true;
        QTest::newRow("home alone") << false;
    }
    void saveOpensInTheUsersFolders()
    {
        QFETCH(bool, documents);
        QTemporaryDir home;
        // Kept so that the guard below can put them back; the environment belongs to the whole
        // process and would reach the tests that follow.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // The folder of user settings can name a documents folder of its own, so it is pointed
        // into the empty home as well.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        // A failed check returns from the function at once; the guard puts the variables back on
        // that way out too.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));

        RunFixture f;
        f.open();
        QTemporaryDir elsewhere;
        QStringList opened;
        const auto saveInto = [&](const QString &path) {
            // The path is copied into the timer's function, while the list is taken by reference,
            // so that what is added stays here after the dialog is closed.
            QTimer::singleShot(0, f.form.get(), [&opened, path] {
                QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                // Read before selectFile(), which can move the dialog to the folder of the path it
                // is given.
                opened << dialog->directory().absolutePath();
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            f.page().saveTreeToFile();
        };
        // The first save shows where the dialog opens at the start, the second whether it
        // remembers where the first one went.
        saveInto(elsewhere.filePath(QStringLiteral("first.txt")));
        saveInto(elsewhere.filePath(QStringLiteral("second.txt")));
        // No report was made before, so this also shows that an empty tree is still written to a
        // file.
        QVERIFY(QFile::exists(elsewhere.filePath(QStringLiteral("first.txt"))));
        QCOMPARE(opened,
                 QStringList({documents ? home.filePath(QStringLiteral("Documents")) : home.path(), elsewhere.path()}));
    }

    // "Сохранить в файл..." onto a full disk: the error box names the file
    // and the reason, and the file saved before stays whole.
    void treeSavedOnAFullDiskKeepsTheOldFile()
    {
        test::SmallFileSystem fs;
        // Where the small file system cannot be mounted, the test is skipped with the reason and
        // does not fail.
        if (!fs.mounted())
            QSKIP(qPrintable(fs.skipReason()));
        RunFixture f;
        MainWindow &w = f.open();
        f.control<QAction>("actSwitchView")->trigger();
        f.control<QCheckBox>("CheckBox8")->setChecked(true);
        f.run();
        QCOMPARE(f.page().treeModel()->rowCount(), 2);

        const QString path = fs.filePath("отчет.txt");
        const QByteArray old = "the tree saved before\r\n";
        // Written while there is still room; only then is the disk filled, so that the new tree no
        // longer fits.
        test::writeFile(path, old);
        fs.fill();
        QTimer::singleShot(0, &w, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        test::MessageBoxAnswerer answerer;
        f.page().saveTreeToFile();
        // The dialog asks first whether to replace the file there.
        QTRY_COMPARE(answerer.texts.size(), 2);
        QCOMPARE(answerer.texts.last(), "Не удалось записать файл " + path + ": нет места на устройстве.");
        QCOMPARE(test::readFile(path), old);
        // Besides the filler only the old file is there, so a half-written or temporary one was
        // not left behind.
        QCOMPARE(fs.entries(), QStringList({"filler", "отчет.txt"}));
    }

    void emptyTableAndFailures()
    {
        RunFixture f;
        f.open();
        // Emptied after the window is open, so the run must look at the table anew and not rely on
        // what was there at the start.
        db::openCallsStore(f.context.dataFolder)->clear();
        f.run();
        // An empty table is told in the status bar, with a zero time and bare zeros, and no
        // message box.
        QCOMPARE(f.status(1), QStringLiteral("00:00:00"));
        QCOMPARE(f.status(2), QStringLiteral("База пуста или повреждена."));
        QCOMPARE(f.totals(), QStringList({"0", "0", "0"}));

        // A table that cannot be read: the error box, and the page idle.
        QFile calls(db::tablePath(f.context.dataFolder, db::Table::Calls));
        // The file stays where it is, but its contents are replaced with something that is no
        // table.
        QVERIFY(calls.open(QIODevice::WriteOnly | QIODevice::Truncate));
        calls.write("not a table file, not at all");
        calls.close();
        // In place before the run, which would otherwise wait for an answer to the error box.
        test::MessageBoxAnswerer answerer;
        f.run();
        QCOMPARE(answerer.texts.size(), 1);
        // A failure must go through the same ending as a normal run, or the page would stay busy
        // with its commands off.
        QVERIFY(f.commandsEnabled() && !f.page().isRunning());
        QVERIFY(!f.control<QAbstractButton>("SpeedButton12")->isEnabled());
    }

    // The totals line after a run with long totals: every caption and
    // total shows whole, wrapped onto more lines where the page is narrow,
    // and the line stays on the page.
    void totalsShowWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default size") << QSize(800, 600);
        QTest::newRow("narrow") << QSize(560, 500);
    }
    void totalsShowWhole()
    {
        QFETCH(QSize, size);
        test::MainWindowFixture f;
        test::ReportFixture data;
        data.addUser(1234567, 0, QStringLiteral("Иванов"));
        test::CallRow call;
        // Each call within the money filter's bounds.
        call.timeCall = 359999;
        // 150 calls make 14999.96 hours and 1481481.00 in money, while each single price stays
        // under the 9999 of the filter.
        call.price = 9876.54;
        for (int i = 0; i < 150; ++i)
            data.add(call);
        data.commit();
        f.context.dataFolder = data.dataFolder();
        MainWindow &w = f.open();
        w.subscriberViews()->tickAll();
        w.resize(size);
        named<QAbstractButton>(w, "ReportButton")->click();
        QCOMPARE(named<QLabel>(w, "Label9")->text(), QStringLiteral("150"));
        // Makes sure that the text really is long, since short totals would fit anyway and prove
        // nothing.
        QVERIFY(named<QLabel>(w, "Label8")->text().size() > 10);

        auto *totals = named<QWidget>(w, "Totals");
        const QList<QLabel *> labels = totals->findChildren<QLabel *>();
        // Three captions and three totals.
        QCOMPARE(labels.size(), 6);
        // Waits until each text fits into its own label, as the line can be laid out again after
        // the resize and after new totals.
        QTRY_VERIFY(std::all_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
            return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
        }));
        for (const QLabel *label : labels) {
            // Labels can be nested, so the place is mapped to the totals line before it is checked
            // for lying inside.
            const QRect shown(label->mapTo(totals, QPoint(0, 0)), label->size());
            QVERIFY2(totals->rect().contains(shown), qPrintable(label->text()));
        }
        QVERIFY(totals->geometry().bottom() < f.form->reportPage()->height());
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-totals-%1.png").arg(size.width())));
    }

    // A date typed into the date fields gives exactly that date, whatever
    // the field showed before and wherever the typing starts.
    void typedDates_data()
    {
        QTest::addColumn<QDate>("before");
        QTest::addColumn<bool>("selectAll");
        // A position in the text dd.MM.yyyy: 0 is the day, 3 the month, 6 the year.
        QTest::addColumn<int>("clickAt"); // a character to click on, -1 for none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("after");
        QTest::newRow("over all, leading zero") << QDate(2004, 3, 5) << true << -1 << "01.04.2004" << QDate(2004, 4, 1);
        QTest::newRow("day 31 over a 30-day month")
            << QDate(2004, 4, 5) << true << -1 << "31.01.2005" << QDate(2005, 1, 31);
        QTest::newRow("without leading zeros") << QDate(2004, 3, 5) << true << -1 << "1.4.2004" << QDate(2004, 4, 1);
        QTest::newRow("digits alone") << QDate(2004, 3, 5) << true << -1 << "29022004" << QDate(2004, 2, 29);
        QTest::newRow("click the month and type") << QDate(2004, 3, 5) << false << 3 << "11" << QDate(2004, 11, 5);
        QTest::newRow("click the year and type") << QDate(2004, 3, 5) << false << 6 << "1999" << QDate(1999, 3, 5);
        // Typing replaces the digit at the cursor and does not push the rest on: 2 over the 0 of
        // 05 gives 25.
        QTest::newRow("click the day and type") << QDate(2004, 3, 5) << false << 0 << "2" << QDate(2004, 3, 25);
    }
    void typedDates()
    {
        QFETCH(QDate, before);
        QFETCH(bool, selectAll);
        QFETCH(int, clickAt);
        QFETCH(QString, typed);
        QFETCH(QDate, after);
        Fixture f;
        f.open();
        auto *field = f.control<DateEdit>("DateBn");
        field->setDate(before);
        QCOMPARE(field->text(), before.toString(QStringLiteral("dd.MM.yyyy")));
        if (clickAt >= 0) {
            // The point just right of the character's left edge.
            QPoint at(0, field->height() / 2);
            // Goes right pixel by pixel until a click would put the cursor after the character,
            // then two pixels back, where it still lands before it. For position 3 it stops at the
            // first x that gives 4.
            while (at.x() < field->width() && field->cursorPositionAt(at) != clickAt + 1)
                at.rx() += 1;
            at.rx() -= 2;
            QTest::mouseClick(field, Qt::LeftButton, {}, at);
            // Confirms that the click landed as worked out, so that a failure further on is due to
            // the typing.
            QCOMPARE(field->cursorPosition(), clickAt);
        } else {
            field->setFocus();
        }
        if (selectAll)
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        // The date is right as soon as the last key is typed; Enter must then leave it alone and
        // only tidy the text, for example 1.4.2004 to 01.04.2004.
        QCOMPARE(field->date(), after);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->date(), after);
        QCOMPARE(field->text(), after.toString(QStringLiteral("dd.MM.yyyy")));
        // The criteria read the same date, so the typed value reaches the run and not just the
        // field.
        QCOMPARE(f.form->reportPage()->criteria().from, after);
    }

    // A text that is no date changes nothing: Enter puts the date back.
    void untypedDatesAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("no such day") << "31.04.2004";
        QTest::newRow("no such month") << "01.13.2004";
        // A year of two digits is refused and not taken for some century.
        QTest::newRow("year cut short") << "01.04.04";
        QTest::newRow("letters") << "ab.cd.efgh";
    }
    void untypedDatesAreRefused()
    {
        QFETCH(QString, typed);
        Fixture f;
        f.open();
        auto *field = f.control<DateEdit>("DateEd");
        field->setDate(QDate(2004, 3, 5));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // The date from before the typing comes back, not the nearest one that exists: 31.04.2004
        // does not turn into 30.04.
        QCOMPARE(field->date(), QDate(2004, 3, 5));
        QCOMPARE(field->text(), QStringLiteral("05.03.2004"));
    }

    // The calendar button and Alt+Down open the month calendar; a day
    // clicked there is taken.
    void calendarPicksADate()
    {
        Fixture f;
        f.open();
        auto *field = f.control<DateEdit>("DateBn");
        field->setDate(QDate(2004, 3, 5));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
        // Fetched after the key press that opens it, and checked for null before use.
        QCalendarWidget *calendar = field->calendar();
        QVERIFY(calendar && calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), QDate(2004, 3, 5));
        calendar->setSelectedDate(QDate(2004, 3, 17));
        // setSelectedDate() does not send clicked(), the signal a user's click would give, so it
        // is sent by hand.
        emit calendar->clicked(QDate(2004, 3, 17));
        // Picking a day also closes the calendar.
        QVERIFY(!calendar->isVisible());
        QCOMPARE(field->date(), QDate(2004, 3, 17));
        QCOMPARE(field->text(), QStringLiteral("17.03.2004"));
    }

    void unreadableRecordsInTheStatusBar()
    {
        // The window is opened further down, after the record has been changed, so the run reads
        // the changed table.
        RunFixture f;
        // The second call's date as a log writes it: a record the run cannot read.
        f.data.exec("UPDATE Calls SET CallData = '01.10.2003' WHERE rowid = 2");
        f.data.commit();
        f.open();
        f.run();
        // The run goes on past such a record and still ends as made, with the number of records
        // left out.
        QCOMPARE(f.status(2), QStringLiteral("Отчет создан. Не прочитано записей: 1"));
        // Three calls less the one not read.
        QCOMPARE(f.control<QLabel>("Label9")->text(), QStringLiteral("2"));
    }

    void stretchCoversTheCriteria()
    {
        RunFixture f;
        f.open();
        QWidget *list = f.control("RepList");
        const QRect normal = list->geometry();
        f.control<QAction>("actStretch")->trigger();
        QVERIFY(f.control<QAction>("actStretch")->isChecked());
        // As tall or taller: the widened bar under it may need fewer lines.
        QCOMPARE(list->geometry().topLeft(), QPoint(0, normal.y()));
        // The left edge moves to 0 and the right edge stays, so the width grows by the old x.
        QCOMPARE(list->width(), normal.width() + normal.x());
        QVERIFY(list->height() >= normal.height());
        // isHidden() tells that a control was itself hidden, whereas the boxes below are asked
        // with isVisible(), which is also false when a parent is hidden.
        QVERIFY(f.control("Abon")->isHidden() && f.control("CriteriaBevel")->isHidden());
        // Nothing of the column shows under the views; the bar and the
        // totals under them are as wide as they.
        for (const char *box : {"CheckBox1", "CheckBox7", "CheckBox10", "CheckBox9", "TimeBn"})
            QVERIFY2(!f.control(box)->isVisible(), box);
        for (const char *bar : {"PageScroller1", "Totals"}) {
            QCOMPARE(f.control(bar)->x(), list->x());
            QCOMPARE(f.control(bar)->width(), list->width());
        }
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(f.form->grab().save(shots + QStringLiteral("/report-stretched.png")));
        f.control<QAction>("actStretch")->trigger();
        // The second trigger must bring back exactly the old place, so nothing of the stretched
        // layout may remain.
        QCOMPARE(list->geometry(), normal);
        QVERIFY(!f.control("Abon")->isHidden());
        QVERIFY(f.control("CheckBox10")->isVisible());
        for (const char *bar : {"PageScroller1", "Totals"}) {
            QCOMPARE(f.control(bar)->x(), list->x());
            QCOMPARE(f.control(bar)->width(), list->width());
        }
    }

    // The sample logs imported, then a detailed tree and a summary list
    // from them: every line of the tree shows whole, the list's cells fit
    // their columns. Pictures go to TELVORO_SCREENSHOTS when it is set.
    void reportsOfTheSampleLogs()
    {
        const test::CliFixture cli;
        // The operator and the log folder are set first, because the import that follows works
        // from these settings.
        QCOMPARE(cli.run({"settings", "--operator", "Киевстар", "--folder", TELVORO_SOURCE_DIR "/samples/kyivstar"})
                     .exitCode,
                 0);
        QCOMPARE(cli.run({"import"}).exitCode, 0);

        // Settings and data are those the commands above have written. The store is declared
        // before the window that uses it, so it is destroyed after it.
        RegFileStore store(cli.settingsFile);
        AppContext context;
        context.store = &store;
        context.dataFolder = cli.data;
        MainWindow w(context);
        w.show();
        w.activateWindow();
        // The test goes on once the window has been activated, and fails if that takes more than
        // two seconds.
        QVERIFY(QTest::qWaitFor([&] { return w.activationCount() > 0; }, 2000));
        // The reports cover the months of the sample logs.
        named<DateEdit>(w, "DateBn")->setDate(QDate(2004, 3, 1));
        named<DateEdit>(w, "DateEd")->setDate(QDate(2004, 4, 30));
        w.subscriberViews()->tickAll();
        named<QToolButton>(w, "SpeedButton16")->click();
        named<QCheckBox>(w, "CheckBox8")->setChecked(true);
        named<QAction>(w, "actSwitchView")->trigger();
        named<QAbstractButton>(w, "ReportButton")->click();
        QCOMPARE(named<QLabel>(w, "StatusPanel2")->text(), QStringLiteral("Отчет создан."));
        auto *tree = named<QTreeView>(w, "RepTree");
        named<QAbstractButton>(w, "SpeedButton1")->click();
        QVERIFY(tree->model()->rowCount() > 0);
        // The window wide enough for a whole DetailLine, as a user would make it.
        w.resize(1200, 700);
        const QFontMetrics treeFont(tree->font());
        // The first call in the first folder of the first top node. Its kind is checked next, so
        // that the width is measured on a call's line and not on a heading.
        const QModelIndex detail = tree->model()->index(0, 0, tree->model()->index(0, 0, tree->model()->index(0, 0)));
        QCOMPARE(ReportTreeModel::NodeKind(detail.data(ReportTreeModel::KindRole).toInt()),
                 ReportTreeModel::NodeKind::DetailLine);
        // Once the tree has taken its new width.
        QTRY_VERIFY(tree->visualRect(detail).left() + 20 + treeFont.horizontalAdvance(detail.data().toString()) <=
                    tree->viewport()->width());
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-detail-tree.png")));

        // Back to the list, without detail and at the usual window size, where the columns have
        // the least room to spare.
        named<QAction>(w, "actSwitchView")->trigger();
        named<QCheckBox>(w, "CheckBox8")->setChecked(false);
        w.resize(800, 600);
        named<QAbstractButton>(w, "ReportButton")->click();
        auto *list = named<QTableView>(w, "RepList");
        QVERIFY(list->model()->rowCount() > 0);
        for (int column = 0; column < list->model()->columnCount(); ++column) {
            // Columns of width 0 are hidden in a summary and have no header to fit.
            if (list->columnWidth(column) > 0)
                QVERIFY2(list->horizontalHeader()->sectionSizeHint(column) <= list->columnWidth(column),
                         qPrintable(list->model()->headerData(column, Qt::Horizontal).toString()));
        }
        const QFontMetrics listFont(list->font());
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            // The label and the figures; each text must fit with 6 pixels to spare, so none of
            // them is cut.
            for (int column : {0, 6, 7, 8, 9}) {
                const QString text = list->model()->index(row, column).data().toString();
                QVERIFY2(listFont.horizontalAdvance(text) + 6 <= list->columnWidth(column), qPrintable(text));
            }
        }
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-summary-list.png")));
    }
};

// This makes the main function with a QApplication, which the widgets need; the moc code is
// included after it because the class lives in a .cpp file.
QTEST_MAIN(TestReportPage)
#include "gui_reportpage.moc"
