/*
 * Checks how a report run becomes what the user sees: a flat list, a tree, a saved text file and
 * the texts of the totals. The helpers at the top play short runs into a ReportSink in the order
 * begin(), groupOpened(), callCounted() in a detailed run, groupClosed() and totals(), so the same
 * run can go to the list model, the tree model or the row stream. The formats given to a model
 * decide how dates, times and figures read. The sort, the threaded file writer and the shared text
 * tables have cases of their own.
 */
#include "base/error.h"
#include "base/textcodec.h"
#include "reports/calltexts.h"
#include "reports/liststream.h"
#include "reports/reporterror.h"
#include "reports/reportlistmodel.h"
#include "reports/reporttexts.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"
#include "reports/viewsort.h"
#include "reports/viewtexts.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>
#include <string>

using namespace telvoro;
using namespace telvoro::reports;

namespace {

// The first character is the decimal separator, the second the one between thousands.
const NumberLocale kDot{u'.', u' '};
const NumberLocale kComma{u',', u' '};

// Takes the formats as a profile spells them, where "mm" is the month in a date and the minutes in
// a time; fromProfile() sorts out which is meant.
ViewFormats formats(const NumberLocale &locale = kDot)
{
    return ViewFormats::fromProfile(QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:mm:ss"), locale);
}

// The result of fromDouble() is dereferenced unchecked, so pass only amounts that Money can hold.
Money money(double value)
{
    return *Money::fromDouble(value);
}

// Builds a counted call whose other party is the plain number, as for a number no subscriber line
// covers; a test that needs a label there overwrites otherParty. The month text is cut from the
// date: seven characters of 01.10.2003 from position 3 give 10.2003.
CountedCall call(const QString &label, QDate date, QTime time, int type, const QString &number, qint64 seconds,
                 double cost, const QString &direction = {})
{
    CountedCall c;
    c.callData = date;
    c.callTime = time;
    c.type = type;
    c.direction = direction;
    c.numberTel = number;
    c.otherParty = number;
    c.timeCall = seconds;
    c.label = label;
    c.money = money(cost);
    c.month = date.month();
    c.monthText = date.toString(QStringLiteral("dd.MM.yyyy")).mid(3, 7);
    return c;
}

// Two groups of a summary run, the second one left open when stopped.
void summaryRun(ReportSink &sink, bool stopped = false)
{
    sink.begin(false);
    sink.groupOpened(QStringLiteral("Иванов  (1234567)"), 10);
    sink.groupClosed({5400, money(12.5), 3, QStringLiteral("10.2003")});
    sink.groupOpened(QStringLiteral("7654321"), 11);
    if (!stopped)
        sink.groupClosed({60, money(0.35), 1, QStringLiteral("11.2003")});
    // totals() comes in a stopped run too, so a sink has to accept it while a group is still open.
    sink.totals({}, {});
}

// One group of two calls, closed with figures that are their sums: 150 + 70000 = 70150 seconds and
// 1.5 + 12.25 = 13.75. The second call has a direction, a long number and minutes wider than their
// field, which the list and tree tests both use.
void detailRun(ReportSink &sink)
{
    sink.begin(true);
    const QString label = QStringLiteral("Иванов  (1234567)");
    sink.groupOpened(label, 10);
    sink.callCounted(call(label, {2003, 10, 1}, {9, 5, 0}, 2, QStringLiteral("1234567"), 150, 1.5));
    sink.callCounted(call(label, {2003, 10, 2}, {23, 30, 5}, 6, QStringLiteral("380441234567"), 70000, 12.25,
                          QStringLiteral("Киев")));
    sink.groupClosed({70150, money(13.75), 2, QStringLiteral("10.2003")});
    sink.totals({}, {});
}

// Flattens the tree in display order with a TAB per depth, the same shape as the lines of the
// saved file. The callback returns true so that the walk goes on to the next node.
QStringList treeLines(const ReportTreeModel &tree)
{
    QStringList lines;
    tree.forEachNode([&](int depth, const QString &text) {
        lines << QString(depth, u'\t') + text;
        return true;
    });
    return lines;
}

QStringList listRow(const ReportListModel &list, int row)
{
    QStringList cells;
    // Reads the cells through text(), so columns of zero width are included; in a summary row they
    // give empty strings.
    for (int c = 0; c < ListColumn::ColumnCount; ++c)
        cells << list.text(row, c);
    return cells;
}

} // namespace

class TestReportViews : public QObject
{
    Q_OBJECT

private slots:
    void detailLineColumns()
    {
        const QString line =
            DetailLine({2003, 10, 1}, {9, 5, 0}, 2, {}, QStringLiteral("1234567"), 150, money(1.5), formats());
        // The fields have fixed widths: date, time and " - " take 22 characters, the type 20, a
        // space 1, the direction 20, the number 15 aligned right, then minutes and money 6 each
        // with 5 for each unit, 100 in all. The number filter relies on these positions, so a
        // change of one width has to be made there as well.
        const QString expected = QStringLiteral("01.10.2003 09:05:00 - ") + QStringLiteral("Мобильный исход.    ") +
                                 u' ' + QString(20, u' ') + QString(8, u' ') + QStringLiteral("1234567") +
                                 QStringLiteral("  2.50") + QStringLiteral(" мин.") + QStringLiteral("   1.5") +
                                 QStringLiteral(" грн.");
        QCOMPARE(line, expected);
        QCOMPARE(line.size(), 100);
        QCOMPARE(line.mid(71, 7), QStringLiteral("1234567")); // columns 72-78
        QCOMPARE(numberFilterFromTreeText(line), QStringLiteral("1234567"));

        // A long direction stays whole and moves the later fields right, so
        // the number field then holds other characters.
        const QString direction = QStringLiteral("Днепропетровская обл.");
        const QString moved =
            DetailLine({2003, 10, 1}, {9, 5, 0}, 1, direction, QStringLiteral("1234567"), 60, money(0), formats());
        // The direction has 21 characters in a field of 20, hence a line of 101 with the number
        // one column further on.
        QCOMPARE(moved.mid(43, direction.size()), direction);
        QCOMPARE(moved.size(), 101);
        QVERIFY(numberFilterFromTreeText(moved) != QStringLiteral("1234567"));

        // 70000 s is 1166.67 minutes: the field grows and keeps every digit.
        const QString longCall = DetailLine({2003, 10, 1}, {0, 0, 0}, 8, {}, {}, 70000, money(0), formats());
        // Minutes are shown with two decimals, but the amount with no more than it needs, so zero
        // is a bare "0" padded to six columns.
        QCOMPARE(longCall.mid(78), QStringLiteral("1166.67 мин.     0 грн."));
        // A "," decimal separator.
        QVERIFY(DetailLine({2003, 10, 1}, {9, 5, 0}, 2, {}, QStringLiteral("1"), 150, money(1.5), formats(kComma))
                    .endsWith(QStringLiteral("  2,50 мин.   1,5 грн.")));
    }

    void namesOfTypesAndMonths()
    {
        const QStringList types = {
            "Город исход.",       "Мобильный исход.", "Мобильн. вход.", "Город вход.",      "Корпорация исход.",
            "Международ. исход.", "Роуминг",          "SMS-ка",         "Локальный исход.", "?"};
        // Codes start at 1, so a code's name sits at code - 1. The tenth, "?", is the answer for a
        // code past the nine named ones; 0, just below them, gets the same.
        for (int code = 1; code <= 10; ++code)
            QCOMPARE(callTypeName(code), types[code - 1]);
        QCOMPARE(callTypeName(0), QStringLiteral("?"));
        const QStringList months = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
        for (int m = 1; m <= 12; ++m)
            QCOMPARE(monthName(m), months[m - 1]);
        // Month 13 gives an empty text, unlike an unknown call type with its "?".
        QCOMPARE(monthName(13), QString());
    }

    void profileFormats_data()
    {
        QTest::addColumn<QString>("fDate");
        QTest::addColumn<QString>("fTime");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // An "m" means the month in a date format and minutes in a time format, where "nn" means
        // minutes too. With am/pm the hour turns to the twelve-hour clock, so 23 becomes 11. Empty
        // formats fall back to the same texts as the first row.
        QTest::newRow("built-in") << "dd.mm.yyyy"
                                  << "hh:mm:ss"
                                  << "01.10.2003"
                                  << "23:05:09";
        QTest::newRow("short year") << "d.m.yy"
                                    << "h:nn"
                                    << "1.10.03"
                                    << "23:05";
        QTest::newRow("year first") << "yyyy.mm.dd"
                                    << "hh:mm:ss am/pm"
                                    << "2003.10.01"
                                    << "11:05:09 PM";
        QTest::newRow("none stored") << ""
                                     << ""
                                     << "01.10.2003"
                                     << "23:05:09";
    }
    void profileFormats()
    {
        QFETCH(QString, fDate);
        QFETCH(QString, fTime);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const ViewFormats f = ViewFormats::fromProfile(fDate, fTime, kDot);
        QCOMPARE(f.dateText({2003, 10, 1}), date);
        // Both sides are put in upper case, so the test leaves open whether the formats write "PM"
        // or "pm".
        QCOMPARE(f.timeText({23, 5, 9}).toUpper(), time.toUpper());
    }

    void listSummary()
    {
        ReportListModel list;
        // The tester watches the model's signals from here on and turns a broken row insertion or
        // reset into a test failure, so it has to exist before the first run.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setFormats(formats());
        // Before a run the duration column has no unit; begin() then picks hours for a summary and
        // minutes for a detailed run.
        QCOMPARE(list.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Время"));
        QCOMPARE(list.columnWidths(), QList<int>({150, 70, 60, 100, 50, 105, 75, 70, 50, 70}));
        summaryRun(list);
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Время (час.)"));
        QCOMPARE(list.captions(), QStringList({"Абонент", "Дата", "Время", "Тип звонка", "Направление", "№ телефона",
                                               "Время (час.)", "Стоимость (грн)", "Кол-во", "Месяц"}));
        // A summary has nothing to show in columns 1 to 5, so they get width 0. They stay in the
        // model, and the column numbers do not move.
        QCOMPARE(list.columnWidths(), QList<int>({150, 0, 0, 0, 0, 0, 75, 70, 50, 70}));
        // 5400 s / 3600 gives 1.50 hours, and the 60 s of the next row give 0.0167, shown as 0.02.
        // Money cells have two decimals, so 12.5 reads 12.50.
        QCOMPARE(listRow(list, 0),
                 QStringList({"Иванов  (1234567)", "", "", "", "", "", "1.50", "12.50", "3", "10.2003"}));
        QCOMPARE(listRow(list, 1), QStringList({"7654321", "", "", "", "", "", "0.02", "0.35", "1", "11.2003"}));
        QCOMPARE(list.data(list.index(0, 6)).toString(), QStringLiteral("1.50"));
        QCOMPARE(list.data(list.index(0, 6), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
        QVERIFY(list.hasCell(0, 1)); // the five empty cells are there

        // A stopped run leaves its last row with its first cell only.
        summaryRun(list, true);
        // Two rows and not four: begin() drops the rows of the run before.
        QCOMPARE(list.rowCount(), 2);
        QVERIFY(list.hasCell(1, 0) && !list.hasCell(1, 1) && !list.hasCell(1, 9));
        QCOMPARE(list.text(1, 0), QStringLiteral("7654321"));
    }

    void listDetail()
    {
        ReportListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setFormats(formats());
        detailRun(list);
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Время (мин.)"));
        // A detailed run brings back the five columns a summary hides and widens the number column
        // from 105 to 155.
        QCOMPARE(list.columnWidths(), QList<int>({150, 70, 60, 100, 50, 155, 75, 70, 50, 70}));
        // A row is one call, so its count is 1, and its duration is in minutes: 150 s is 2.50.
        QCOMPARE(listRow(list, 0), QStringList({"Иванов  (1234567)", "01.10.2003", "09:05:00", "Мобильный исход.", "",
                                                "1234567", "2.50", "1.50", "1", "10.2003"}));
        const QStringList second = listRow(list, 1);
        QCOMPARE(second.mid(1, 5),
                 QStringList({"02.10.2003", "23:30:05", "Международ. исход.", "Киев", "380441234567"}));
        QCOMPARE(second[6], QStringLiteral("1166.67")); // minutes of 70000 s, every digit
        QCOMPARE(second.mid(7), QStringList({"12.25", "1", "10.2003"}));
        // The filter text is the cell without its spaces, which leaves a number as it is and
        // closes the gap in a label.
        QCOMPARE(numberFilterFromListCell(second[5]), QStringLiteral("380441234567"));
        QCOMPARE(numberFilterFromListCell(QStringLiteral("Иванов  (1234567)")), QStringLiteral("Иванов(1234567)"));

        // The other party as the run gives it: a subscriber's full label.
        CountedCall own = call(QStringLiteral("A"), {2003, 10, 3}, {1, 0, 0}, 2, QStringLiteral("4567890"), 60, 1);
        own.otherParty = QStringLiteral("Борисов  (4567890)");
        list.begin(true);
        list.groupOpened(QStringLiteral("A"), 10);
        list.callCounted(own);
        // This run ends without totals(), so flush() is called before the row is read; after
        // totals(), as in detailRun(), the rows are there without it.
        list.flush();
        QCOMPARE(list.text(0, ListColumn::Number), QStringLiteral("Борисов  (4567890)"));

        // The same texts with a "," decimal separator.
        list.setFormats(formats(kComma));
        // The row was added under the old formats and still reads "1,00" now, so a format change
        // has to reach the rows already in the list.
        QCOMPARE(list.text(0, ListColumn::Duration), QStringLiteral("1,00"));
        QCOMPARE(list.text(0, ListColumn::Money), QStringLiteral("1,00"));
    }

    // Figures of every size keep their digits up to the last decimal shown,
    // in the list's cells, the tree's lines and the totals.
    void figuresKeepEveryDigit_data()
    {
        // Units are ten-thousandths: 9999950 is 999.995. The cell rounds that to 1000.00, while
        // the tree's line keeps the third decimal.
        QTest::addColumn<qint64>("units");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("moneyCell");
        QTest::addColumn<QString>("hoursCell");
        QTest::addColumn<QString>("minutesCell");
        QTest::addColumn<QString>("hoursLine");
        QTest::addColumn<QString>("moneyLine");
        // 999.995 and 18 s (0.005 h) are halves: rounded away from zero.
        QTest::newRow("999.995") << qint64(9999950) << qint64(18) << "1000.00"
                                 << "0.01"
                                 << "0.30"
                                 << "18 сек. (0.01 час.)"
                                 << "999.995";
        QTest::newRow("1010.96, 1200 minutes") << qint64(10109600) << qint64(72000) << "1010.96"
                                               << "20.00"
                                               << "1200.00"
                                               << "72000 сек. (20.00 час.)"
                                               << "1010.96";
        // 4320000 s are 1200 hours and 72000 minutes. Hours get a separator between thousands;
        // minutes and money do not, whatever their size.
        QTest::newRow("151236.11, 1200 hours") << qint64(1512361100) << qint64(4320000) << "151236.11"
                                               << "1 200.00"
                                               << "72000.00"
                                               << "4320000 сек. (1 200.00 час.)"
                                               << "151236.11";
        // 444441618 s / 3600 is 123456.005, a half at the third decimal that has to go up to
        // 123456.01 at this size as it does for 0.005.
        QTest::newRow("4434337.87, 123456.005 hours") << qint64(44343378700) << qint64(444441618) << "4434337.87"
                                                      << "123 456.01"
                                                      << "7407360.30"
                                                      << "444441618 сек. (123 456.01 час.)"
                                                      << "4434337.87";
        QTest::newRow("negative balance") << qint64(-1512361100) << qint64(0) << "-151236.11"
                                          << "0.00"
                                          << "0.00"
                                          << "0 сек. (0.00 час.)"
                                          << "-151236.11";
    }

    // Sends one pair of figures through each place that shows them: the list in a summary (hours)
    // and in detail (minutes), the tree's summary lines, a detail line and the totals. A change of
    // rounding in one of them then shows up as a difference from the others.
    void figuresKeepEveryDigit()
    {
        QFETCH(qint64, units);
        QFETCH(qint64, seconds);
        QFETCH(QString, moneyCell);
        QFETCH(QString, hoursCell);
        QFETCH(QString, minutesCell);
        QFETCH(QString, hoursLine);
        QFETCH(QString, moneyLine);
        const Money amount = Money::fromUnits(units);
        const QString label = QStringLiteral("Иванов  (1234567)");

        ReportListModel list;
        list.setFormats(formats());
        list.begin(false);
        list.groupOpened(label, 10);
        list.groupClosed({seconds, amount, 1, QStringLiteral("10.2003")});
        list.totals({}, {});
        QCOMPARE(list.text(0, ListColumn::Money), moneyCell);
        QCOMPARE(list.text(0, ListColumn::Duration), hoursCell);

        CountedCall c = call(label, {2003, 10, 1}, {9, 5, 0}, 2, QStringLiteral("1234567"), seconds, 0);
        // The amount is set directly, not passed through call() as a double, so the test starts
        // from the exact units.
        c.money = amount;
        list.begin(true);
        list.groupOpened(label, 10);
        list.callCounted(c);
        list.flush();
        QCOMPARE(list.text(0, ListColumn::Money), moneyCell);
        QCOMPARE(list.text(0, ListColumn::Duration), minutesCell);

        ReportTreeModel tree;
        tree.setFormats(formats());
        tree.begin(false);
        tree.groupOpened(label, 10);
        tree.groupClosed({seconds, amount, 1, QStringLiteral("10.2003")});
        tree.totals({}, {});
        const QStringList lines = treeLines(tree);
        // value() gives an empty text for a missing line, so a tree that is too short fails the
        // comparison instead of reading past the end.
        QCOMPARE(lines.value(1), QStringLiteral("\tПотраченное время: ") + hoursLine);
        QCOMPARE(lines.value(2), QStringLiteral("\tПотраченные деньги: ") + moneyLine + QStringLiteral(" грн."));
        const QString line = DetailLine({2003, 10, 1}, {9, 5, 0}, 2, {}, {}, seconds, amount, formats());
        // The number is left out, so its blank field supplies the space in front of the minutes
        // even when they outgrow their six columns.
        QVERIFY2(line.contains(u' ' + minutesCell + QStringLiteral(" мин.")), qPrintable(line));
        // The amounts in the table have seven characters or more, which fills the six-column
        // field, so no padding stands between the unit and the figure.
        QVERIFY2(line.endsWith(QStringLiteral(" мин.") + moneyLine + QStringLiteral(" грн.")), qPrintable(line));

        const TotalsTexts totals = totalsTexts({seconds, amount, 1}, kDot);
        QCOMPARE(totals.money, moneyCell + QStringLiteral(" грн."));
        QCOMPARE(totals.time, hoursCell + QStringLiteral(" час."));
    }

    void treeSummaryAndDetail()
    {
        ReportTreeModel tree;
        QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
        tree.setFormats(formats());
        summaryRun(tree);
        // The tree's amounts drop trailing zeros, 12.5 where the list has 12.50, and the header
        // takes the month's name from the number given to groupOpened().
        QCOMPARE(treeLines(tree), QStringList({
                                      "Иванов  (1234567) - Октябрь",
                                      "\tПотраченное время: 5400 сек. (1.50 час.)",
                                      "\tПотраченные деньги: 12.5 грн.",
                                      "\tКоличество звонков: 3",
                                      "7654321 - Ноябрь",
                                      "\tПотраченное время: 60 сек. (0.02 час.)",
                                      "\tПотраченные деньги: 0.35 грн.",
                                      "\tКоличество звонков: 1",
                                  }));
        QCOMPARE(tree.rowCount(), 2);
        const QModelIndex header = tree.index(0, 0);
        QCOMPARE(tree.rowCount(header), 3);
        // In a summary a header's children are time, money and count in that order, so row 1 is
        // the money line.
        QCOMPARE(tree.kind(tree.index(1, 0, header)), ReportTreeModel::NodeKind::MoneySummary);
        QCOMPARE(tree.data(tree.index(2, 0, header)).toString(), QStringLiteral("Количество звонков: 3"));

        detailRun(tree);
        const QStringList lines = treeLines(tree);
        // Seven nodes: the header, the folder, its two calls and the three summaries. The folder
        // comes before the summaries, so in a detailed run the summaries start at row 1 of the
        // header.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QStringLiteral("Иванов  (1234567) - Октябрь"));
        QCOMPARE(lines[1], QStringLiteral("\tДетализация звонков"));
        QVERIFY(lines[2].startsWith(QStringLiteral("\t\t01.10.2003 09:05:00 - Мобильный исход.")));
        // Two TABs and 63 characters stand before the number field; the twelve digits are padded
        // to its 15.
        QCOMPARE(lines[3].mid(2 + 63, 15), QStringLiteral("   380441234567")); // the tree shows the bare number
        // 70150 s / 3600 is 19.486, shown as 19.49.
        QCOMPARE(lines[4], QStringLiteral("\tПотраченное время: 70150 сек. (19.49 час.)"));
        QCOMPARE(lines[5], QStringLiteral("\tПотраченные деньги: 13.75 грн."));
        const QModelIndex folder = tree.index(0, 0, tree.index(0, 0));
        QCOMPARE(tree.kind(folder), ReportTreeModel::NodeKind::DetailFolder);
        QCOMPARE(tree.rowCount(folder), 2);
        QCOMPARE(tree.kind(tree.index(1, 0, folder)), ReportTreeModel::NodeKind::DetailLine);
        QCOMPARE(tree.parent(tree.index(1, 0, folder)), folder);
        QCOMPARE(tree.nodeCount(), qsizetype(7));

        // A stopped run: the last header has no summaries.
        summaryRun(tree, true);
        // The finished group gives a header and three summaries, the open one just its header:
        // five lines.
        QCOMPARE(treeLines(tree).size(), 5);
        QCOMPARE(tree.rowCount(tree.index(1, 0)), 0);
    }

    // The saved file: a TAB per depth, CR LF, Windows-1251.
    void savedFileBytes()
    {
        ReportTreeModel tree;
        tree.setFormats(formats());
        // A tree without a run writes no bytes, not even a line end.
        QBuffer empty;
        empty.open(QIODevice::WriteOnly);
        writeTreeText(tree, empty);
        QVERIFY(empty.data().isEmpty());

        summaryRun(tree);
        QTemporaryDir dir;
        const QString path = dir.filePath("report"); // no extension is added
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is longer than the report, so the check that the new one ends in CR LF
        // fails if saving leaves old bytes behind the text.
        old.write(QByteArray(5000, 'x'));
        old.close();
        saveTreeFile(tree, path);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.endsWith("\r\n"));
        // The last CR LF is cut off first, or split() would give an empty ninth piece. The last
        // line has therefore lost its CR, which the loop allows for.
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        QCOMPARE(lines.size(), 8);
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY(lines[i].endsWith('\r') || i == lines.size() - 1);
            QCOMPARE(lines[i].startsWith('\t'), i != 0 && i != 4);
        }
        // "Иванов" in the Cyrillic code page, one byte a letter.
        QVERIFY(bytes.startsWith(QByteArray("\xc8\xe2\xe0\xed\xee\xe2  (1234567) - \xce\xea\xf2\xff\xe1\xf0\xfc\r\n")));

        detailRun(tree);
        QBuffer detail;
        detail.open(QIODevice::WriteOnly);
        writeTreeText(tree, detail);
        const QList<QByteArray> detailLines = detail.data().split('\n');
        QVERIFY(detailLines[1].startsWith("\t\xc4\xe5\xf2")); // "\tДет"
        QVERIFY(detailLines[2].startsWith("\t\t01.10.2003 09:05:00 - "));
        // Two TABs, the 100 characters of the line at one byte each, and the CR that split()
        // leaves.
        QCOMPARE(detailLines[2].size(), 2 + 100 + 1);

        // A folder that does not exist is reported by throwing, so a caller cannot take a failed
        // save for a finished one.
        QVERIFY_THROWS_EXCEPTION(Error, saveTreeFile(tree, dir.filePath("no/such/folder/report.txt")));
    }

    // A large tree is written in pieces on several threads: the bytes are
    // still every node in display order.
    void largeTreeWrittenInOrder()
    {
        ReportTreeModel tree;
        tree.setFormats(formats());
        tree.begin(true);
        for (int g = 0; g < 3000; ++g) {
            const QString label = QStringLiteral("Абонент %1").arg(g);
            tree.groupOpened(label, 1 + g % 12);
            for (int c = 0; c < 10; ++c)
                tree.callCounted(call(label, {2003, 10, 1 + c}, {10, c, 0}, 1 + c % 9, QString::number(g * 10 + c),
                                      60 * c, c * 0.25));
            // The last group stays open, as in a stopped run, so the pieces also have to cope with
            // a header that has no summaries.
            if (g != 2999)
                tree.groupClosed({60 * 45, money(11.25), 10, QStringLiteral("10.2003")});
        }
        tree.totals({}, {});
        // The expected bytes are put together node by node on this thread, which fixes the order
        // that the pieces have to reproduce.
        QByteArray expected;
        tree.forEachNode([&](int depth, const QString &text) {
            expected += QByteArray(depth, '\t') + *encodeWindows1251(text) + "\r\n";
            return true;
        });
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        writeTreeText(tree, out);
        // The sizes are compared first, so a lost or doubled piece shows up as two numbers.
        QCOMPARE(out.data().size(), expected.size());
        QVERIFY(out.data() == expected);
        QCOMPARE(qsizetype(expected.count("\r\n")), tree.nodeCount());
        // A header, a folder and ten calls make 12 nodes for each of the 3000 groups; the 2999
        // closed ones add three summaries each.
        QCOMPARE(tree.nodeCount(), qsizetype(3000 * 12 + 2999 * 3));
    }

    // What a piece's thread throws reaches the writer's thread once all the
    // threads have ended, rather than ending the program.
    void failingPieceThrowsToTheCaller()
    {
        // Atomic because the pieces count themselves from several threads; the count goes up
        // before the throw, so failing pieces are included.
        std::atomic<int> ran{0};
        QString failure;
        try {
            runOnThreads(4, [&](std::size_t i) {
                ++ran;
                if (i >= 1 && i <= 2)
                    throw std::runtime_error("piece " + std::to_string(i));
            });
            QFAIL("nothing was thrown");
        } catch (const std::runtime_error &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Pieces 1 and 2 both throw, and whichever does so first in time, the exception of the
        // lower index is the one passed on. The other pieces still run to their end, hence the
        // count of 4.
        QCOMPARE(failure, "piece 1");
        QCOMPARE(ran.load(), 4);
    }

    void sortRule_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QString>("dateFormat"); // the list's own when empty
        // As text 01.11.2003 would come first; read by the date format it is the latest.
        QTest::newRow("dates") << QStringList{"02.10.2003", "01.11.2003", "30.09.2003"}
                               << QStringList{"30.09.2003", "02.10.2003", "01.11.2003"} << QString();
        QTest::newRow("two-digit years from 1930 to 2029")
            << QStringList{"01.03.03", "31.12.99", "15.06.29", "01.01.30"}
            << QStringList{"01.01.30", "31.12.99", "01.03.03", "15.06.29"} << "dd.MM.yy";
        QTest::newRow("times") << QStringList{"10:00:00", "09:59:59", "23:00:00"}
                               << QStringList{"09:59:59", "10:00:00", "23:00:00"} << QString();
        // As text "10.50" and "100.00" would both come before "9.25".
        QTest::newRow("numbers, not text order") << QStringList{"10.50", "9.25", "100.00", "-1.00"}
                                                 << QStringList{"-1.00", "9.25", "10.50", "100.00"} << QString();
        QTest::newRow("thousands separator removed")
            << QStringList{"1,234.00", "999.00"} << QStringList{"999.00", "1,234.00"} << QString();
        // A text such as 11.2003 does not fit the date format and is read as the number 11.2003.
        // September 2004 therefore comes before October 2003: the column sorts by the month's
        // number first, not by time.
        QTest::newRow("month texts read as numbers")
            << QStringList{"11.2003", "10.2003", "9.2004"} << QStringList{"9.2004", "10.2003", "11.2003"} << QString();
        // What stands before the space is read as a number, so 3 comes before 12 although the text
        // "12 б" would come first.
        QTest::newRow("text up to the first space")
            << QStringList{"12 б", "3 а"} << QStringList{"3 а", "12 б"} << QString();
        QTest::newRow("labels as text") << QStringList{"Яковлев  (1)", "Антонов  (2)", "Борисов  (3)"}
                                        << QStringList{"Антонов  (2)", "Борисов  (3)", "Яковлев  (1)"} << QString();
        QTest::newRow("equal cells keep their order")
            << QStringList{"1", "x", "1"} << QStringList{"1", "1", "x"} << QString();
    }
    void sortRule()
    {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, ascending);
        QFETCH(QString, dateFormat);
        ViewFormats f = formats();
        // The comma replaces the space that formats() sets between thousands; without it
        // "1,234.00" would not read as 1234.
        f.locale = NumberLocale{u'.', u','};
        if (!dateFormat.isEmpty())
            f.dateFormat = dateFormat;
        // sortedRowOrder() moves no cells: it asks for them by row and returns the row numbers in
        // their new order, which are turned back into texts here.
        const auto sorted = [&](bool descending) {
            QStringList out;
            for (int row : sortedRowOrder(
                     int(cells.size()), [&](int r) { return cells[r]; }, f, descending))
                out << cells[row];
            return out;
        };
        QCOMPARE(sorted(false), ascending);
        // The descending order is compared with the reversed ascending one just where no two cells
        // are equal.
        if (QSet<QString>(cells.begin(), cells.end()).size() == cells.size()) {
            QStringList descending = ascending;
            std::reverse(descending.begin(), descending.end());
            QCOMPARE(sorted(true), descending);
        }
    }

    // Texts that differ only in case are not equal: the two "X" come
    // together, whichever of the cases the locale puts first.
    void textOrderIsCaseSensitive()
    {
        const QStringList cells = {"X", "x", "X"};
        const std::vector<int> order = sortedRowOrder(
            3, [&](int r) { return cells[r]; }, formats(), false);
        QCOMPARE(cells[order[0]] == cells[order[1]] || cells[order[1]] == cells[order[2]], true);
        // If the cases counted as equal and equal cells kept their order, the result would be X,
        // x, X with the same text at both ends.
        QVERIFY(cells[order[0]] != cells[order[2]]);
    }

    void listSortsByAColumnAndKeepsSelection()
    {
        ReportListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setFormats(formats());
        list.begin(true);
        // The three dates and the three amounts sort differently, so each sort has to move rows.
        // 10.25 against 9.50 also tells a sort by number from one by text.
        const QList<QPair<QDate, double>> calls = {{{2003, 10, 5}, 9.5}, {{2003, 9, 30}, 10.25}, {{2003, 10, 1}, 0.5}};
        for (const auto &[date, cost] : calls)
            list.callCounted(call(QStringLiteral("A"), date, {12, 0, 0}, 1, QStringLiteral("1"), 60, cost));
        list.flush();
        QPersistentModelIndex first = list.index(0, 0); // the call of 5 October
        list.sort(ListColumn::Date, Qt::AscendingOrder);
        QCOMPARE(list.text(0, ListColumn::Date), QStringLiteral("30.09.2003"));
        QCOMPARE(list.text(2, ListColumn::Date), QStringLiteral("05.10.2003"));
        // 5 October is the latest date, so its row went from 0 to 2, and the persistent index has
        // to follow it; a selection kept in such indexes depends on this.
        QCOMPARE(first.row(), 2);
        list.sort(ListColumn::Money, Qt::DescendingOrder);
        QCOMPARE(list.text(0, ListColumn::Money), QStringLiteral("10.25"));
        QCOMPARE(list.text(2, ListColumn::Money), QStringLiteral("0.50"));
        // A row added later is not sorted in.
        list.callCounted(call(QStringLiteral("A"), {2003, 10, 9}, {12, 0, 0}, 1, QStringLiteral("1"), 60, 99));
        list.flush();
        // In the descending order 99.00 would stand first; it is found at the end, in row 3, until
        // the next sort().
        QCOMPARE(list.text(3, ListColumn::Money), QStringLiteral("99.00"));
    }

    // The other party is held in the row when it is a short plain number,
    // else as a shared text: whatever its form, the list shows it as given
    // and sorts by it as by any text.
    void otherPartyOfAnyForm()
    {
        // These are the forms a packed number could spoil: an empty text, a leading zero, the
        // length limit and one past it, signs and spaces, and a NUL character in front. 0445550001
        // comes twice, so equal numbers are sorted as well.
        const QStringList numbers = {QString(),
                                     QStringLiteral("7"),
                                     QStringLiteral("380441234567"),
                                     QStringLiteral("123456789012345"),  // as long as a row holds
                                     QStringLiteral("1234567890123456"), // one more
                                     QStringLiteral("+380 44 123"),
                                     QStringLiteral("№12"),
                                     QStringLiteral("0445550001"),
                                     QString(QChar(u'\0')) + QStringLiteral("12"),
                                     QStringLiteral("0445550001")};
        ReportListModel list;
        list.setFormats(formats());
        list.begin(true);
        for (const QString &number : numbers)
            list.callCounted(call(QStringLiteral("A"), {2003, 10, 1}, {12, 0, 0}, 1, number, 60, 1));
        // A subscriber's line for the number.
        CountedCall own = call(QStringLiteral("A"), {2003, 10, 1}, {12, 0, 0}, 1, QStringLiteral("4567890"), 60, 1);
        own.otherParty = QStringLiteral("Борисов  (4567890)");
        list.callCounted(own);
        list.flush();
        const QStringList shown = numbers + QStringList{own.otherParty};
        QCOMPARE(list.rowCount(), int(shown.size()));
        for (int row = 0; row < list.rowCount(); ++row)
            QCOMPARE(list.text(row, ListColumn::Number), shown.at(row));

        // The expected order comes from the general rule applied to the plain texts. However the
        // list compares its packed numbers, it has to arrive at the same rows.
        const std::vector<int> order = sortedRowOrder(
            int(shown.size()), [&](int row) { return shown.at(row); }, formats(), true);
        list.sort(ListColumn::Number, Qt::DescendingOrder);
        for (int row = 0; row < list.rowCount(); ++row)
            QCOMPARE(list.text(row, ListColumn::Number), shown.at(order[std::size_t(row)]));
    }

    // The kept texts of dates, times, minutes and money are those the
    // formats make, however values come and go.
    void callTextsKeptAreTheFormats()
    {
        const ViewFormats f = formats(kComma);
        CallTexts texts(f);
        // The fixed seed gives the same values in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int i = 0; i < 200000; ++i) {
            // One time in five has milliseconds, which a text kept per second has to handle just
            // as the format does.
            const int msecs = int(random.bounded(86400)) * 1000 + (i % 5 == 0 ? int(random.bounded(1000)) : 0);
            const qint64 seconds = random.bounded(100000);
            // Amounts run from -100.0000 to 99.9999, so negative ones and those that round at the
            // third decimal are covered.
            const Money cost = Money::fromUnits(random.bounded(2000000) - 1000000);
            const qint64 day = QDate(2003, 1, 1).toJulianDay() + random.bounded(3000);
            QCOMPARE(texts.time(msecs), f.timeText(QTime::fromMSecsSinceStartOfDay(msecs)));
            // The expected text is worked out anew from the value each time, so a kept text handed
            // out for the wrong value shows up here.
            QCOMPARE(texts.duration(seconds), FormatFixed(double(seconds) / 60.0, exactPrecision(2), 2, f.locale));
            QCOMPARE(texts.money(cost), FormatFixed(cost, exactPrecision(2), 2, f.locale));
            QCOMPARE(texts.date(day), f.dateText(QDate::fromJulianDay(day)));
        }
        // New formats, new texts.
        texts.setFormats(formats());
        // The texts so far had a decimal comma; one kept past setFormats() would read "1,50".
        QCOMPARE(texts.money(Money::fromUnits(15000)), QStringLiteral("1.50"));
    }

    // A detailed run written as it goes has the rows the list holds, cell
    // by cell; a summary's rows are not written so.
    void streamedRowsAreTheListsRows()
    {
        ReportListModel list;
        list.setFormats(formats());
        detailRun(list);
        QList<QStringList> streamed;
        // The cells come as pointers, so the callback copies the texts into a row of its own that
        // outlasts the call.
        ListRowStream stream(formats(), [&](const ListRowCells &cells) {
            QStringList row;
            for (const QString *cell : cells)
                row << *cell;
            streamed << row;
        });
        detailRun(stream);
        QCOMPARE(streamed.size(), list.rowCount());
        for (int row = 0; row < list.rowCount(); ++row)
            QCOMPARE(streamed.at(row), listRow(list, row));
        // The stream refuses a summary as early as begin(), before a row could be written.
        QVERIFY_THROWS_EXCEPTION(ReportError, stream.begin(false));
    }

    // Texts many rows repeat are held once; each run starts a table of its
    // own, so that no row shows a text of the run before.
    void sharedTextsOfARun()
    {
        ReportTexts texts;
        // Index 0 is the empty text, null or not; other texts are numbered upwards in the order
        // they first come.
        QCOMPARE(texts.intern(QString()), 0);
        QCOMPARE(texts.intern(QStringLiteral("")), 0);
        const qint32 kyiv = texts.intern(QStringLiteral("Киев"));
        QCOMPARE(texts.intern(QStringLiteral("Москва")), kyiv + 1);
        QCOMPARE(texts.intern(QStringLiteral("Киев")), kyiv);
        QCOMPARE(texts.at(kyiv + 1), QStringLiteral("Москва"));
        texts.clear();
        // After clear() the numbering starts over, so the index that meant "Киев" now means
        // "Москва". An index kept from an earlier run would therefore show a wrong text without
        // any error.
        QCOMPARE(texts.intern(QStringLiteral("Москва")), kyiv);
        QCOMPARE(texts.at(kyiv), QStringLiteral("Москва"));
        QCOMPARE(texts.at(0), QString());

        ReportListModel list;
        ReportTreeModel tree;
        for (ReportSink *sink : std::initializer_list<ReportSink *>{&list, &tree}) {
            for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")}) {
                sink->begin(true);
                sink->groupOpened(name, 10);
                const bool first = name == u"A";
                // Run A has a direction and run B has none, so a text left over from A would be
                // visible in B's row or node.
                sink->callCounted(call(name, {2003, 10, 1}, {12, 0, 0}, 1,
                                       first ? QStringLiteral("111") : QStringLiteral("222"), 60, 1,
                                       first ? QStringLiteral("Киев") : QString()));
                sink->groupClosed({});
                sink->totals({}, {});
            }
        }
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.text(0, ListColumn::Subscriber), QStringLiteral("B"));
        QCOMPARE(list.text(0, ListColumn::Number), QStringLiteral("222"));
        QCOMPARE(list.text(0, ListColumn::Direction), QString());
        QStringList nodes;
        tree.forEachNode([&](int, const QString &text) {
            nodes << text;
            return true;
        });
        // Only run B's nodes are left: header, folder, call and three summaries. The call is at
        // position 2.
        QCOMPARE(nodes.size(), 6);
        QVERIFY2(nodes.at(2).contains(u"222") && !nodes.at(2).contains(u"Киев"), qPrintable(nodes.at(2)));
    }
};

// This main creates a QCoreApplication and no GUI, which is enough for models tested without a
// view.
QTEST_GUILESS_MAIN(TestReportViews)
#include "test_reportviews.moc"
