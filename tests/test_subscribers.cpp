/*
 * Qt Test cases for the subscriber directory, from label text up to the command line. The early
 * cases pass hand-made subscribers and groups to buildSubscriberViews and give its roots to the
 * tree model; the later ones write real tables in a temporary folder, run the reader, grid model,
 * commands or command line on them, and read the result back through newly opened stores. Cases
 * share no fixture, so one can run without the others. Within a case order matters: signal counts,
 * row numbers and table contents carry over from step to step.
 */
#include "clisupport.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "db/tables.h"
#include "modelcheck.h"
#include "subscribers/directory.h"
#include "subscribers/gridmodels.h"
#include "subscribers/subscribermodels.h"
#include "subscribers/subscriberviews.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::subscribers;

namespace {

// A missing group and group 0 are different inputs here: the first is an empty GroupID, the second
// a stored zero. The tree test feeds both and expects both under the no-group node.
Subscriber user(std::optional<qint64> number, const QString &name = {}, std::optional<qint64> group = {},
                qint64 rowId = 0)
{
    Subscriber s;
    s.rowId = rowId;
    s.numberTel = number;
    s.name = name;
    s.groupId = group;
    return s;
}

// An empty name alone does not make a group faulty. The faulty-row test sets nameIsNull itself to
// get that case.
SubscriberGroup group(qint64 ind, const QString &name)
{
    return {ind, name, false};
}

// "root: member, member" per root, for compact comparisons.
QStringList shape(const SubscriberViewsContent &content)
{
    // A root without members still gives an entry, ending in the colon and a space, such as "А: ".
    // Expected lists must keep that trailing space.
    QStringList out;
    for (const GroupNode &root : content.roots) {
        QStringList members;
        for (const SubscriberNode &m : root.members)
            members << m.label;
        out << root.text + QStringLiteral(": ") + members.join(QStringLiteral(", "));
    }
    return out;
}

// A data folder with its tables, in a temporary directory that is deleted when the object goes.
// Tests declare it first, so that stores and models made later are destroyed before the folder is.
struct Tables
{
    QTemporaryDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    QString data = dir.filePath(QStringLiteral("Data"));
    Tables() { db::prepareDataFolder(data); }
    QString users() const { return db::tablePath(data, db::Table::Users); }
    void exec(db::Table table, const char *sql) const
    {
        // Raw SQL on a connection of its own, for states that the tests do not reach through the
        // stores, such as emptying Groups or adding a trigger that blocks updates.
        db::Database database(db::tablePath(data, table), db::Database::Mode::ReadWrite);
        database.exec(sql);
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot named with _data
// first, to fill the rows for its partner. A failed QVERIFY or QCOMPARE returns from the slot at
// once, so the steps after it do not run.
class TestSubscribers : public QObject
{
    Q_OBJECT

private slots:
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("label");
        // Without a name the label is the bare number. With one, two spaces stand before the
        // bracket, and the exact spacing counts because other tests find subscribers by this text.
        QTest::newRow("unnamed") << QString() << qint64(1234567) << "1234567";
        QTest::newRow("named") << "Иванов" << qint64(1234567) << "Иванов  (1234567)";
        QTest::newRow("zero") << "Склад" << qint64(0) << "Склад  (0)";
        QTest::newRow("nine digits") << "Петров" << qint64(501234567) << "Петров  (501234567)";
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(qint64, number);
        QFETCH(QString, label);
        QCOMPARE(SubscriberLabel(user(number, name)), std::optional<QString>(label));
        // Repeated for named and unnamed rows: a name does not make up for a missing number, there
        // is no label at all.
        QCOMPARE(SubscriberLabel(user(std::nullopt, name)), std::nullopt);
    }

    void treeFollowsTableOrderWithNoGroupLast()
    {
        // Deliberately out of order by number and by name, so a build that sorted the groups
        // either way would fail.
        const QList<SubscriberGroup> groups = {group(2, "Склад"), group(1, "Бухгалтерия"), group(250, "Филиал")};
        // Three different ways to end up without a group: 333 has no GroupID, 444 has 0 and 555
        // points to a group that is not in the list. They keep their table order among themselves.
        const QList<Subscriber> users = {
            user(111, "Яковлев", 1), user(222, "Антонов", 2), user(333, {}, std::nullopt),
            user(444, "Борисов", 0), user(555, "Голубев", 7), // group 7 does not exist (deleted)
            user(666, "Дёмин", 250), user(777, "Антонов", 2),
        };
        const SubscriberViewsContent c = buildSubscriberViews(groups, users);
        QVERIFY(!c.error);
        QCOMPARE(shape(c), QStringList({
                               "Склад: Антонов  (222), Антонов  (777)",
                               "Бухгалтерия: Яковлев  (111)",
                               "Филиал: Дёмин  (666)",
                               "Без группы: 333, Борисов  (444), Голубев  (555)",
                           }));
        // groupNodes leads from a group's number to the position of its root: 250 is the third
        // group, so 2. Key 0 gives the no-group node, which comes after the three groups, so 3.
        QCOMPARE(c.groupNodes.value(250), 2);
        QCOMPARE(c.groupNodes.value(0), 3);
        QVERIFY(!c.roots.last().ind);
        QVERIFY(c.checkListReplaced);
        // The check-list takes all seven subscribers, including those without a group.
        QCOMPARE(c.checkList.size(), users.size());
    }

    void emptyTables()
    {
        SubscriberViewsContent c = buildSubscriberViews({}, {user(5), user(6, "Б")});
        // The no-group node is there even when there are no groups, and below it is there even
        // when there are no subscribers.
        QCOMPARE(shape(c), QStringList({"Без группы: 5, Б  (6)"}));

        c = buildSubscriberViews({group(1, "А"), group(2, "Б")}, {});
        QCOMPARE(shape(c), QStringList({"А: ", "Б: ", "Без группы: "}));
        // An empty check-list that was replaced is a valid result. The flag tells it from a build
        // that stopped before reaching the check-list.
        QVERIFY(c.checkListReplaced);
        QVERIFY(c.checkList.isEmpty());
        QVERIFY(!c.error);
    }

    void faultyRowsStopTheBuild()
    {
        // A subscriber without a number: the ones before it stay.
        SubscriberViewsContent c =
            buildSubscriberViews({group(1, "А")}, {user(1, "Первый", 1), user(std::nullopt, "Пустой"), user(3)});
        // Subscriber 3 is sound but comes after the faulty row, so it is in neither the tree nor
        // the check-list. The no-group node was already in place and stays, empty.
        QCOMPARE(shape(c), QStringList({"А: Первый  (1)", "Без группы: "}));
        QCOMPARE(c.checkList, QStringList({"Первый  (1)"}));
        QVERIFY(c.checkListReplaced);
        // The message has to let the user find the row: it carries the subscriber's name and the
        // table's file.
        QVERIFY(c.error && c.error->contains(QStringLiteral("Пустой")) &&
                c.error->contains(QStringLiteral("Users.db")));

        // A group without a name: the groups before it stay, nothing else is
        // built and the check-list is left as it was.
        SubscriberGroup unnamed = group(2, {});
        unnamed.nameIsNull = true;
        c = buildSubscriberViews({group(1, "А"), unnamed, group(3, "В")}, {user(1)});
        // Stopping among the groups leaves out even the no-group node, so subscriber 1 has nowhere
        // to go and does not appear.
        QCOMPARE(shape(c), QStringList({"А: "}));
        QVERIFY(!c.checkListReplaced);
        QVERIFY(c.error && c.error->contains(QStringLiteral("№ 2")));
    }

    void checkListOrderIgnoresCase()
    {
        // The default locale is shared by the whole process. It goes back to C before the
        // comparison, because a failing QCOMPARE would leave the slot and pass the Russian locale
        // on to later tests.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Ukraine));
        QStringList labels = {"ИВАНОВ  (3)", "Петров  (1)", "Андреев  (2)", "иванов  (3)", "1234567", "яшин  (9)"};
        sortForCheckList(labels);
        QLocale::setDefault(QLocale::c());
        // Equal but for case: both stay, in their table order.
        QCOMPARE(labels,
                 QStringList({"1234567", "Андреев  (2)", "ИВАНОВ  (3)", "иванов  (3)", "Петров  (1)", "яшин  (9)"}));
    }

    void treeModelBoxesAndLines()
    {
        SubscriberTreeModel model;
        // Kept in a variable so that it lives to the end of the test. Declared after the model, it
        // is destroyed before it.
        const auto checks = test::checkModel(&model);
        model.setContent(buildSubscriberViews({group(1, "А")}, {user(1, "X", 1), user(2)}).roots);
        // Group "А" and the no-group node that holds subscriber 2.
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex root = model.index(0, 0);
        const QModelIndex member = model.index(0, 0, root);
        // A group with members has a box for them; it stays out of lines().
        QVERIFY(model.flags(root) & Qt::ItemIsUserCheckable);
        QCOMPARE(model.data(root, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(model.data(member, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(model.parent(member), root);

        QVERIFY(model.setData(member, Qt::Checked, Qt::CheckStateRole));
        // lines() goes through the tree from the top, each group followed by its members. The
        // values are text, has a box, is ticked. "X  (1)" is the only member of "А" and is ticked,
        // yet the line for "А" still reports no box and no tick.
        QCOMPARE(model.lines(),
                 QList<SubscriberLine>(
                     {{"А", false, false}, {"X  (1)", true, true}, {"Без группы", false, false}, {"2", true, false}}));
        model.setAllChecked(true);
        QCOMPARE(model.lines().at(0), SubscriberLine({"А", false, false}));
        QCOMPARE(model.lines().at(3), SubscriberLine({"2", true, true}));
        model.setAllChecked(false);
        for (const SubscriberLine &line : model.lines())
            QVERIFY(!line.checked);
    }

    // A group's box: ticking it sets every member, and it shows all, none or
    // some; it is never a line with a box of its own.
    void groupBoxTicksItsMembers_data()
    {
        QTest::addColumn<QStringList>("ticked");   // members ticked first
        QTest::addColumn<int>("root");             // the group node given the value
        QTest::addColumn<int>("value");            // the CheckStateRole value set on it
        QTest::addColumn<bool>("accepted");        // what setData returns
        QTest::addColumn<QStringList>("expected"); // the ticked members after it
        QTest::addColumn<QList<int>>("states");    // each root's box after it; -1: no box

        // Qt's check states are 0, 1 and 2, so -1 cannot be mistaken for one of them.
        const int none = -1;
        const int off = Qt::Unchecked;
        const int some = Qt::PartiallyChecked;
        const int on = Qt::Checked;
        // The states are in root order: "А" with X and Y, "Б" with Z, "В" without members, then
        // the no-group node with W. "В" is therefore none in every row.
        QTest::newRow("tick an unticked group")
            << QStringList() << 0 << on << true << QStringList({"X  (1)", "Y  (2)"}) << QList<int>{on, off, none, off};
        QTest::newRow("tick a half-ticked group")
            << QStringList({"Y  (2)"}) << 0 << on << true << QStringList({"X  (1)", "Y  (2)"})
            << QList<int>{on, off, none, off};
        // Only X belongs to root 0, so only X is cleared. W is the sole member of the no-group
        // node, and one tick is enough to show that box as fully ticked.
        QTest::newRow("untick a half-ticked group") << QStringList({"X  (1)", "W  (4)"}) << 0 << off << true
                                                    << QStringList({"W  (4)"}) << QList<int>{off, off, none, on};
        QTest::newRow("untick one group, the other keeps its ticks")
            << QStringList({"X  (1)", "Y  (2)", "Z  (3)"}) << 0 << off << true << QStringList({"Z  (3)"})
            << QList<int>{off, on, none, off};
        // The no-group node takes a tick like a real group, although no row of the table stands
        // behind it.
        QTest::newRow("tick the no-group node")
            << QStringList() << 3 << on << true << QStringList({"W  (4)"}) << QList<int>{off, off, none, on};
        // The partial state follows from the members, and setting it would not say which of them
        // to tick. The call returns false and X alone stays ticked.
        QTest::newRow("half-ticked is shown, never set") << QStringList({"X  (1)"}) << 0 << some << false
                                                         << QStringList({"X  (1)"}) << QList<int>{some, off, none, off};
        // With no members there is nothing to tick, so the call is refused, and the tick on Z in
        // another group is left alone.
        QTest::newRow("an empty group has no box")
            << QStringList({"Z  (3)"}) << 2 << on << false << QStringList({"Z  (3)"}) << QList<int>{off, on, none, off};
    }

    void groupBoxTicksItsMembers()
    {
        QFETCH(QStringList, ticked);
        QFETCH(int, root);
        QFETCH(int, value);
        QFETCH(bool, accepted);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, states);

        SubscriberTreeModel model;
        const auto checks = test::checkModel(&model);
        model.setContent(buildSubscriberViews({group(1, "А"), group(2, "Б"), group(3, "В")},
                                              {user(1, "X", 1), user(2, "Y", 1), user(3, "Z", 2), user(4, "W")})
                             .roots);
        QCOMPARE(model.rowCount(), 4);
        // The starting ticks are set on the members, so that the only value given to a group's box
        // is the one under test.
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex parent = model.index(r, 0);
            for (int m = 0; m < model.rowCount(parent); ++m) {
                const QModelIndex member = model.index(m, 0, parent);
                if (ticked.contains(member.data().toString()))
                    QVERIFY(model.setData(member, Qt::Checked, Qt::CheckStateRole));
            }
        }

        // accepted is compared with the return value, then the ticks are read back separately. A
        // call that returned false but still changed members would be caught below.
        QCOMPARE(model.setData(model.index(root, 0), value, Qt::CheckStateRole), accepted);

        QStringList after;
        for (const SubscriberLine &line : model.lines()) {
            if (line.checked)
                after << line.text;
            // Group nodes stay without a box for the report.
            QCOMPARE(line.hasBox,
                     line.text != "А" && line.text != "Б" && line.text != "В" && line.text != noGroupNodeText());
        }
        QCOMPARE(after, expected);
        const int none = -1;
        QList<int> shown;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex index = model.index(r, 0);
            // Validity has to be tested before toInt(): an invalid QVariant converts to 0, which
            // is also Qt::Unchecked, and a missing box would pass for an empty one.
            const QVariant state = index.data(Qt::CheckStateRole);
            shown << (state.isValid() ? state.toInt() : none);
            // The flag and the data have to agree: a box that is drawn can be clicked, and a node
            // without one does not claim to be checkable.
            QCOMPARE(bool(model.flags(index) & Qt::ItemIsUserCheckable), state.isValid());
        }
        QCOMPARE(shown, states);
    }

    // A view repaints a group's box when a member's tick changes it, and the
    // members' boxes when the group's sets them.
    void groupBoxChangesAreSignalled()
    {
        SubscriberTreeModel model;
        model.setContent(buildSubscriberViews({group(1, "А")}, {user(1, "X", 1), user(2, "Y", 1)}).roots);
        const QModelIndex root = model.index(0, 0);
        // Created after setContent, so it records only what the ticks cause.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Says whether some recorded dataChanged range takes in the index. A range lies under one
        // parent, so parents are compared first, then rows. The model is thus free to send one
        // wide range or several narrow ones.
        auto covered = [&](const QModelIndex &index) {
            for (const QList<QVariant> &args : std::as_const(changed)) {
                const QModelIndex from = args.at(0).toModelIndex();
                const QModelIndex to = args.at(1).toModelIndex();
                if (from.parent() == index.parent() && from.row() <= index.row() && index.row() <= to.row())
                    return true;
            }
            return false;
        };
        // One tick out of two turns the group's box from unticked to partial, so the root needs a
        // repaint although only a member was set.
        QVERIFY(model.setData(model.index(1, 0, root), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(covered(root));
        // Without clearing, the signal from the step before would satisfy the next check on the
        // root.
        changed.clear();
        QVERIFY(model.setData(root, Qt::Checked, Qt::CheckStateRole));
        // Three boxes in two levels of the tree: a range cannot span both parents, so the members
        // and the root need separate signals.
        QVERIFY(covered(model.index(0, 0, root)) && covered(model.index(1, 0, root)) && covered(root));
        changed.clear();
        model.setAllChecked(false);
        QVERIFY(covered(root));
        QCOMPARE(root.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    void listModelSortsAndTicks()
    {
        SubscriberListModel model;
        const auto checks = test::checkModel(&model);
        model.setLabels({"в", "Б", "а", "б"});
        QCOMPARE(model.rowCount(), 4);
        // setLabels has sorted the labels to а, Б, б, в, so row 1 is "Б". It was given before "б"
        // and equal labels keep their order.
        QVERIFY(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model.lines(), QList<SubscriberLine>(
                                    {{"а", true, false}, {"Б", true, true}, {"б", true, false}, {"в", true, false}}));
        // New labels replace the old list rather than adding to it.
        model.setLabels({"а"});
        QCOMPARE(model.lines(), QList<SubscriberLine>({{"а", true, false}}));
    }

    // The check-list's ticks in the tree's order, each subscriber under its
    // group; one the tree does not hold comes first, under none.
    void checkListTicksInTreeOrder()
    {
        // Tree and list disagree on purpose: "а" is ticked only in the tree and "в" only in the
        // list. The result takes the list's ticks and the tree's order and group lines.
        const QList<SubscriberLine> tree{
            {"Склад", false, false}, {"а", true, true}, {"б", true, true}, {"Офис", false, false}, {"в", true, false}};
        const QList<SubscriberLine> list{{"а", true, false}, {"б", true, true}, {"в", true, true}, {"г", true, true}};
        QCOMPARE(treeOrderLines(tree, list), QList<SubscriberLine>({{"г", true, true},
                                                                    {"Склад", false, false},
                                                                    {"а", true, false},
                                                                    {"б", true, true},
                                                                    {"Офис", false, false},
                                                                    {"в", true, true}}));
    }

    void readingTheTables()
    {
        Tables t;
        db::openGroupsStore(t.data)->append(QStringLiteral("Склад"));
        db::openUsersStore(t.data)->append(user(1234567, "Иванов", 1));
        db::openUsersStore(t.data)->append(user(7654321, {}, 1));
        t.exec(db::Table::Groups, "DELETE FROM Groups"); // the group is deleted, the members keep GroupID 1
        // The new group must not get number 1 again. If it did, both old members would appear
        // under "Новая" instead of under the no-group node.
        db::openGroupsStore(t.data)->append(QStringLiteral("Новая"));
        const SubscriberViewsContent c = readSubscriberViews(t.data);
        QVERIFY(!c.error);
        QCOMPARE(shape(c), QStringList({"Новая: ", "Без группы: Иванов  (1234567), 7654321"}));

        // A bare folder that was not prepared, so it has no tables. Reading stops at the groups:
        // the error names Groups.db, and there are no roots and no new check-list.
        QTemporaryDir empty;
        const SubscriberViewsContent missing = readSubscriberViews(empty.path());
        QVERIFY(missing.error && missing.error->contains(QStringLiteral("Groups.db")));
        QVERIFY(missing.roots.isEmpty() && !missing.checkListReplaced);
    }

    void fieldTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<qint64>("number");
        QTest::newRow("digits") << "501234567" << true << qint64(501234567);
        // Read as decimal, so the zero is dropped and 0501234567 and 501234567 are the same
        // number.
        QTest::newRow("leading zero") << "0501234567" << true << qint64(501234567);
        QTest::newRow("spaces") << " 42 " << true << qint64(42);
        QTest::newRow("negative") << "-3" << true << qint64(-3);
        // The upper limit of a 32-bit signed integer. One more, in the next row, is refused and
        // does not wrap round to a negative number.
        QTest::newRow("largest") << "2147483647" << true << qint64(2147483647);
        QTest::newRow("too large") << "2147483648" << false << qint64(0);
        QTest::newRow("letters") << "12ab" << false << qint64(0);
        QTest::newRow("decimal") << "1.5" << false << qint64(0);
        QTest::newRow("sign alone") << "-" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
    }
    void fieldTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(qint64, number);
        const std::optional<qint32> parsed = parseIntegerField(text);
        QCOMPARE(parsed.has_value(), whole);
        // The number column means something only for accepted texts. In the refused rows it is a
        // filler, and reading an empty optional would be undefined.
        if (whole)
            QCOMPARE(qint64(*parsed), number);
    }

    void amounts()
    {
        QCOMPARE(parseAmountField(QStringLiteral("12.5")), 12.5);
        // Both the point and the comma work as the decimal sign, whatever the locale.
        QCOMPARE(parseAmountField(QStringLiteral("12,5")), 12.5);
        QCOMPARE(parseAmountField(QStringLiteral(" 40 ")), 40.0);
        QCOMPARE(parseAmountField(QStringLiteral("abc")), std::nullopt);
        // Qt's own number conversion accepts "inf" as infinity, so it takes a check of its own to
        // keep it out of the amounts.
        QCOMPARE(parseAmountField(QStringLiteral("inf")), std::nullopt);
        QCOMPARE(parseAmountField(QString()), std::nullopt);
    }

    // The grid model of Users.db: checks what is typed, writes the row it
    // was given even when another row holds the same values, reads new rows
    // back, and shows the table's values when a write is refused.
    void usersGridModel()
    {
        Tables t;
        const auto users = db::openUsersStore(t.data);
        // Two rows alike in every value. Only a write aimed at the row itself can change the
        // second and leave the first.
        users->append(user(111, "Двойник", 0));
        users->append(user(111, "Двойник", 0));

        DirectoryTableModel model(DirectoryTableModel::Kind::Users);
        const auto checks = test::checkModel(&model);
        QVERIFY(model.open(t.data));
        // The count runs through the whole test: 2 after the two bad entries, still 2 after all
        // the good writes, and 3 after the trigger stops an update.
        QSignalSpy refused(&model, &DirectoryTableModel::writeRefused);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.headerData(DirectoryTableModel::UserName, Qt::Horizontal).toString(), "Абонент");
        QCOMPARE(model.headerData(DirectoryTableModel::UserNumber, Qt::Horizontal).toString(), "Номер телефона");
        QCOMPARE(model.headerData(DirectoryTableModel::UserGroup, Qt::Horizontal).toString(), "Группа");
        QCOMPARE(model.headerData(DirectoryTableModel::UserFee, Qt::Horizontal).toString(), "Абонплата");

        // Not a number: refused with a message, nothing pending, nothing written.
        QVERIFY(!model.setData(model.index(1, DirectoryTableModel::UserNumber), "12ab"));
        QVERIFY(!model.setData(model.index(1, DirectoryTableModel::UserFee), "много"));
        QCOMPARE(refused.size(), 2);
        QVERIFY(refused.at(0).at(0).toString().contains(QStringLiteral("12ab")));
        QVERIFY(!model.isDirty());

        // setData only holds the change as pending; submit() writes it. Both cells belong to one
        // row and go out with one submit.
        QVERIFY(model.setData(model.index(1, DirectoryTableModel::UserName), "Второй"));
        QVERIFY(model.setData(model.index(1, DirectoryTableModel::UserFee), "25,5"));
        QVERIFY(model.submit());
        // Read through a new store and not from the model, to prove that the values reached the
        // table.
        QList<Subscriber> stored = db::openUsersStore(t.data)->all();
        QCOMPARE(stored.at(0).name, QStringLiteral("Двойник"));
        QCOMPARE(stored.at(1).name, QStringLiteral("Второй"));
        QCOMPARE(stored.at(1).abonplata, 25.5);

        // A new row: left untouched it is dropped; filled in it is written
        // and can be edited again at once.
        int row = model.appendRow();
        QCOMPARE(row, 2);
        QVERIFY(model.isNewRow(row));
        QVERIFY(model.submit());
        QCOMPARE(model.rowCount(), 2);
        // The untouched row was dropped, so the new one takes index 2 again and row still points
        // to it after the submit.
        row = model.appendRow();
        QVERIFY(model.setData(model.index(row, DirectoryTableModel::UserNumber), "0507654321"));
        QVERIFY(model.submit());
        QVERIFY(!model.isNewRow(row));
        QCOMPARE(model.index(row, DirectoryTableModel::UserNumber).data().toLongLong(), 507654321);
        // This second edit works only if the model has learnt which table row its insert became.
        QVERIFY(model.setData(model.index(row, DirectoryTableModel::UserName), "Новый"));
        QVERIFY(model.submit());
        stored = db::openUsersStore(t.data)->all();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored.at(2).name, QStringLiteral("Новый"));
        QCOMPARE(stored.at(2).numberTel, 507654321);
        // A row added in the grid has no GroupID until one is assigned. setSubscriber differs:
        // without a group name it stores 0, as the commands test shows.
        QCOMPARE(stored.at(2).groupId, std::nullopt);
        QCOMPARE(refused.size(), 2);

        // Group assignment is written at once.
        QVERIFY(model.assignGroup(0, 4));
        QCOMPARE(db::openUsersStore(t.data)->all().at(0).groupId, 4);
        QCOMPARE(model.index(0, DirectoryTableModel::UserGroup).data().toLongLong(), 4);

        // The table refuses: the message comes, the model shows the table.
        t.exec(db::Table::Users, "CREATE TRIGGER NoChanges BEFORE UPDATE ON Users BEGIN SELECT RAISE(ABORT, "
                                 "'changes are locked'); END;");
        // The edit itself is accepted because it is only pending. The trigger takes effect at
        // submit(), which is where the refusal is reported.
        QVERIFY(model.setData(model.index(0, DirectoryTableModel::UserName), "Запрещено"));
        QVERIFY(!model.submit());
        QCOMPARE(refused.size(), 3);
        QVERIFY(refused.last().at(0).toString().contains(QStringLiteral("changes are locked")));
        // The pending text is gone and the stored name is back, so the refused edit is not left to
        // be tried again by a later submit.
        QCOMPARE(model.index(0, DirectoryTableModel::UserName).data().toString(), QStringLiteral("Двойник"));
        QVERIFY(!model.isDirty());

        // A refused assignment is silent and shows the table too.
        QVERIFY(!model.assignGroup(0, 9));
        QCOMPARE(refused.size(), 3);
        // Still the 4 assigned earlier: the model does not keep the refused 9.
        QCOMPARE(model.index(0, DirectoryTableModel::UserGroup).data().toLongLong(), 4);
        QCOMPARE(db::openUsersStore(t.data)->all().at(0).groupId, 4);
    }

    void groupsGridModel()
    {
        Tables t;
        db::openGroupsStore(t.data)->append(QStringLiteral("Склад"));
        DirectoryTableModel model(DirectoryTableModel::Kind::Groups);
        const auto checks = test::checkModel(&model);
        QVERIFY(model.open(t.data));
        QCOMPARE(model.headerData(DirectoryTableModel::GroupName, Qt::Horizontal).toString(), "Группа");
        QCOMPARE(model.headerData(DirectoryTableModel::GroupInd, Qt::Horizontal).toString(), "№");
        // The number comes from the table when the row is written, so its column cannot be edited.
        QVERIFY(!(model.flags(model.index(0, DirectoryTableModel::GroupInd)) & Qt::ItemIsEditable));
        QCOMPARE(model.groupInd(0), 1);

        const int row = model.appendRow();
        QVERIFY(model.setData(model.index(row, DirectoryTableModel::GroupName), "Офис"));
        QVERIFY(model.submit());
        QCOMPARE(model.groupInd(row), 2); // the number the table gave it
        // Deleting goes to the table at once; there is no submit() before the store is read.
        QVERIFY(model.deleteRow(0));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(db::openGroupsStore(t.data)->all().size(), 1);

        QTemporaryDir empty;
        // The same model, already open on a good folder, reports failure for a folder without
        // tables and gives the reason through lastError().
        QVERIFY(!model.open(empty.path()));
        QVERIFY(model.lastError().contains(QStringLiteral("Groups.db")));
    }

    void directoryCommands()
    {
        Tables t;
        QCOMPARE(addGroup(t.data, QStringLiteral("Склад")), 1);
        QVERIFY_THROWS_EXCEPTION(DirectoryError, addGroup(t.data, QString()));
        // 51 characters are too many for a group's name. The command line test has a subscriber's
        // name refused at the same length.
        QVERIFY_THROWS_EXCEPTION(DirectoryError, addGroup(t.data, QString(51, u'x')));

        SubscriberChange change;
        change.name = QStringLiteral("Иванов");
        change.fee = 50;
        change.groupName = QStringLiteral("Склад");
        SubscriberSetResult r = setSubscriber(t.data, 1234567, change);
        QVERIFY(r.added);
        // An empty change still adds the subscriber, with nothing but the number set by the
        // caller.
        setSubscriber(t.data, 7654321, {});
        // Added through the store, because setSubscriber would update the existing row with this
        // number and not make a second one.
        db::openUsersStore(t.data)->append(user(1234567, "Копия", 0));

        // Both rows of the number are updated; fields not named stay.
        SubscriberChange fee;
        fee.fee = 75.25;
        r = setSubscriber(t.data, 1234567, fee);
        QVERIFY(!r.added);
        // The count covers "Иванов" and "Копия", which share the number. The listing below shows
        // 75.25 for both, with their names unchanged.
        QCOMPARE(r.rows, 2);

        SubscriberChange unknown;
        unknown.groupName = QStringLiteral("Нет такой");
        QVERIFY_THROWS_EXCEPTION(DirectoryError, setSubscriber(t.data, 7654321, unknown));

        const QList<DirectoryEntry> entries = listSubscribers(t.data);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).subscriber.name, QStringLiteral("Иванов"));
        QCOMPARE(entries.at(0).subscriber.abonplata, 75.25);
        QCOMPARE(entries.at(0).groupName, QStringLiteral("Склад"));
        QCOMPARE(entries.at(1).subscriber.numberTel, 7654321);
        // Also shows that the refused change above left this row as it was. Group 0 is no real
        // group, so the entry has no group name.
        QCOMPARE(entries.at(1).subscriber.groupId, 0);
        QCOMPARE(entries.at(1).groupName, std::nullopt);
        QCOMPARE(entries.at(2).subscriber.name, QStringLiteral("Копия"));
        QCOMPARE(entries.at(2).subscriber.abonplata, 75.25);
    }

    void cli()
    {
        Tables t;
        test::CliFixture cli;
        // The commands work on the folder of this test, and each run finds what the earlier ones
        // wrote.
        cli.data = t.data;
        const auto run = [&](const QStringList &args) { return cli.run(args); };

        test::CliResult r = run({"groups", "add", "Склад"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("добавлена группа 1\tСклад\n"));
        // The number is echoed as it was parsed, without the leading zero, and later commands
        // reach the same subscriber by 501234567.
        QCOMPARE(run({"subscribers", "set", "0501234567", "--name", "Иванов", "--fee", "50,5", "--group", "Склад"}).out,
                 QStringLiteral("добавлен 501234567\n"));
        QCOMPARE(run({"subscribers", "set", "7654321"}).exitCode, 0);
        QCOMPARE(run({"subscribers", "set", "7654321", "--fee", "12.25"}).out,
                 QStringLiteral("изменен 7654321 (строк: 1)\n"));
        QCOMPARE(run({"subscribers", "set", "501234567", "--group", ""}).exitCode, 0);
        // Names the group again, so that the closing listing has "Склад" in this subscriber's row.
        QCOMPARE(run({"subscribers", "set", "501234567", "--group", "Склад"}).exitCode, 0);

        // Refused: nothing is written.
        r = run({"subscribers", "set", "7654321", "--group", "Нет такой"});
        // Exit code 1 is for a well-formed command that the directory refuses: an unknown group
        // here, a name that is too long further down. Code 2 is for arguments that cannot be used
        // as given, such as a bad number, a bad fee or a missing name.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QStringLiteral("Нет такой")));
        QCOMPARE(run({"subscribers", "set", "12ab"}).exitCode, 2);
        QCOMPARE(run({"subscribers", "set", "2147483648"}).exitCode, 2);
        QCOMPARE(run({"subscribers", "set", "5", "--fee", "дорого"}).exitCode, 2);
        QCOMPARE(run({"subscribers", "set", "5", "--name", QString(51, u'я')}).exitCode, 1);
        // --fee belongs to the set command, so it is an error on the plain listing and is not
        // ignored.
        QCOMPARE(run({"subscribers", "--fee", "5"}).exitCode, 2);
        QCOMPARE(run({"groups", "add"}).exitCode, 2);

        r = run({"subscribers"});
        QCOMPARE(r.exitCode, 0);
        // Tabs separate number, name, fee and group, and empty fields keep their tabs so the
        // columns stay in place. The fee typed as 50,5 is printed with a point. There is no row
        // for number 5, since both commands for it were refused.
        QCOMPARE(r.out, QStringLiteral("501234567\tИванов\t50.5\tСклад\n"
                                       "7654321\t\t12.25\t\n"));
        QCOMPARE(run({"groups"}).out, QStringLiteral("1\tСклад\n"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The models are exercised without views.
// The .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSubscribers)
#include "test_subscribers.moc"
