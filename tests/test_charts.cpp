/*
 * Checks how the rows of a report view become chart points and how those points become text.
 * readReportView walks a tree or list model and returns a ChartWalk: the points read, a flag for a
 * view that is too large, and the text of an error that ended the walk early. Most models are
 * built by hand with the addTreeEntry and addListRow helpers; in one test summaryRun feeds the
 * report's own models, so that the texts written there are read back. The last tests take plain
 * values and points and need no model.
 */
#include "charts/chartdata.h"
#include "reports/reportlistmodel.h"
#include "reports/reporttreemodel.h"

#include <QLocale>
#include <QStandardItemModel>
#include <QTest>

using namespace telvoro;
using namespace telvoro::reports;
using namespace telvoro::charts;

namespace {

// One group of a summary report as the tree holds it: a header and its
// time, money and count lines.
struct TreeEntry
{
    // Holds the caption and the month, as in "Иван Петров  (1234567) - Октябрь", or the bare
    // number in place of the name. The label of a point comes from it.
    QString header;
    QString seconds;
    QString money;
    QString count;
};

// Adds four nodes, the header and three lines under it, a count that limit() builds on. The hours
// in brackets are fixed text and do not follow the seconds passed in.
void addTreeEntry(QStandardItemModel &tree, const TreeEntry &e)
{
    auto *header = new QStandardItem(e.header);
    header->appendRow(new QStandardItem(QStringLiteral("Потраченное время: %1 сек. (1.50 час.)").arg(e.seconds)));
    header->appendRow(new QStandardItem(QStringLiteral("Потраченные деньги: %1 грн.").arg(e.money)));
    header->appendRow(new QStandardItem(QStringLiteral("Количество звонков: %1").arg(e.count)));
    tree.appendRow(header);
}

// A list row: the caption and the sub-items 0 to 8; fewer when the
// report stopped before the row was completed.
void addListRow(QStandardItemModel &list, const QString &caption, const QStringList &cells)
{
    // The caption takes column 0, which puts cell n in column n + 1: of nine cells counted from 0,
    // 5 is the time, 6 the money, 7 the count and 8 the month.
    QList<QStandardItem *> row{new QStandardItem(caption)};
    for (const QString &cell : cells)
        row.append(new QStandardItem(cell));
    list.appendRow(row);
}

void fillSummaryTree(QStandardItemModel &tree)
{
    addTreeEntry(tree, {"Иван Петров  (1234567) - Октябрь", "5400", "12.5", "15"});
    addTreeEntry(tree, {"501234567 - Октябрь", "7200", "3", "7"});
}

void fillSummaryList(QStandardItemModel &list)
{
    // All ten columns exist from the start, so a row added later with a caption alone is short of
    // items, not of columns.
    list.setColumnCount(10);
    addListRow(list, "Иван Петров  (1234567)", {"", "", "", "", "", "1.50", "12.50", "15", "10.2003"});
    addListRow(list, "501234567", {"", "", "", "", "", "2.00", "3.00", "7", "10.2003"});
}

// "." decimals and "," thousands, as under the C locale.
const NumberLocale kPoint;

QList<double> values(const ChartWalk &walk)
{
    QList<double> v;
    for (const ChartPoint &p : walk.points)
        v << p.value;
    return v;
}

QStringList labels(const ChartWalk &walk)
{
    QStringList l;
    for (const ChartPoint &p : walk.points)
        l << p.label;
    return l;
}

// A summary run of three groups as the report hands it to a view; a
// stopped run leaves the last group open.
void summaryRun(ReportSink &sink, const NumberLocale &locale, bool stopped)
{
    auto money = [](double v) { return *Money::fromDouble(v); };
    // A sink can be run twice: theReportsOwnViews sends a second run into the same models and
    // expects the points of that run alone, so begin has to drop what the first one left.
    sink.begin(false);
    sink.groupOpened("Иван Петров  (501234567)", 10);
    sink.groupClosed({5400, money(12.5), 15, "10.2003"});
    sink.groupOpened("503334455", 10);
    sink.groupClosed({3601800, money(1234.25), 7, "10.2003"}); // 1000.5 hours
    sink.groupOpened("Олег  (672223344)", 11);
    if (!stopped)
        sink.groupClosed({60, money(0.35), 1, "11.2003"});
    // Totals are sent after a stopped run too. They must not turn into points: a complete run of
    // three groups is expected to give exactly three.
    sink.totals({}, totalsTexts({}, locale));
}

} // namespace

class TestCharts : public QObject
{
    Q_OBJECT

private slots:
    void treeWalk_data()
    {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("money") << int(ChartQuantity::Money) << QList<double>{12.5, 3};
        // The tree is read by its seconds: 5400 / 3600 = 1.5 and 7200 / 3600 = 2, although both
        // lines say 1.50 hours.
        QTest::newRow("time in hours") << int(ChartQuantity::Time) << QList<double>{1.5, 2};
        QTest::newRow("count") << int(ChartQuantity::Count) << QList<double>{15, 7};
    }

    void treeWalk()
    {
        QFETCH(int, quantity);
        QFETCH(QList<double>, expected);
        QStandardItemModel tree;
        fillSummaryTree(tree);
        const ChartWalk walk = readReportView(tree, true, ChartQuantity(quantity), kPoint);
        QVERIFY(!walk.tooMany);
        QVERIFY(!walk.error);
        QCOMPARE(values(walk), expected);
        // A named subscriber gives the name and one space; a nameless one
        // (the number alone) an empty label.
        QCOMPARE(labels(walk), (QStringList{"Иван Петров ", ""}));
        QCOMPARE(walk.points.at(1).x, 1);
    }

    void listWalk_data()
    {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("money") << int(ChartQuantity::Money) << QList<double>{12.5, 3};
        QTest::newRow("time as the column says") << int(ChartQuantity::Time) << QList<double>{1.5, 2};
        QTest::newRow("count") << int(ChartQuantity::Count) << QList<double>{15, 7};
    }

    void listWalk()
    {
        QFETCH(int, quantity);
        QFETCH(QList<double>, expected);
        QStandardItemModel list;
        fillSummaryList(list);
        const ChartWalk walk = readReportView(list, false, ChartQuantity(quantity), kPoint);
        QVERIFY(!walk.error);
        QCOMPARE(values(walk), expected);
        // Name, two spaces and the month; a nameless subscriber one space.
        QCOMPARE(labels(walk), (QStringList{"Иван Петров  10.2003", " 10.2003"}));
    }

    void theReportsOwnViews_data()
    {
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QChar>("thousands");
        QTest::newRow("point") << QChar(u'.') << QChar(u',');
        QTest::newRow("comma") << QChar(u',') << QChar(u'\u00a0');
    }

    // The views the report fills, read back under the separators they were
    // written with.
    void theReportsOwnViews()
    {
        QFETCH(QChar, decimal);
        QFETCH(QChar, thousands);
        // The same separators write the texts and read them back. Under the comma row 1234.25 has
        // a comma before the kopecks, which the point locale would take for a thousands separator.
        const NumberLocale locale{decimal, thousands};
        ViewFormats formats;
        formats.locale = locale;
        ReportTreeModel tree;
        ReportListModel list;
        tree.setFormats(formats);
        list.setFormats(formats);
        summaryRun(tree, locale, false);
        summaryRun(list, locale, false);

        // The list shows money to the kopeck, the tree all of it; the list's
        // hours have thousands separators.
        QCOMPARE(values(readReportView(tree, true, ChartQuantity::Money, locale)),
                 (QList<double>{12.5, 1234.25, 0.35}));
        QCOMPARE(values(readReportView(list, false, ChartQuantity::Money, locale)),
                 (QList<double>{12.5, 1234.25, 0.35}));
        // The tree keeps full precision, as it works from seconds: 3601800 / 3600 = 1000.5, and 60
        // seconds stay 60 / 3600 = 0.01667. The list below gives back its rounded text, 0.02.
        QCOMPARE(values(readReportView(tree, true, ChartQuantity::Time, locale)),
                 (QList<double>{1.5, 1000.5, 60 / 3600.0}));
        QCOMPARE(values(readReportView(list, false, ChartQuantity::Time, locale)), (QList<double>{1.5, 1000.5, 0.02}));
        QCOMPARE(values(readReportView(tree, true, ChartQuantity::Count, locale)), (QList<double>{15, 7, 1}));
        QCOMPARE(labels(readReportView(tree, true, ChartQuantity::Count, locale)),
                 (QStringList{"Иван Петров ", "", "Олег "}));
        QCOMPARE(labels(readReportView(list, false, ChartQuantity::Count, locale)),
                 (QStringList{"Иван Петров  10.2003", " 10.2003", "Олег  11.2003"}));

        // A stopped run: the tree's open header adds nothing, the list's
        // caption-only row ends the walk with the points before it.
        summaryRun(tree, locale, true);
        summaryRun(list, locale, true);
        const ChartWalk fromTree = readReportView(tree, true, ChartQuantity::Money, locale);
        QVERIFY(!fromTree.error);
        QCOMPARE(values(fromTree), (QList<double>{12.5, 1234.25}));
        const ChartWalk fromList = readReportView(list, false, ChartQuantity::Money, locale);
        // An error does not void the walk: the points read before it stay in the result, next to
        // the error text.
        QVERIFY(fromList.error);
        QCOMPARE(values(fromList), (QList<double>{12.5, 1234.25}));
    }

    void detailedReports()
    {
        // The tree of a detailed report: the walk ends at the first call line,
        // before any point.
        QStandardItemModel tree;
        auto *header = new QStandardItem("Иван Петров  (1234567) - Октябрь");
        auto *folder = new QStandardItem("Детализация звонков");
        folder->appendRow(new QStandardItem(
            "01.10.2003 09:05:00 - Мобильный исход.                             1234567  2.50 мин.   1.5 грн."));
        // The folder of calls goes in ahead of the summary lines, so the walk comes to a call line
        // first. It ends there without an error, even though readable sums follow.
        header->appendRow(folder);
        header->appendRow(new QStandardItem("Потраченное время: 150 сек. (0.04 час.)"));
        header->appendRow(new QStandardItem("Потраченные деньги: 1.5 грн."));
        header->appendRow(new QStandardItem("Количество звонков: 1"));
        tree.appendRow(header);
        for (ChartQuantity q : {ChartQuantity::Money, ChartQuantity::Time, ChartQuantity::Count}) {
            const ChartWalk walk = readReportView(tree, true, q, kPoint);
            QVERIFY(walk.points.isEmpty());
            QVERIFY(!walk.error);
        }

        // The list of a detailed report: one point per call; the time is the
        // minutes column, the count always 1.
        QStandardItemModel list(0, 10);
        addListRow(list, "Иван Петров  (1234567)",
                   {"01.10.2003", "09:05:00", "Мобильный исход.", "", "1234567", "2.50", "1.50", "1", "10.2003"});
        addListRow(list, "Иван Петров  (1234567)",
                   {"01.10.2003", "11:00:00", "SMS-ка", "", "1234568", "1.17E3", "0.25", "1", "10.2003"});
        // Minutes are taken as they stand, with no conversion to hours: 2.50 gives 2.5, and the
        // exponent form 1.17E3 gives 1170.
        QCOMPARE(values(walkReportList(list, ChartQuantity::Time, kPoint)), (QList<double>{2.5, 1170}));
        QCOMPARE(values(walkReportList(list, ChartQuantity::Count, kPoint)), (QList<double>{1, 1}));
    }

    void limit_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::addColumn<int>("entries"); // nodes of the tree, rows of the list
        QTest::addColumn<bool>("tooMany");
        QTest::newRow("empty tree") << true << 0 << false;
        // The limit is 100, and 100 itself still passes. A tree is measured in nodes, children
        // included, so its 100 nodes are 25 groups; a list is measured in rows.
        QTest::newRow("tree of 100 nodes") << true << 100 << false;
        QTest::newRow("tree of 101 nodes") << true << 101 << true;
        QTest::newRow("empty list") << false << 0 << false;
        QTest::newRow("list of 100 rows") << false << 100 << false;
        QTest::newRow("list of 101 rows") << false << 101 << true;
    }

    void limit()
    {
        QFETCH(bool, tree);
        QFETCH(int, entries);
        QFETCH(bool, tooMany);
        QStandardItemModel model(0, tree ? 1 : 10);
        if (tree) {
            // 100 / 4 = 25 full entries; for 101 the division leaves 1, which the lone header
            // below makes up. Remainders of 2 or 3 would not give the number of nodes asked for.
            for (int i = 0; i < entries / 4; ++i)
                addTreeEntry(model, {QStringLiteral("A%1  (1) - Май").arg(i), "60", "1", "1"});
            if (entries % 4) // a stopped report's header, with no summaries
                model.appendRow(new QStandardItem("Б  (2) - Май"));
        } else {
            for (int i = 0; i < entries; ++i)
                addListRow(model, QStringLiteral("A%1  (1)").arg(i),
                           {"", "", "", "", "", "0.02", "1.00", "1", "05.2004"});
        }
        const ChartWalk walk = readReportView(model, tree, ChartQuantity::Count, kPoint);
        QCOMPARE(walk.tooMany, tooMany);
        QVERIFY(!walk.error);
        // A view over the limit gives no points at all, not the first hundred, and this is
        // reported by the flag and not as an error.
        QCOMPARE(walk.points.size(), tooMany ? 0 : (tree ? entries / 4 : entries));
    }

    void unreadableValueEndsTheWalk_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::addColumn<QString>("message");
        QTest::newRow("list row of a stopped report") << false << "List index out of bounds (8)";
        // The message quotes the text as cut from the line, with the space after the colon still
        // in front.
        QTest::newRow("money text in the tree") << true << "' 1,2,3' is not a valid floating point value";
    }

    void unreadableValueEndsTheWalk()
    {
        QFETCH(bool, tree);
        QFETCH(QString, message);
        QStandardItemModel model;
        if (tree) {
            fillSummaryTree(model);
            // A readable entry follows the broken one in both models, so the test can tell a walk
            // that ends from one that skips.
            addTreeEntry(model, {"Б  (2) - Май", "1", "1,2,3", "1"});
            addTreeEntry(model, {"В  (3) - Май", "1", "4", "1"});
        } else {
            fillSummaryList(model);
            addListRow(model, "Б  (2)", {});
            addListRow(model, "В  (3)", {"", "", "", "", "", "2.00", "4.00", "7", "10.2003"});
        }
        const ChartWalk walk = readReportView(model, tree, ChartQuantity::Money, kPoint);
        // Without an error an empty text is compared, so the test fails with a message where
        // dereferencing the empty optional would be undefined.
        QCOMPARE(walk.error.value_or(QString()), message);
        QCOMPARE(values(walk), (QList<double>{12.5, 3}));
    }

    void numbersUnderTheUsersLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("reads");
        const QLocale c = QLocale::c();
        const QLocale de(QLocale::German);
        const QLocale ru(QLocale::Russian);
        QTest::newRow("C, leading space") << c << " 12.5" << 12.5 << true;
        QTest::newRow("C, thousands") << c << "1,234.50" << 1234.5 << true;
        QTest::newRow("C, exponent") << c << "1.1667E3" << 1166.7 << true;
        // A comma is a thousands separator here and needs three digits after it, so 1,5 is refused
        // and not read as 15.
        QTest::newRow("C, comma decimal") << c << "1,5" << 0.0 << false;
        QTest::newRow("C, empty") << c << "" << 0.0 << false;
        QTest::newRow("C, trailing word") << c << "12 грн" << 0.0 << false;
        QTest::newRow("C, trailing space") << c << "12.5 " << 12.5 << true;
        QTest::newRow("de, comma") << de << "12,5" << 12.5 << true;
        QTest::newRow("de, thousands") << de << "1.234,50" << 1234.5 << true;
        QTest::newRow("ru, thousands") << ru << QStringLiteral("1\u00a0234,50") << 1234.5 << true;
        QTest::newRow("ru, point") << ru << "12.5" << 0.0 << false;
    }

    void numbersUnderTheUsersLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(bool, reads);
        // A text that does not read gives an empty optional, not 0; the 0.0 in such rows is a
        // filler that is not compared.
        const std::optional<double> read = readReportNumber(text, NumberLocale::fromLocale(locale));
        QCOMPARE(read.has_value(), reads);
        if (reads)
            QCOMPARE(*read, value);
    }

    void markTexts_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("text");
        // 1234.5 of a total of 4938: 25 %.
        QTest::newRow("value") << 0 << "1,234.5";
        QTest::newRow("percent") << 1 << "25 %";
        QTest::newRow("label") << 2 << "Иван ";
        // The label ends in a space of its own and is joined with one more, hence the two spaces
        // before the percentage.
        QTest::newRow("label and percent") << 3 << "Иван  25 %";
        QTest::newRow("label and value") << 4 << "Иван  1,234.5";
        QTest::newRow("percent and total") << 5 << "25 % of 4,938";
        QTest::newRow("all together") << 6 << "Иван  25 % of 4,938";
        QTest::newRow("number in adding order") << 7 << "2";
    }

    void markTexts()
    {
        QFETCH(int, style);
        QFETCH(QString, text);
        // Value, label and x; style 7 prints x as it is, 2 and not 3.
        const ChartPoint point{1234.5, "Иван ", 2};
        QCOMPARE(markText(*markStyleFromIndex(style), point, 4938, kPoint), text);
    }

    void valueFormats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("asValue");
        QTest::addColumn<QString>("asPercent");
        QTest::newRow("zero") << 0.0 << "0"
                              << "0 %";
        QTest::newRow("whole") << 15.0 << "15"
                               << "15 %";
        // A value keeps up to three decimals and a percentage up to two, with trailing zeros
        // dropped: 2 / 3 gives 0.667 and 0.67 %.
        QTest::newRow("rounded up") << 2.0 / 3.0 << "0.667"
                                    << "0.67 %";
        QTest::newRow("tiny") << 0.0004 << "0"
                              << "0 %";
        // Percentages are written without thousands separators.
        QTest::newRow("millions") << 1234567.25 << "1,234,567.25"
                                  << "1234567.25 %";
        QTest::newRow("negative") << -1.5 << "-1.5"
                                  << "-1.5 %";
    }

    void valueFormats()
    {
        QFETCH(double, value);
        QFETCH(QString, asValue);
        QFETCH(QString, asPercent);
        QCOMPARE(formatChartValue(value, kPoint), asValue);
        QCOMPARE(formatChartPercent(value, kPoint), asPercent);
        const NumberLocale comma{u',', u'.'};
        // Builds the expected text by swapping the two separators. The # holds one of them
        // meanwhile: 1,234,567.25 becomes 1#234#567.25, then 1#234#567,25, then 1.234.567,25.
        // Replacing directly would turn both into the same sign.
        QCOMPARE(formatChartValue(value, comma),
                 QString(asValue).replace(',', '#').replace('.', ',').replace('#', '.'));
    }

    void pieOrderIsByValue()
    {
        const QList<ChartPoint> added{{1, "a", 0}, {3, "b", 1}, {2, "c", 2}, {3, "d", 3}};
        QStringList order;
        for (const ChartPoint &p : pieOrder(added))
            order << p.label + QString::number(p.x);
        // Largest first, and equal values keep their adding order: b and d both have 3, and b was
        // added earlier. The x in each text shows that a point keeps its original place number
        // when sorted.
        QCOMPARE(order, (QStringList{"b1", "d3", "c2", "a0"}));
        QCOMPARE(seriesTotal(added), 9.0);
        QCOMPARE(legendText(added.at(2), kPoint), QString("2 c"));
    }
};

QTEST_APPLESS_MAIN(TestCharts)
#include "test_charts.moc"
