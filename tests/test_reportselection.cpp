/*
 * Data-driven checks of the step that turns a tree's subscriber lines, ticked or not, into a
 * report's selection. chooseSubscribers() takes the lines and the fee rows and gives back the
 * selection, with an entry per ticked subscriber, and labelKeys, with a position per line. Both
 * rest on the key that SubscriberKey() cuts from a label. The two lookups run in opposite
 * directions: a call's own number is sought inside the key, while the key is sought inside the
 * other party's number.
 */
#include "db/sqlite/tablefiles.h"
#include "reports/reporterror.h"
#include "reports/selection.h"

#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::reports;

// QTest::addColumn() needs a declared metatype; declaring FeeRow also makes QList<FeeRow> usable
// as a column of the fee table.
Q_DECLARE_METATYPE(telvoro::reports::FeeRow)

// How ticked subscribers become the report's selection, and how calls and
// numbers are matched to them.
class TestReportSelection final : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void matchesCalls_data();
    void matchesCalls();
    void earlierLineWins();
    void fees_data();
    void fees();
    void treeTakesTickedSubscribersOnly();
    void longLabelKeepsItsKey();
    void otherParty_data();
    void otherParty();
    void manySubscribers();
    void feesFromUsersFile();
};

// The two flags say whether the line is a subscriber and whether it is ticked; a group node has
// both off.
static SubscriberLine ticked(const QString &text)
{
    return {text, true, true};
}

static SubscriberLine unticked(const QString &text)
{
    return {text, true, false};
}

static SubscriberLine groupNode(const QString &text)
{
    return {text, false, false};
}

void TestReportSelection::keys_data()
{
    // The expected keys follow one cut: of eight characters or more the last eight are taken, the
    // last of these is dropped, and the first "(" left becomes "0". So "Петров  (12345)" gives "
    // (12345)", then " (12345", then " 012345" with its leading space. A shorter label is its own
    // key.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::newRow("named, seven digits") << u"Иванов  (1234567)"_qs << u"1234567"_qs;
    QTest::newRow("named, five digits") << u"Петров  (12345)"_qs << u" 012345"_qs;
    QTest::newRow("unnamed, seven digits") << u"1234567"_qs << u"1234567"_qs;
    QTest::newRow("unnamed, eight digits") << u"12345678"_qs << u"1234567"_qs;
    QTest::newRow("shorter than seven") << u"12345"_qs << u"12345"_qs;
    QTest::newRow("eight characters") << u"Ив  (12)"_qs << u"Ив  012"_qs;
    QTest::newRow("only the first parenthesis") << u"((12345)"_qs << u"0(12345"_qs;
    QTest::newRow("empty") << QString() << QString();
}

void TestReportSelection::keys()
{
    QFETCH(QString, label);
    QFETCH(QString, key);
    QCOMPARE(SubscriberKey(label), key);
}

void TestReportSelection::matchesCalls_data()
{
    // The key is 1234567 and has to contain the call's number, so 34567 matches and the longer
    // 12345678 does not. An empty text is contained in any key, so the empty number needs a row of
    // its own: it must match nobody.
    QTest::addColumn<QString>("abonNumber");
    QTest::addColumn<bool>("matches");
    QTest::newRow("whole number") << u"1234567"_qs << true;
    QTest::newRow("end of the number") << u"34567"_qs << true;
    QTest::newRow("longer number") << u"12345678"_qs << false;
    QTest::newRow("other number") << u"7654321"_qs << false;
    QTest::newRow("empty") << QString() << false;
}

void TestReportSelection::matchesCalls()
{
    QFETCH(QString, abonNumber);
    QFETCH(bool, matches);
    const SubscriberChoice choice = chooseSubscribers({ticked(u"Иванов  (1234567)"_qs)}, {});
    QCOMPARE(choice.selection.match(abonNumber), matches ? std::optional<qsizetype>(0) : std::nullopt);
}

void TestReportSelection::earlierLineWins()
{
    // Both keys hold "4567"; only the first ticked one gets its calls.
    const SubscriberChoice choice = chooseSubscribers(
        {unticked(u"Сидоров  (7654567)"_qs), ticked(u"Иванов  (1234567)"_qs), ticked(u"Петров  (9994567)"_qs)}, {});
    // The unticked line also ends in 4567 but makes no entry, so index 0 is the second line passed
    // in. The full number 9994567 is not in the first key and goes on to the second.
    QCOMPARE(choice.selection.entries().size(), 2);
    QCOMPARE(choice.selection.match(u"4567"_qs), std::optional<qsizetype>(0));
    QCOMPARE(choice.selection.entries().at(0).label, u"Иванов  (1234567)"_qs);
    QCOMPARE(choice.selection.match(u"9994567"_qs), std::optional<qsizetype>(1));
}

void TestReportSelection::fees_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QList<FeeRow>>("rows");
    // Units are ten-thousandths, so a fee of 50.0 is 500000. The fee comes from the first row that
    // has both a number and a fee and whose number occurs in the key: 34567 is in 1234567, 99 is
    // not. The nine digits of 501234567 fail because that label's key is just 1234567.
    QTest::addColumn<qint64>("feeUnits");
    const QString ivanov = u"Иванов  (1234567)"_qs;
    QTest::newRow("empty fee passed over")
        << ivanov << QList<FeeRow>{{1234567, std::nullopt}, {1234567, 50.0}} << qint64(500000);
    QTest::newRow("first row with a fee")
        << ivanov << QList<FeeRow>{{1234567, 20.0}, {1234567, 50.0}} << qint64(200000);
    QTest::newRow("nine digits do not fit the key")
        << u"Ковал  (501234567)"_qs << QList<FeeRow>{{501234567, 50.0}} << qint64(0);
    QTest::newRow("stored number inside the key") << ivanov << QList<FeeRow>{{99, 1.0}, {34567, 7.5}} << qint64(75000);
    QTest::newRow("row without a number passed over")
        << ivanov << QList<FeeRow>{{std::nullopt, 10.0}, {1234567, 30.0}} << qint64(300000);
    QTest::newRow("rounded to four decimals") << ivanov << QList<FeeRow>{{1234567, 12.34565}} << qint64(123457);
    QTest::newRow("no row") << ivanov << QList<FeeRow>{} << qint64(0);
    QTest::newRow("five digits with their zero")
        << u"Петров  (12345)"_qs << QList<FeeRow>{{12345, 40.0}} << qint64(400000);
}

void TestReportSelection::fees()
{
    QFETCH(QString, label);
    QFETCH(QList<FeeRow>, rows);
    QFETCH(qint64, feeUnits);
    const SubscriberChoice choice = chooseSubscribers({ticked(label)}, rows);
    QCOMPARE(choice.selection.entries().size(), 1);
    QCOMPARE(choice.selection.entries().at(0).fee.units(), feeUnits);
    // The search on its own has to agree with what chooseSubscribers() stored in the entry.
    QCOMPARE(feeForKey(SubscriberKey(label), rows).units(), feeUnits);
}

void TestReportSelection::treeTakesTickedSubscribersOnly()
{
    const QList<SubscriberLine> tree{groupNode(u"Отдел продаж"_qs), ticked(u"Иванов  (1234567)"_qs),
                                     groupNode(u"Без группы"_qs), unticked(u"2345678"_qs), ticked(u"3456789"_qs)};
    const SubscriberChoice choice = chooseSubscribers(tree, {});
    QCOMPARE(choice.selection.entries().size(), 2);
    QCOMPARE(choice.selection.entries().at(0).key, u"1234567"_qs);
    QCOMPARE(choice.selection.entries().at(1).key, u"3456789"_qs);
    // Every line has its position; group nodes with an empty key.
    QCOMPARE(choice.labelKeys.size(), 5);
    QCOMPARE(choice.labelKeys.key(0), QString());
    QCOMPARE(choice.labelKeys.key(2), QString());
    QCOMPARE(choice.labelKeys.key(3), u"2345678"_qs);
    QCOMPARE(choice.labelKeys.text(3), u"2345678"_qs);
    QVERIFY(!choice.selection.match(u"2345678"_qs));
}

void TestReportSelection::longLabelKeepsItsKey()
{
    const QString label = QString(48, u'Ж') + u"  (1234567)"_qs; // 59 characters
    const SubscriberChoice choice = chooseSubscribers({ticked(label)}, {{1234567, 5.0}});
    const SelectionEntry &entry = choice.selection.entries().at(0);
    // The first 50 characters are the 48 letters and two spaces, with no digit left, so key and
    // fee have to come from the full label.
    QCOMPARE(entry.label, label.left(50));
    QCOMPARE(entry.key, u"1234567"_qs);
    QCOMPARE(entry.fee.units(), 50000);
    QCOMPARE(choice.labelKeys.text(0), label); // the full text for the other party
}

void TestReportSelection::otherParty_data()
{
    QTest::addColumn<QString>("numberTel");
    QTest::addColumn<QString>("shown");
    // Here the number has to contain a key: 0671234567 holds 1234567. When two keys fit, the order
    // of the lines decides, not the place within the number. The group node stands first with an
    // empty key, which any text contains, so the search has to pass over it or it would answer for
    // the numbers below.
    QTest::newRow("own subscriber") << u"0671234567"_qs << u"Иванов  (1234567)"_qs;
    QTest::newRow("unticked lines count too") << u"0502345678"_qs << u"2345678"_qs;
    QTest::newRow("first position wins") << u"12345672345678"_qs << u"Иванов  (1234567)"_qs;
    QTest::newRow("first position wins, other order") << u"23456781234567"_qs << u"Иванов  (1234567)"_qs;
    QTest::newRow("stranger") << u"0445556677"_qs << u"0445556677"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("group nodes never match") << u"Отдел"_qs << u"Отдел"_qs;
}

void TestReportSelection::otherParty()
{
    QFETCH(QString, numberTel);
    QFETCH(QString, shown);
    const SubscriberChoice choice =
        chooseSubscribers({groupNode(u"Отдел"_qs), ticked(u"Иванов  (1234567)"_qs), unticked(u"2345678"_qs)}, {});
    QCOMPARE(choice.labelKeys.otherParty(numberTel), shown);
}

void TestReportSelection::manySubscribers()
{
    // More than the thousand entries the old stores held.
    QList<SubscriberLine> lines;
    QList<FeeRow> rows;
    for (int i = 0; i < 1500; ++i) {
        // The numbers run from 5000000 to 5001499 without repeats, so a full number fits one key
        // and its index equals i.
        lines.append(ticked(QStringLiteral("Абонент %1  (%2)").arg(i).arg(5000000 + i)));
        rows.append({5000000 + i, double(i)});
    }
    const SubscriberChoice choice = chooseSubscribers(lines, rows);
    QCOMPARE(choice.selection.entries().size(), 1500);
    QCOMPARE(choice.labelKeys.size(), 1500);
    QCOMPARE(choice.selection.match(u"5001499"_qs), std::optional<qsizetype>(1499));
    QCOMPARE(choice.selection.entries().at(1499).fee.units(), 1499 * 10000);
}

// The fee search over a real Users.db: empty numbers and fees, and a text
// where a fee belongs, are passed over.
void TestReportSelection::feesFromUsersFile()
{
    QTemporaryDir dir;
    // The folder is prepared before UsersFile is built on it; the INSERT below relies on the Users
    // table being there already.
    db::prepareDataFolder(dir.path());
    db::sqlite::UsersFile users(dir.path());
    users.database().exec("INSERT INTO Users (Name, NumberTel, Abonplata) VALUES"
                          " ('a', NULL, 10), ('b', 1234567, NULL), ('c', 1234567, 'много'),"
                          " ('d', 1234567, 25.125), ('e', 7654321, 3)");
    const QList<FeeRow> rows = users.fees();
    // Rows with unusable values are still returned, with the value left empty. For 1234567 the
    // search passes over b (no fee) and c (text) and takes 25.125 from d, which is 251250 units;
    // 1111111 has no row and gets 0.
    QCOMPARE(rows.size(), 5);
    QVERIFY(!rows.at(0).numberTel);
    QVERIFY(!rows.at(2).abonplata);
    const SubscriberChoice choice =
        chooseSubscribers({ticked(u"Иванов  (1234567)"_qs), ticked(u"7654321"_qs), ticked(u"1111111"_qs)}, rows);
    QCOMPARE(choice.selection.entries().at(0).fee.units(), 251250);
    QCOMPARE(choice.selection.entries().at(1).fee.units(), 30000);
    QCOMPARE(choice.selection.entries().at(2).fee.units(), 0);
}

// This main creates no application object, so the slots here have to work without one.
QTEST_APPLESS_MAIN(TestReportSelection)
#include "test_reportselection.moc"
