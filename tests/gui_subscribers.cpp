/*
 * Drives the main window with simulated mouse and keyboard input and checks the subscriber tree,
 * the check-list and the two directory grids against the stored tables. A test makes its own
 * Fixture, usually fills the group and user stores, and opens the window, which builds its views
 * from those rows. Edits go through the grids into the tables, and the tests read the tables back
 * through freshly opened stores to see what was really kept. Going from page "TabSheet4" to
 * "TabSheet1" is what writes an open edit and rebuilds the tree and the list, so many tests end
 * with that switch. One test repeats the editing against a PostgreSQL server and is skipped where
 * no cluster runs.
 */
#include "base/regfilestore.h"
#include "base/settings.h"
#include "app/widgets/mainwindow.h"
#include "db/postgres.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "db/tables.h"
#include "guisupport.h"
#include "mainwindowsupport.h"
#include "modelcheck.h"
#include "pgserver.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"
#include "reports/widgets/reportpage.h"
#include "reportsupport.h"
#include "subscribers/widgets/subscriberselector.h"
#include "subscribers/widgets/subscriberspage.h"
#include "testsupport.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::subscribers;
using telvoro::test::named;

namespace {

// Makes a row for the users store. With no group the subscriber ends up under "Без группы"; with
// an empty name the views show the bare number, as for 3456789.
Subscriber user(std::optional<qint64> number, const QString &name = {}, std::optional<qint64> group = {})
{
    Subscriber s;
    s.numberTel = number;
    s.name = name;
    s.groupId = group;
    s.abonplata = 10;
    return s;
}

// Flattens lines to strings, so that a whole view is compared with one literal list. A line with a
// box gets "[x] " or "[ ] " in front; a line without one, such as a group node, stays bare. The
// two spaces in "Яковлев  (1234567)" belong to the line's own text, so expected strings must have
// them too.
QStringList texts(const QList<SubscriberLine> &lines)
{
    QStringList out;
    for (const SubscriberLine &l : lines)
        out << (l.hasBox ? (l.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) : QString()) + l.text;
    return out;
}

// Types text as the keyboard would, Cyrillic included, into whatever has
// the focus (the grid, then the cell editor it opens).
void typeText(QWidget *start, const QString &text)
{
    for (const QChar c : text) {
        // The focus is looked up anew for each character: the first key goes to the grid, which
        // opens an editor, and the others must reach that editor. With a target fixed before the
        // loop they would all go to the grid.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : start;
        // The upper-case code equals the Qt::Key value for Latin letters and digits ('a' gives
        // 0x41, Qt::Key_A). For Cyrillic it is the text argument that carries the character to
        // insert.
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

// The point is in viewport coordinates, as visualRect gives them, so events aimed with it must be
// sent to the grid's viewport and not to the grid itself.
QPoint cellCenter(DirectoryGrid *grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// A click on the check box of a line of a subscriber view.
void clickBox(QAbstractItemView *view, const QModelIndex &index)
{
    // Scrolling comes first because visualRect depends on the scroll position. In a tree the
    // parents must be expanded as well, since an item under a collapsed node has no rectangle to
    // click.
    view->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    // The style sets a place aside for the box only when HasCheckIndicator is given, and
    // HasDisplay tells it that text follows. Without the first flag there would be no box
    // rectangle to aim at.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data supplies the rows for the one
// whose name it extends. The class has no data members: what a test changes lives in its local
// Fixture, so no test depends on what another one left behind.
class TestSubscriberViews : public QObject
{
    Q_OBJECT

    struct Fixture : test::MainWindowFixture
    {
        QString data() const { return context.dataFolder; }
        // Runs a statement directly on the table's file, past the stores and the grids. Tests use
        // it for states they want to force, such as a NULL phone number or a trigger that refuses
        // updates; a window already open learns of it when it next reads the table.
        void exec(db::Table table, const char *sql) const
        {
            db::Database database(db::tablePath(context.dataFolder, table), db::Database::Mode::ReadWrite);
            database.exec(sql);
        }
        // The directory most tests use: two groups, and subscribers in and
        // out of them, one in a group that no longer exists.
        void fill()
        {
            const auto groups = db::openGroupsStore(data());
            groups->append(QStringLiteral("Склад"));       // 1
            groups->append(QStringLiteral("Бухгалтерия")); // 2
            // The order of the appends is the row order in the grid and in users(), and tests pick
            // subscribers by it: 0 is Яковлев, 1 антонов, 2 the nameless 3456789, 3 Борисов, 4
            // Антонов. Rows 1 and 4 differ in the case of one letter, which makes the sort order
            // of the check-list visible.
            const auto users = db::openUsersStore(data());
            users->append(user(1234567, "Яковлев", 2));
            users->append(user(2345678, "антонов", 1));
            users->append(user(3456789, {}, std::nullopt));
            users->append(user(4567890, "Борисов", 7));
            users->append(user(5678901, "Антонов", 1));
        }
        // This and the accessors below go through form, so the tests call them after open().
        // data(), exec(), fill() and users() work on the data folder and are also used before it.
        SubscriberSelector &views() { return *form->subscriberViews(); }
        SubscriberTreeView *tree() const { return named<SubscriberTreeView>(*form, "UsersTree"); }
        SubscriberCheckList *box() const { return named<SubscriberCheckList>(*form, "UsersBox"); }
        void showPage(const char *sheet) const
        {
            // Changing the page is an action here, not just a way to see a page: leaving
            // "TabSheet4" stores what is being typed and rebuilds the tree and the list.
            named<QTabWidget>(*form, "PageControl1")->setCurrentWidget(named<QWidget>(*form, sheet));
        }
        SubscribersPage &page() { return *form->subscribersPage(); }
        // Opens a new store on each call, so the result is what the table file holds now and not
        // what a grid shows. On a server base it still reads the files.
        QList<Subscriber> users() const { return db::openUsersStore(context.dataFolder)->all(); }
        // Shows the "Абоненты" page and then the report page again.
        void visitSubscriberPage()
        {
            // Both switches are needed, because the rebuild comes with leaving this page. Tests
            // call this after changing a table behind the window's back, to make the views read it
            // again.
            showPage("TabSheet4");
            showPage("TabSheet1");
        }
    };

    // A drag with the mouse: a press on a cell and a move start the drag
    // (the offscreen platform ends it at once, so what it carries is taken
    // from it); then it is dropped at targetPos of target, routed as the
    // window routes a drop: to the widget under the pointer that takes drops.
    static void dragWithMouse(DirectoryGrid *from, int row, int column, QWidget *target, QPoint targetPos)
    {
        QWidget *viewport = from->viewport();
        const QPoint start = cellCenter(from, row, column);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        // The move comes in two steps, a short one and then one that ends 10 pixels beyond
        // startDragDistance. With a distance of 10 the pointer ends 20 pixels from the press,
        // clearly more than an unsteady click.
        QTest::mouseMove(viewport, start + QPoint(2, 0));
        QTest::mouseMove(viewport, start + QPoint(QApplication::startDragDistance() + 10, 0));
        // The drag is found as a child of the grid, so the grid has to be the parent it was
        // created with.
        QDrag *drag = from->findChild<QDrag *>();
        QVERIFY2(drag && drag->mimeData(), "a press and a move start no drag");
        // The formats are copied because the drag and its data are deleted a few lines below,
        // while the enter, move and drop events still need something to carry.
        QMimeData carried;
        for (const QString &format : drag->mimeData()->formats())
            carried.setData(format, drag->mimeData()->data(format));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
        // Deletes the finished drag at once instead of leaving it to the event loop. Otherwise
        // findChild in the next call on the same grid could return this old drag with the wrong
        // row in it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(from->currentRow(), row); // the row under the press is the one dragged

        QWidget *top = target->window();
        const QPoint topPos = target->mapTo(top, targetPos);
        // childAt gives the innermost widget at the point, which may not take drops itself, so the
        // search goes up through its parents and stops at the window.
        QWidget *taker = top->childAt(topPos);
        while (taker && !taker->acceptDrops() && !taker->isWindow())
            taker = taker->parentWidget();
        // With no taker the drop ends here without an error. Callers testing a refused drop rely
        // on that and check afterwards that the tables are unchanged.
        if (!taker || !taker->acceptDrops())
            return;
        const QPoint pos = taker->mapFrom(top, topPos);
        // Enter, move and drop are sent in the order Qt uses, with the position in the taker's own
        // coordinates. Each must be accepted before the next is sent, so a target that refuses the
        // enter or the move never sees the drop.
        QDragEnterEvent enter(pos, Qt::LinkAction, &carried, Qt::LeftButton, {});
        QApplication::sendEvent(taker, &enter);
        if (!enter.isAccepted())
            return;
        QDragMoveEvent move(pos, Qt::LinkAction, &carried, Qt::LeftButton, {});
        QApplication::sendEvent(taker, &move);
        if (!move.isAccepted())
            return;
        QDropEvent drop(QPointF(pos), Qt::LinkAction, &carried, Qt::LeftButton, {});
        QApplication::sendEvent(taker, &drop);
    }

private slots:
    void emptyTables()
    {
        Fixture f;
        f.open();
        // "Без группы" is there even when both tables are empty, so the tree has one root while
        // the list has no rows.
        QCOMPARE(texts(f.views().treeModel()->lines()), QStringList({"Без группы"}));
        QCOMPARE(f.views().listModel()->rowCount(), 0);
        QCOMPARE(f.page().m_usersGrid->model()->rowCount(), 0);
        QCOMPARE(f.page().m_groupsGrid->model()->rowCount(), 0);
        QCOMPARE(f.tree()->model()->rowCount(), 1);
        // A root without members has nothing to tick and so offers no check box. Roots with
        // members do, as groupBoxGivesItsMembersReport shows by clicking one.
        QVERIFY(!(f.tree()->model()->flags(f.tree()->model()->index(0, 0)) & Qt::ItemIsUserCheckable));

        // Groups but no subscribers: every root is empty.
        db::openGroupsStore(f.data())->append(QStringLiteral("Склад"));
        f.visitSubscriberPage();
        QCOMPARE(texts(f.views().treeModel()->lines()), QStringList({"Склад", "Без группы"}));
    }

    void treeAndListFromTheTables()
    {
        Fixture f;
        f.fill();
        MainWindow &w = f.open();
        // Groups stand in the order of their Ind and members in table order; neither is sorted by
        // name, or "Бухгалтерия" would come first. Борисов has group 7, which is not in the table,
        // so he is put under "Без группы" with the subscriber who has no group.
        QCOMPARE(texts(f.views().treeModel()->lines()),
                 QStringList({"Склад", "[ ] антонов  (2345678)", "[ ] Антонов  (5678901)", "Бухгалтерия",
                              "[ ] Яковлев  (1234567)", "Без группы", "[ ] 3456789", "[ ] Борисов  (4567890)"}));
        // The check-list, unlike the tree, is sorted by the shown text without regard to case. By
        // plain character codes the lower-case антонов would come after Яковлев. The nameless
        // subscriber sorts by its number and so comes first.
        QCOMPARE(texts(f.views().listModel()->lines()),
                 QStringList({"[ ] 3456789", "[ ] антонов  (2345678)", "[ ] Антонов  (5678901)",
                              "[ ] Борисов  (4567890)", "[ ] Яковлев  (1234567)"}));
        // Collapsed after the build; the buttons open and close every node.
        QAbstractItemModel *tree = f.tree()->model();
        for (int r = 0; r < tree->rowCount(); ++r)
            QVERIFY(!f.tree()->isExpanded(tree->index(r, 0)));
        named<QToolButton>(w, "SpeedButton16")->click();
        for (int r = 0; r < tree->rowCount(); ++r)
            QVERIFY(f.tree()->isExpanded(tree->index(r, 0)));
        named<QToolButton>(w, "SpeedButton15")->click();
        QVERIFY(!f.tree()->isExpanded(tree->index(0, 0)));

        // A group deleted in the grid: its members go under "Без группы" and
        // keep their GroupID.
        f.showPage("TabSheet4");
        DirectoryGrid *groups = f.page().m_groupsGrid;
        groups->goToRow(0);
        {
            // The answerer has to exist before the click, because the question is asked and
            // answered while click() is still running.
            test::MessageBoxAnswerer yes(QMessageBox::Yes);
            f.page().m_groupsNavigator->click(GridNavigator::Delete);
            QCOMPARE(yes.texts, QStringList({"Удалить запись?"}));
        }
        f.showPage("TabSheet1");
        // With "Склад" gone, its members антонов and Антонов join the last root in table order:
        // rows 1, 2, 3 and 4 of the users table.
        QCOMPARE(texts(f.views().treeModel()->lines()),
                 QStringList({"Бухгалтерия", "[ ] Яковлев  (1234567)", "Без группы", "[ ] антонов  (2345678)",
                              "[ ] 3456789", "[ ] Борисов  (4567890)", "[ ] Антонов  (5678901)"}));
        QCOMPARE(f.users().at(1).groupId, 1);
    }

    void ticks()
    {
        Fixture f;
        f.fill();
        MainWindow &w = f.open();
        SubscriberSelector &v = f.views();
        const auto treeChecks = test::checkModel(v.treeModel());
        const auto listChecks = test::checkModel(v.listModel());
        QVERIFY(!v.usersBoxVisible());

        // Tick all while the tree is shown ticks the hidden list too; group
        // nodes get no box.
        named<QToolButton>(w, "SpeedButton3")->click();
        QCOMPARE(texts(v.visibleLines()),
                 QStringList({"Склад", "[x] антонов  (2345678)", "[x] Антонов  (5678901)", "Бухгалтерия",
                              "[x] Яковлев  (1234567)", "Без группы", "[x] 3456789", "[x] Борисов  (4567890)"}));
        for (const SubscriberLine &line : v.listModel()->lines())
            QVERIFY(line.checked);
        named<QToolButton>(w, "SpeedButton4")->click();
        for (const QList<SubscriberLine> &lines : {v.treeModel()->lines(), v.listModel()->lines()}) {
            for (const SubscriberLine &line : lines)
                QVERIFY(!line.checked);
        }

        // Space ticks the current node of the tree.
        f.tree()->expandAll();
        f.tree()->setFocus();
        // The first member of the second root, which is Яковлев. In the flat list of lines he is
        // number 4: "Склад" is 0, its two members 1 and 2, "Бухгалтерия" 3.
        f.tree()->setCurrentIndex(f.tree()->model()->index(0, 0, f.tree()->model()->index(1, 0)));
        QTest::keyClick(f.tree(), Qt::Key_Space);
        QCOMPARE(texts(v.visibleLines()).at(4), QStringLiteral("[x] Яковлев  (1234567)"));

        // The check-list has its own ticks; a click on a box ticks it.
        named<QToolButton>(w, "SpeedButton14")->click();
        QVERIFY(v.usersBoxVisible() && f.tree()->isHidden());
        // The check-list appears at the same corner where the layout test expects the tree, so the
        // button swaps the two views in place.
        QCOMPARE(f.box()->pos(), QPoint(8, 56));
        for (const SubscriberLine &line : v.visibleLines())
            QVERIFY(!line.checked);
        const QModelIndex first = f.box()->model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(f.box());
        option.rect = f.box()->visualRect(first);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QRect box = f.box()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, f.box());
        QTest::mouseClick(f.box()->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(texts(v.visibleLines()).at(0), QStringLiteral("[x] 3456789"));

        named<QToolButton>(w, "SpeedButton14")->click();
        QVERIFY(!v.usersBoxVisible());
        QCOMPARE(texts(v.visibleLines()).at(4), QStringLiteral("[x] Яковлев  (1234567)"));
        QCOMPARE(texts(v.visibleLines()).at(6), QStringLiteral("[ ] 3456789"));

        // Leaving the "Абоненты" page rebuilds both views: no ticks remain.
        f.visitSubscriberPage();
        for (const QList<SubscriberLine> &lines : {v.treeModel()->lines(), v.listModel()->lines()}) {
            for (const SubscriberLine &line : lines)
                QVERIFY(!line.checked);
        }
    }

    // A click on a group's box ticks its members and the box shows how many
    // of them are ticked; the report it gives is, byte for byte, the one of
    // ticking those members one by one.
    void groupBoxGivesItsMembersReport_data()
    {
        QTest::addColumn<bool>("detail");
        QTest::newRow("summary") << false;
        QTest::newRow("detail") << true;
    }

    void groupBoxGivesItsMembersReport()
    {
        QFETCH(bool, detail);
        test::ReportFixture data;
        const qint64 store = data.addGroup(QStringLiteral("Склад"));
        const qint64 office = data.addGroup(QStringLiteral("Бухгалтерия"));
        data.addUser(1234567, 50, QStringLiteral("Иванов"), store);
        data.addUser(2345678, 20, QStringLiteral("Петров"), store);
        data.addUser(3456789, 30, QStringLiteral("Сидоров"), office);
        data.addUser(4567890, std::nullopt);
        for (const char *abon : {"1234567", "2345678", "3456789", "4567890", "1234567"}) {
            test::CallRow call;
            call.abon = QString::fromLatin1(abon);
            call.number = QStringLiteral("0441234");
            // The price depends on the last digit of the number: 7.1 for 1234567, 8.1 for 2345678,
            // 9.1 for 3456789 and 0.1 for 4567890. Different prices make a report on the wrong
            // subscribers differ in its sums, and 1234567 has two calls, so that something is
            // added up.
            call.price = 0.1 + double(call.abon->back().digitValue());
            data.add(call);
        }
        data.commit();
        Fixture f;
        // The folder must be set before open(), since the window reads its tables from there when
        // it starts.
        f.context.dataFolder = data.dataFolder();
        MainWindow &w = f.open();
        named<QAction>(w, "actSwitchView")->trigger(); // the report as a tree
        named<QCheckBox>(w, "CheckBox8")->setChecked(detail);
        SubscriberTreeModel &model = *f.views().treeModel();
        // A plain QModelIndex is good only while the model keeps its rows. Nothing below may
        // rebuild the tree, for instance by a visit to the subscriber page, or this index must be
        // fetched again.
        const QModelIndex storeNode = model.index(0, 0);
        QCOMPARE(storeNode.data().toString(), QStringLiteral("Склад"));
        f.tree()->expandAll();
        // Makes a report from the present ticks and returns the result tree as text bytes. The
        // tree view chosen above matters, because treeModel() is what is written out; comparing
        // bytes catches differences in order and formatting as well as in sums.
        auto report = [&] {
            named<QAbstractButton>(w, "ReportButton")->click();
            QBuffer text;
            text.open(QIODevice::WriteOnly);
            reports::writeTreeText(*w.reportPage()->treeModel(), text);
            return text.data();
        };

        // One member ticked: the group shows some; a click on it ticks both.
        clickBox(f.tree(), model.index(1, 0, storeNode));
        // One of two members is ticked, Петров, so the group is partly checked. The click that
        // follows completes the group instead of clearing it.
        QCOMPARE(storeNode.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/subscriber-tree-some-ticked.png")));
        clickBox(f.tree(), storeNode);
        QCOMPARE(storeNode.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(texts(f.views().visibleLines()),
                 QStringList({"Склад", "[x] Иванов  (1234567)", "[x] Петров  (2345678)", "Бухгалтерия",
                              "[ ] Сидоров  (3456789)", "Без группы", "[ ] 4567890"}));
        const QByteArray byGroup = report();
        QVERIFY(byGroup.contains("(1234567)") && byGroup.contains("(2345678)"));
        // The unticked numbers are looked for without brackets, which is stricter: they may not
        // turn up in any form, not even inside a call's details.
        QVERIFY(!byGroup.contains("3456789") && !byGroup.contains("4567890"));

        // A second click unticks the group; its members ticked one by one.
        clickBox(f.tree(), storeNode);
        for (const SubscriberLine &line : f.views().visibleLines())
            QVERIFY(!line.checked);
        QCOMPARE(storeNode.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        clickBox(f.tree(), model.index(0, 0, storeNode));
        clickBox(f.tree(), model.index(1, 0, storeNode));
        // The group's state follows from its members: with both ticked by hand it is Checked
        // again, though its own box was not clicked this time.
        QCOMPARE(storeNode.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(report(), byGroup);
    }

    void leavingThePageWritesWhatWasTyped()
    {
        Fixture f;
        f.fill();
        f.open();
        f.showPage("TabSheet4");
        DirectoryGrid *grid = f.page().m_usersGrid;
        QCOMPARE(grid->currentRow(), 4); // the grids stand on their last rows
        grid->setFocus();
        // Row 2 is the subscriber without a name. Its line is "3456789" before the edit and
        // "Петров  (3456789)" after it, so the tree shows whether the rebuild came after the
        // write.
        grid->setCurrentIndex(grid->model()->index(2, DirectoryTableModel::UserName));
        typeText(grid, QStringLiteral("Петров"));
        QVERIFY(grid->isEditing());
        f.showPage("TabSheet1"); // no Enter: the open editor is written
        QCOMPARE(f.users().at(2).name, QStringLiteral("Петров"));
        QVERIFY(texts(f.views().treeModel()->lines()).contains(QStringLiteral("[ ] Петров  (3456789)")));
    }

    void navigatorAndNewRows()
    {
        Fixture f;
        f.fill();
        f.open();
        f.showPage("TabSheet4");
        DirectoryGrid *groups = f.page().m_groupsGrid;
        GridNavigator *nav = f.page().m_groupsNavigator;
        const auto checks = test::checkModel(groups->model());
        // Reads the groups back from the table as "number name", so one comparison covers the
        // stored names, their order and the numbers the table gave out.
        auto stored = [&] {
            QStringList names;
            for (const SubscriberGroup &g : db::openGroupsStore(f.data())->all())
                names << QStringLiteral("%1 %2").arg(g.ind).arg(g.name);
            return names;
        };
        nav->click(GridNavigator::First);
        QCOMPARE(groups->currentRow(), 0);
        QVERIFY(!nav->button(GridNavigator::Prior)->isEnabled() && nav->button(GridNavigator::Next)->isEnabled());
        nav->click(GridNavigator::Last);
        QCOMPARE(groups->currentRow(), 1);
        QVERIFY(!nav->button(GridNavigator::Post)->isEnabled());

        // A new row opens for typing; a click on another row writes it, and
        // it shows the number the table gave it.
        groups->setFocus();
        nav->click(GridNavigator::Insert);
        QCOMPARE(groups->currentRow(), 2);
        // Post is enabled only while there is something to write: it was off on the untouched last
        // row and is on now that the new row is open.
        QVERIFY(groups->isEditing() && nav->button(GridNavigator::Post)->isEnabled());
        typeText(groups, QStringLiteral("Офис"));
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, cellCenter(groups, 0, 0));
        QCOMPARE(groups->currentRow(), 0);
        QCOMPARE(stored(), QStringList({"1 Склад", "2 Бухгалтерия", "3 Офис"}));
        QCOMPARE(groups->model()->index(2, DirectoryTableModel::GroupInd).data().toLongLong(), 3);

        // Edited again, that same row changes.
        groups->setCurrentIndex(groups->model()->index(2, DirectoryTableModel::GroupName));
        // A key typed on a cell replaces its text instead of adding to it, which is why the stored
        // name becomes "Офис 2" and not "ОфисОфис 2".
        typeText(groups, QStringLiteral("Офис 2"));
        nav->click(GridNavigator::Post);
        QCOMPARE(stored(), QStringList({"1 Склад", "2 Бухгалтерия", "3 Офис 2"}));

        // Cancel drops a new row; one left untouched is dropped too.
        nav->click(GridNavigator::Insert);
        typeText(groups, QStringLiteral("Лишняя"));
        nav->click(GridNavigator::Cancel);
        QCOMPARE(groups->model()->rowCount(), 3);
        nav->click(GridNavigator::Insert);
        // Moving away from a new row normally writes it, as the click on another row did above.
        // Here nothing was typed, so the row vanishes and no nameless group reaches the table.
        nav->click(GridNavigator::First);
        QCOMPARE(groups->model()->rowCount(), 3);
        QCOMPARE(stored().size(), 3);

        // Refresh shows what was written elsewhere.
        db::openGroupsStore(f.data())->append(QStringLiteral("Извне"));
        nav->click(GridNavigator::Refresh);
        QCOMPARE(groups->model()->rowCount(), 4);
    }

    void gridRefusesWhatIsNotANumber_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        // The three texts are such as a user might really type: a number with dashes, an amount in
        // words, and a group's name where its number belongs.
        QTest::newRow("number") << int(DirectoryTableModel::UserNumber) << "50-12-34";
        QTest::newRow("fee") << int(DirectoryTableModel::UserFee) << "десять";
        QTest::newRow("group") << int(DirectoryTableModel::UserGroup) << "Склад";
    }
    void gridRefusesWhatIsNotANumber()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        Fixture f;
        f.fill();
        f.open();
        f.showPage("TabSheet4");
        DirectoryGrid *grid = f.page().m_usersGrid;
        const QList<Subscriber> before = f.users();
        const QString shown = grid->model()->index(0, column).data().toString();

        test::MessageBoxAnswerer answerer;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, column));
        typeText(grid, typed);
        // The key goes to the widget that has the focus inside the grid, which is the open cell
        // editor, so that Return ends the edit.
        QTest::keyClick(grid->focusWidget(), Qt::Key_Return);
        // QTRY_COMPARE keeps the event loop running until the message has come, as it need not be
        // there the moment the key event returns.
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.first().contains(typed), qPrintable(answerer.texts.first()));
        QCOMPARE(grid->model()->index(0, column).data().toString(), shown);
        // Leaving the page writes pending edits, so it is tried here too: the refused text must
        // neither reach the table nor bring a second message. The count is therefore still 1 at
        // the end.
        f.showPage("TabSheet1");
        const QList<Subscriber> after = f.users();
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.at(0).numberTel, before.at(0).numberTel);
        QCOMPARE(after.at(0).abonplata, before.at(0).abonplata);
        QCOMPARE(after.at(0).groupId, before.at(0).groupId);
        QCOMPARE(answerer.texts.size(), 1);
    }

    void refusedWriteShowsTheTable()
    {
        Fixture f;
        f.fill();
        f.open();
        // The trigger makes SQLite abort an update of the Name column and hand back this text as
        // the error, which is a refusal the grid cannot foresee. The message must pass the text on
        // to the user.
        f.exec(db::Table::Users, "CREATE TRIGGER NoRenames BEFORE UPDATE OF Name ON Users "
                                 "BEGIN SELECT RAISE(ABORT, 'the directory is locked'); END;");
        f.showPage("TabSheet4");
        DirectoryGrid *grid = f.page().m_usersGrid;
        test::MessageBoxAnswerer answerer;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(1, DirectoryTableModel::UserName));
        typeText(grid, QStringLiteral("Другой"));
        QTest::keyClick(grid->focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains(QStringLiteral("the directory is locked")));
        QCOMPARE(grid->model()->index(1, DirectoryTableModel::UserName).data().toString(), QStringLiteral("антонов"));
        QCOMPARE(f.users().at(1).name, QStringLiteral("антонов"));
    }

    void dragSubscriberOntoGroup()
    {
        Fixture f;
        f.fill();
        f.open();
        f.showPage("TabSheet4");
        DirectoryGrid *users = f.page().m_usersGrid;
        DirectoryGrid *groups = f.page().m_groupsGrid;
        // The current group is put on row 0 first, so that finding it on row 1 afterwards proves
        // the drop moved it.
        groups->goToRow(0);

        // Борисов (row 3, in the deleted group 7) onto "Бухгалтерия" (Ind 2).
        dragWithMouse(users, 3, DirectoryTableModel::UserName, groups->viewport(),
                      cellCenter(groups, 1, DirectoryTableModel::GroupName));
        QCOMPARE(f.users().at(3).groupId, 2);
        QCOMPARE(users->model()->index(3, DirectoryTableModel::UserGroup).data().toLongLong(), 2);
        QCOMPARE(groups->currentRow(), 1);
        QCOMPARE(users->currentRow(), 3);

        // The views show the new grouping after the page is left.
        f.showPage("TabSheet1");
        QVERIFY(texts(f.views().treeModel()->lines()).indexOf(QStringLiteral("[ ] Борисов  (4567890)")) <
                texts(f.views().treeModel()->lines()).indexOf(QStringLiteral("Без группы")));
    }

    void dropsThatChangeNothing()
    {
        Fixture f;
        f.fill();
        f.open();
        f.showPage("TabSheet4");
        DirectoryGrid *users = f.page().m_usersGrid;
        DirectoryGrid *groups = f.page().m_groupsGrid;
        const QList<Subscriber> before = f.users();
        const QList<SubscriberGroup> groupsBefore = db::openGroupsStore(f.data())->all();
        // Compares the stored group of each subscriber and the names of both groups in order. The
        // second part matters for drags that start in the group grid, which could otherwise
        // reorder or overwrite groups without being noticed.
        auto unchanged = [&] {
            const QList<Subscriber> now = f.users();
            for (int i = 0; i < before.size(); ++i) {
                if (now.at(i).groupId != before.at(i).groupId)
                    return false;
            }
            const QList<SubscriberGroup> g = db::openGroupsStore(f.data())->all();
            return g.size() == groupsBefore.size() && g.at(0).name == groupsBefore.at(0).name &&
                   g.at(1).name == groupsBefore.at(1).name;
        };

        // On the title row, on the indicator column, below the last row.
        QHeaderView *title = groups->horizontalHeader();
        dragWithMouse(users, 0, DirectoryTableModel::UserName, title, QPoint(40, title->height() / 2));
        QVERIFY(unchanged());
        QHeaderView *indicator = groups->verticalHeader();
        dragWithMouse(users, 0, DirectoryTableModel::UserName, indicator,
                      QPoint(indicator->width() / 2, cellCenter(groups, 0, 0).y()));
        QVERIFY(unchanged());
        dragWithMouse(users, 0, DirectoryTableModel::UserName, groups->viewport(),
                      QPoint(40, groups->viewport()->height() - 5));
        QVERIFY(unchanged());

        // A group dropped on a group only makes the target current.
        groups->goToRow(0);
        dragWithMouse(groups, 0, DirectoryTableModel::GroupName, groups->viewport(),
                      cellCenter(groups, 1, DirectoryTableModel::GroupName));
        QVERIFY(unchanged());
        QCOMPARE(groups->currentRow(), 1);

        // The subscriber grid takes no drops; a drag from another window is
        // not taken either.
        dragWithMouse(groups, 0, DirectoryTableModel::GroupName, users->viewport(), cellCenter(users, 1, 0));
        QVERIFY(unchanged());
        QMimeData foreign;
        foreign.setData(QStringLiteral("application/x-telvoro-grid-row"), "0 users 1");
        QVERIFY(!groups->draggedRow(&foreign));
        // mimeDataForRow hands over an object the caller must delete, hence the unique_ptr. This
        // check is the counterpart of the one above: data from a grid of this window is
        // recognised, so the foreign data was not refused just because of its format.
        std::unique_ptr<QMimeData> own(users->mimeDataForRow(0));
        QVERIFY(groups->draggedRow(own.get()));
    }

    void badRowsStopTheRebuildAndTheProgramGoesOn()
    {
        Fixture f;
        f.fill();
        // rowid 3 is the third subscriber appended, 3456789. The update comes before open(), so
        // the very first build meets the bad row, and the answerer is already in place for the
        // message.
        f.exec(db::Table::Users, "UPDATE Users SET NumberTel = NULL WHERE rowid = 3");
        test::MessageBoxAnswerer answerer;
        MainWindow &w = f.open();
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains(QStringLiteral("нет номера телефона")));
        // The subscribers before the faulty one are shown.
        QCOMPARE(texts(f.views().treeModel()->lines()), QStringList({"Склад", "[ ] антонов  (2345678)", "Бухгалтерия",
                                                                     "[ ] Яковлев  (1234567)", "Без группы"}));
        // Subscribers are read in table order and reading stops at row 3. The two before it are
        // shown, while the sound rows 4 and 5 stay out of both views until the table is mended.
        QCOMPARE(f.views().listModel()->rowCount(), 2);

        // Mended in the grid, the next rebuild passes.
        f.showPage("TabSheet4");
        DirectoryGrid *grid = f.page().m_usersGrid;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(2, DirectoryTableModel::UserNumber));
        typeText(grid, QStringLiteral("3456789"));
        f.showPage("TabSheet1");
        QCOMPARE(answerer.texts.size(), 1);
        QCOMPARE(f.views().listModel()->rowCount(), 5);

        // A group without a name: the groups before it stay, the check-list
        // keeps its lines and ticks.
        named<QToolButton>(w, "SpeedButton3")->click();
        // This time the failure comes while the groups are read, before any subscriber is placed.
        // "Склад" therefore stands alone without members, and the check-list, whose turn never
        // comes, keeps its 5 ticked lines.
        f.exec(db::Table::Groups, "UPDATE Groups SET Name = NULL WHERE Ind = 2");
        f.visitSubscriberPage();
        QTRY_COMPARE(answerer.texts.size(), 2);
        QVERIFY(answerer.texts.last().contains(QStringLiteral("нет названия")));
        QCOMPARE(texts(f.views().treeModel()->lines()), QStringList({"Склад"}));
        QCOMPARE(f.views().listModel()->rowCount(), 5);
        for (const SubscriberLine &line : f.views().listModel()->lines())
            QVERIFY(line.checked);
    }

    // The designed places, nothing overlapping or cut off; with
    // TELVORO_SCREENSHOTS set, pictures of both pages are saved there. The
    // tree is at least its designed height and takes what the page has
    // beyond that; its buttons stay 3 pixels under it.
    // With DBConn set the page edits the server's tables: what is typed is
    // stored there, and a row someone else changed meanwhile is reported and
    // shown as the server holds it.
    void gridsOnAServerBase()
    {
        test::PgServer server;
        // A machine without a cluster skips the test; once a server is running, failing to create
        // the database counts as a real failure.
        if (!server.isRunning())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + server.reason()));
        QVERIFY2(server.createDatabase(QStringLiteral("page")), qPrintable(server.reason()));
        const db::BaseLocation base{{}, server.conninfo(QStringLiteral("page"))};
        Fixture f;
        f.fill(); // the table files hold other rows
        {
            ReportOptions options;
            CurrentSettings current;
            loadSettings(f.store, options, current); // the first start's values
            RegistryKey key(f.store);
            QVERIFY(key.openKey(kSettingsKey, true));
            key.writeString(QStringLiteral("DBConn"), base.connInfo);
        }
        // The tables have to be prepared before rows can be appended to them. "Сервер" is the
        // first group and gets number 1, which the first subscriber below refers to.
        db::prepareBase(base);
        db::openGroupsStore(base)->append(QStringLiteral("Сервер"));
        db::openUsersStore(base)->append(user(7000001, "Серверный", 1));
        db::openUsersStore(base)->append(user(7000002, "Второй", std::nullopt));

        {
            // This answerer is there to catch any message during the start and ends with the
            // block, so the one made later counts from zero.
            test::MessageBoxAnswerer none;
            f.open();
            QVERIFY2(none.texts.isEmpty(), qPrintable(none.texts.join(u'\n')));
        }
        QCOMPARE(f.context.databaseConnInfo, base.connInfo);
        QCOMPARE(texts(f.views().treeModel()->lines()),
                 (QStringList{"Сервер", "[ ] Серверный  (7000001)", "Без группы", "[ ] Второй  (7000002)"}));
        f.showPage("TabSheet4");
        DirectoryGrid *grid = f.page().m_usersGrid;
        QCOMPARE(f.page().usersModel()->storage(), DirectoryTableModel::Storage::Server);
        QCOMPARE(grid->model()->rowCount(), 2);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(1, DirectoryTableModel::UserName));
        typeText(grid, QStringLiteral("Петров"));
        f.showPage("TabSheet1");
        QCOMPARE(db::openUsersStore(base)->all().at(1).name, QStringLiteral("Петров"));
        QCOMPARE(f.users().size(), 5); // the files are left alone

        f.showPage("TabSheet4");
        {
            // The order matters: the page was shown first, so the grid still holds the old fee of
            // 10 when another connection sets it to 3. Only then does writing the row meet a
            // change it has not seen.
            db::pg::Connection other(base.connInfo);
            other.exec("UPDATE telvoro.\"Users\" SET \"Abonplata\" = 3 WHERE \"NumberTel\" = 7000001");
        }
        test::MessageBoxAnswerer answerer;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, DirectoryTableModel::UserName));
        typeText(grid, QStringLiteral("Моё"));
        QTest::keyClick(grid, Qt::Key_Return);
        grid->setCurrentIndex(grid->model()->index(1, DirectoryTableModel::UserName)); // leaving the row saves it
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.at(0).startsWith(QStringLiteral("Запись изменена или удалена другим пользователем")),
                 qPrintable(answerer.texts.at(0)));
        QCOMPARE(grid->model()->index(0, DirectoryTableModel::UserName).data().toString(), QStringLiteral("Серверный"));
        // The fee proves that the row was read again from the server. Merely undoing the typed
        // name would have left the old 10 here.
        QCOMPARE(grid->model()->index(0, DirectoryTableModel::UserFee).data().toDouble(), 3.0);
        QCOMPARE(db::openUsersStore(base)->all().at(0).name, QStringLiteral("Серверный"));

        // Back to the files: the grids follow.
        {
            RegistryKey key(f.store);
            QVERIFY(key.openKey(kSettingsKey, true));
            key.writeString(QStringLiteral("DBConn"), QString());
        }
        // The changed setting is taken up when the window is activated, so the handler is called
        // directly. Five rows instead of the server's two show that the grid has reloaded from the
        // files.
        f.form->onActivated();
        QCOMPARE(f.page().usersModel()->storage(), DirectoryTableModel::Storage::Files);
        QCOMPARE(f.page().m_usersGrid->model()->rowCount(), 5);
    }

    void layout()
    {
        Fixture f;
        f.fill();
        MainWindow &w = f.open();
        SubscriberSelector &v = f.views();
        const QRect tree = f.tree()->geometry();
        QCOMPARE(tree.topLeft(), QPoint(8, 56));
        QCOMPARE(tree.width(), 217);
        QVERIFY(tree.height() >= 149);
        // bottom() is the last row of pixels inside the tree, so adding 4 leaves 3 free. A tree
        // 149 high at 56 ends at 204; the buttons start at 208, with 205 to 207 empty.
        const int buttonsTop = tree.bottom() + 4;
        const QList<QPair<QToolButton *, QPoint>> buttons = {
            {named<QToolButton>(w, "SpeedButton3"), {8, buttonsTop}},
            {named<QToolButton>(w, "SpeedButton4"), {26, buttonsTop}},
            {named<QToolButton>(w, "SpeedButton16"), {56, buttonsTop}},
            {named<QToolButton>(w, "SpeedButton15"), {74, buttonsTop}},
            {named<QToolButton>(w, "SpeedButton14"), {208, buttonsTop}},
        };
        for (const auto &[button, place] : buttons) {
            QCOMPARE(button->geometry(), QRect(place, QSize(17, 17)));
            QVERIFY(button->text().isEmpty() && !button->icon().isNull());
            QVERIFY(!button->geometry().intersects(f.tree()->geometry()));
        }
        QCOMPARE(f.tree()->palette().color(QPalette::Base), QColor(192, 220, 192));
        // The selection keeps its colour when the tree loses the focus, because both colour groups
        // have the same highlight.
        QCOMPARE(f.tree()->palette().color(QPalette::Inactive, QPalette::Highlight),
                 f.tree()->palette().color(QPalette::Active, QPalette::Highlight));

        f.showPage("TabSheet4");
        SubscribersPage &p = f.page();
        QCOMPARE(p.m_usersGrid->geometry(), QRect(0, 0, 417, 445));
        QCOMPARE(p.m_groupsGrid->geometry(), QRect(432, 0, 305, 185));
        QCOMPARE(p.m_usersNavigator->geometry(), QRect(2, 450, 240, 25));
        QCOMPARE(p.m_groupsNavigator->geometry(), QRect(432, 192, 240, 25));
        QCOMPARE(p.m_hint->geometry(), QRect(432, 224, 305, 41));
        QCOMPARE(p.m_hint->document()->blockCount(), 3);
        QCOMPARE(p.m_hint->document()->firstBlock().text(),
                 QStringLiteral("С помощью мышки перетаскивайте абонента на нужную "));
        QStringList captions;
        for (int c = 0; c < p.m_usersGrid->model()->columnCount(); ++c) {
            if (!p.m_usersGrid->isColumnHidden(c))
                captions << p.m_usersGrid->model()->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(captions, QStringList({"Абонент", "Номер телефона", "Группа", "Абонплата"}));
        QCOMPARE(p.m_usersGrid->columnWidth(DirectoryTableModel::UserName), 150);
        QCOMPARE(p.m_groupsGrid->columnWidth(DirectoryTableModel::GroupName), 200);
        // Every line of the memo fits its width, every column title its column.
        const QFontMetrics memoFont(p.m_hint->font());
        // The text is trimmed because a line may end in a space, as the first one does, and that
        // space need not fit.
        for (QTextBlock b = p.m_hint->document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY2(memoFont.horizontalAdvance(b.text().trimmed()) <= p.m_hint->viewport()->width(),
                     qPrintable(b.text()));
        for (DirectoryGrid *grid : {p.m_usersGrid, p.m_groupsGrid}) {
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                // Hidden columns are left out since Qt reports their width as 0, which no title
                // could fit.
                if (!grid->isColumnHidden(c))
                    QVERIFY(grid->horizontalHeader()->sectionSizeHint(c) <= grid->columnWidth(c));
            }
        }
        QVERIFY(p.m_usersGrid->columnWidth(DirectoryTableModel::UserNumber) >= 100);

        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        // These steps only prepare and save pictures and run after the checks. Ticking the first
        // member of "Склад" leaves that group partly checked, so the picture shows all the states
        // of a box; the 240 pixel cut-outs are doubled to make them easier to see.
        if (!shots.isEmpty()) {
            f.showPage("TabSheet1");
            named<QToolButton>(w, "SpeedButton16")->click();
            v.treeModel()->setData(f.tree()->model()->index(0, 0, f.tree()->model()->index(0, 0)), Qt::Checked,
                                   Qt::CheckStateRole);
            f.tree()->setCurrentIndex(f.tree()->model()->index(1, 0));
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-page.png")));
            QWidget *reportSheet = named<QWidget>(w, "TabSheet1");
            QVERIFY(reportSheet->grab(QRect(0, 0, 240, 240)).scaled(480, 480).save(shots + "/subscriber-tree.png"));
            named<QToolButton>(w, "SpeedButton14")->click();
            QVERIFY(reportSheet->grab(QRect(0, 0, 240, 240)).scaled(480, 480).save(shots + "/subscriber-list.png"));
            f.showPage("TabSheet4");
            p.m_usersGrid->goToRow(1);
            QVERIFY(w.grab().save(shots + QStringLiteral("/subscribers-page.png")));
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include below belongs to it:
// the Q_OBJECT class is declared in a .cpp file, so its meta-object code has to be compiled in
// here.
QTEST_MAIN(TestSubscriberViews)
#include "gui_subscribers.moc"
