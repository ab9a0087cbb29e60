/*
 * Checks the pivot of calls against the report on the same calls, then its ordering, texts and
 * output formats. For the comparison a ReportSink collects what runReport hands over, and both
 * results become maps of sums by a pair of texts. Money is counted in whole ten-thousandths, so
 * sums are compared exactly. A pivot takes two steps: runPivot reads the calls into a grid, and
 * arrangePivot turns the grid into lines with subtotals, a rest line and a total. pivotText and
 * pivotHtml write those lines out; the format tests fill grids or tables by hand.
 */
#include "analysis/pivot.h"
#include "analysis/pivottext.h"
#include "reports/reporterror.h"
#include "reportsupport.h"
#include "subscribers/subscribermodels.h"
#include "subscribers/subscriberviews.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>
#include <map>

using namespace telvoro::analysis;
using telvoro::test::CallRow;
using telvoro::test::ReportFixture;

// Lets the test tables hold these types in a column, for addColumn and QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(telvoro::reports::ReportCriteria)
Q_DECLARE_METATYPE(std::optional<telvoro::analysis::Dimension>)

namespace {

// What the report hands over, summed by a pair of texts.
using Sums = std::map<std::pair<QString, QString>, PivotCell>;

// Sums a summary run's lines by subscriber and month, as the list shows them.
class SummarySums final : public ReportSink
{
public:
    Sums sums;
    void begin(bool) override { }
    void groupOpened(const QString &label, qint64) override { m_label = label; }
    void callCounted(const CountedCall &) override { }
    void groupClosed(const GroupSummary &s) override
    {
        // Added and not assigned, so that several lines with the same subscriber and month sum up;
        // a new key starts from a zero cell.
        sums[{m_label, s.monthText}] += PivotCell{s.money, s.seconds, s.count};
    }
    void totals(const ReportTotals &, const TotalsTexts &) override { }

private:
    // Label of the group opened last. groupClosed takes it from here, so it counts on groupOpened
    // having come first.
    QString m_label;
};

// Sums a detail run's calls by day and hour.
class DetailSums final : public ReportSink
{
public:
    Sums sums;
    void begin(bool) override { }
    void groupOpened(const QString &, qint64) override { }
    void callCounted(const CountedCall &c) override
    {
        // The key must be spelled as the pivot spells its days and hours: a call at 23:59:59 on 12
        // October 2003 goes under "12.10.2003" and "23:00". Each call counts as 1.
        sums[{c.callData.toString(u"dd.MM.yyyy"),
              QStringLiteral("%1:00").arg(c.callTime.hour(), 2, 10, QLatin1Char('0'))}] +=
            PivotCell{c.money, c.timeCall, 1};
    }
    void groupClosed(const GroupSummary &) override { }
    void totals(const ReportTotals &, const TotalsTexts &) override { }
};

// The cells of a grid with one row and one column dimension, by their texts;
// empty cells left out.
Sums cellsOf(const PivotGrid &grid)
{
    Sums cells;
    for (const PivotGrid::Row &row : grid.rows) {
        for (qsizetype c = 0; c < grid.columns.size(); ++c) {
            // The grid has a cell for every pair of row and column, while a sink has entries only
            // for what was reported. Zero cells are dropped so that the two maps can be equal.
            if (row.cells.at(c) != PivotCell())
                cells[{row.key.text, grid.columns.at(c).text}] = row.cells.at(c);
        }
    }
    return cells;
}

// Writes one line for each pair in the map's sorted order, so equal sums give equal text and a
// failed comparison prints readable cells. Money is written in units, not rounded.
QString describe(const Sums &sums)
{
    QStringList out;
    for (const auto &[key, cell] : sums)
        out << QStringLiteral("%1|%2: %3 %4s x%5")
                   .arg(key.first, key.second)
                   .arg(cell.money.units())
                   .arg(cell.seconds)
                   .arg(cell.count);
    return out.join(u'\n');
}

// Makes money from ten-thousandths: money(3000) is 0.30.
Money money(qint64 units)
{
    return Money::fromUnits(units);
}

// Three months of calls of four subscribers in two groups and in none; the
// table goes month by month, each subscriber's calls of a month together,
// as an import of monthly logs leaves them. Prices like 0.1 and 0.2 do not
// add up in binary floating point.
struct PivotData
{
    ReportFixture f;
    PivotData()
    {
        const qint64 store = f.addGroup(QStringLiteral("Склад"));
        const qint64 office = f.addGroup(QStringLiteral("Офис"));
        f.addUser(1111111, 50.0, QStringLiteral("Андреев"), store);
        f.addUser(2222222, 0.1, QStringLiteral("Борисов"), store);
        f.addUser(3333333, 12.34, QStringLiteral("Васильев"), office);
        // This subscriber has neither name nor group, so it shows as the bare "4444444" under "Без
        // группы".
        f.addUser(4444444, std::nullopt);
        const QList<double> prices{0.1, 0.2, 0.7, 1.005, 0.3, 2.25, 0.01};
        // Counts the calls across all months and subscribers. The varying fields are derived from
        // it, so the table is the same in each run.
        int n = 0;
        for (const char *month : {"10", "11", "12"}) {
            for (const char *abon : {"1111111", "2222222", "3333333", "4444444"}) {
                // n has already grown when the step is taken. From n = 0 the days are 1, then 1 +
                // 3 = 4, then 4 + 4 = 8, and 8 + 2 = 10 ends the loop. That makes three calls for
                // each subscriber and month, 36 in all, and n is divisible by 3 again at the next
                // start.
                for (int day = 1; day <= 9; day += 2 + n % 3) {
                    CallRow call;
                    call.abon = QString::fromLatin1(abon);
                    call.date =
                        QStringLiteral("2003-%1-%2").arg(QLatin1String(month)).arg(day, 2, 10, QLatin1Char('0'));
                    // Hours run from 6 to 22, since the remainder is at most 16. The call with n =
                    // 3 is at 21:03, the first one at 06:00.
                    call.time = QStringLiteral("%1:%2:00")
                                    .arg(6 + (n * 5) % 17, 2, 10, QLatin1Char('0'))
                                    .arg(n % 60, 2, 10, QLatin1Char('0'));
                    call.type = 1 + n % 9;
                    // Every fourth call has the number with 555 in it, the only one that the
                    // "number filter" criteria can match.
                    call.number = n % 4 == 0 ? QStringLiteral("0445550001") : QStringLiteral("067%1").arg(7000000 + n);
                    // n is divisible by 3 at the first call of each run, so the calls of day 1 are
                    // the ones without a direction.
                    call.direction = n % 3 == 0 ? std::optional<QString>() : QStringLiteral("Киев");
                    call.timeCall = 10 + (n * 37) % 600;
                    call.price = prices.at(n % prices.size());
                    // Three places further on in a list of seven different prices, so never equal
                    // to price: for n = 0 it is 1.005 against 0.1. A sum made from the wrong one
                    // of the two can thus be told apart.
                    call.priceTarif = prices.at((n + 3) % prices.size());
                    call.month = QString::fromLatin1(month).toInt();
                    f.add(call);
                    ++n;
                }
            }
        }
        f.commit();
    }

    // Every subscriber ticked, in the tree's order.
    ReportRequest request(const ReportCriteria &criteria)
    {
        // The ticked lines come from the model that reads the data folder, so the report gets its
        // labels in the program's own form, such as "Андреев  (1111111)".
        subscribers::SubscriberTreeModel tree;
        tree.setContent(subscribers::readSubscriberViews(f.dataFolder()).roots);
        tree.setAllChecked(true);
        ReportRequest r = f.request(tree.lines());
        // Replaces the fixture's criteria as a whole, dates included.
        r.criteria = criteria;
        return r;
    }
};

// Spans every call of PivotData. Fields not set here keep their defaults, and the tests change
// their own copy.
ReportCriteria quarter()
{
    ReportCriteria c;
    c.from = QDate(2003, 10, 1);
    c.to = QDate(2003, 12, 31);
    return c;
}

} // namespace

class TestPivot final : public QObject
{
    Q_OBJECT

private slots:
    void cellsAreTheReportsSums_data()
    {
        QTest::addColumn<ReportCriteria>("criteria");
        // c goes back to quarter() before each new filter, so that a row tests its own change
        // alone. Only "fees" builds on the row before it, which is the plain quarter.
        ReportCriteria c = quarter();
        QTest::newRow("defaults") << c;
        c.abon = true;
        QTest::newRow("fees") << c;
        c = quarter();
        c.countBalancePrice = true;
        c.abon = true;
        QTest::newRow("both prices and fees") << c;
        c = quarter();
        c.countReferencePrice = false;
        c.countBalancePrice = true;
        QTest::newRow("balance price only") << c;
        c = quarter();
        c.allCalls = false;
        c.setTypeBox(2, true);
        c.setTypeBox(6, true);
        QTest::newRow("two call types") << c;
        c = quarter();
        // The start is later than the end, so the span runs over midnight, and the data has calls
        // on both sides of it. Taken as an ordinary range it would be empty, and the check of the
        // count in the test would fail.
        c.fromTime = QTime(20, 0);
        c.toTime = QTime(8, 0);
        QTest::newRow("outside working hours") << c;
        c = quarter();
        c.numberFilter = QStringLiteral("555");
        QTest::newRow("number filter") << c;
        c = quarter();
        // Of the fixture's prices only 1.005 and 2.25 lie between 1 and 3.
        c.minPrice = 1;
        c.maxPrice = 3;
        QTest::newRow("price bounds") << c;
        c = quarter();
        // Leaves out the calls of 1 November and keeps those of the 4th and 8th, so the month is
        // counted in part.
        c.from = QDate(2003, 11, 3);
        c.to = QDate(2003, 11, 30);
        QTest::newRow("part of a month") << c;
    }

    // Every cell is what the report counts: its summary lines by subscriber
    // and month, its detail calls by day and hour, its totals.
    void cellsAreTheReportsSums()
    {
        QFETCH(ReportCriteria, criteria);
        PivotData data;
        ReportRequest request = data.request(criteria);
        ReportControl control;

        SummarySums summary;
        const ReportOutcome outcome = runReport(request, summary, control);
        // Keeps the comparison from passing on two empty results if a filter lets nothing through.
        QVERIFY(outcome.totals.count > 0);
        // A layout is the list of row dimensions, then the column dimension.
        const PivotGrid byMonth = runPivot(request, {{Dimension::Subscriber}, Dimension::Month}, control);
        QCOMPARE(describe(cellsOf(byMonth)), describe(summary.sums));
        QCOMPARE(byMonth.total, PivotCell({outcome.totals.money, outcome.totals.seconds, outcome.totals.count}));

        // The detail calls carry no fee: they are compared without one.
        request.criteria.abon = false;
        // Detail is on for the report alone and goes off again before runPivot; the other criteria
        // stay the same for both.
        request.criteria.detail = true;
        DetailSums detail;
        const ReportOutcome detailOutcome = runReport(request, detail, control);
        request.criteria.detail = false;
        const PivotGrid byHour = runPivot(request, {{Dimension::Day}, Dimension::Hour}, control);
        QCOMPARE(describe(cellsOf(byHour)), describe(detail.sums));
        // Fees change the money but neither the time nor the number of calls. The money therefore
        // comes from the run without fees, while seconds and count can still come from the first
        // run.
        QCOMPARE(byHour.total, PivotCell({detailOutcome.totals.money, outcome.totals.seconds, outcome.totals.count}));
    }

    // Subtotals, the total line and the total column add up exactly, to the
    // ten-thousandth, on prices whose doubles do not.
    void subtotalsAndTotalsAddUp_data()
    {
        // The enum goes through the table as an int and is cast back in the test.
        QTest::addColumn<int>("value");
        QTest::newRow("money") << int(PivotValue::Money);
        QTest::newRow("time") << int(PivotValue::Time);
        QTest::newRow("count") << int(PivotValue::Count);
    }

    void subtotalsAndTotalsAddUp()
    {
        QFETCH(int, value);
        PivotData data;
        ReportCriteria criteria = quarter();
        criteria.abon = true;
        ReportControl control;
        const PivotGrid grid =
            runPivot(data.request(criteria), {{Dimension::Group, Dimension::Subscriber}, Dimension::Month}, control);
        const PivotTable table = arrangePivot(grid, PivotValue(value), {});
        QCOMPARE(table.header, QStringList({"Группа", "Абонент", "10.2003", "11.2003", "12.2003", "Итого"}));

        QStringList shape;
        // Running sums with one place for each of the three months: members for the entries of the
        // current group, subtotals for the groups so far. They rely on the order of the lines,
        // which is a group's entries, then its subtotal, with the total last.
        QList<PivotCell> members(3);
        QList<PivotCell> subtotals(3);
        PivotCell membersTotal;
        for (const PivotLine &line : table.lines) {
            shape << line.labels.join(u'/');
            PivotCell rowSum;
            for (const PivotCell &cell : line.cells)
                rowSum += cell;
            // Cells carry money, seconds and count whichever value is shown, so each of these
            // comparisons covers all three.
            QCOMPARE(rowSum, line.total); // the total column
            if (line.kind == PivotLine::Kind::Entry) {
                for (int c = 0; c < 3; ++c)
                    members[c] += line.cells.at(c);
                membersTotal += line.total;
            } else if (line.kind == PivotLine::Kind::Subtotal) {
                QCOMPARE(line.cells, members);
                QCOMPARE(line.total, membersTotal);
                for (int c = 0; c < 3; ++c)
                    subtotals[c] += line.cells.at(c);
                // The next group starts from nothing; otherwise its subtotal would be compared
                // with the entries of two groups.
                members = QList<PivotCell>(3);
                membersTotal = {};
            } else {
                // A line of any further kind fails here, for instance a rest line, since no top
                // was asked for.
                QCOMPARE(line.kind, PivotLine::Kind::Total);
                QCOMPARE(line.cells, subtotals);
                QCOMPARE(line.total, grid.total);
            }
        }
        // Groups come in the order they were added, "Склад" before "Офис", with the ungrouped
        // last. The total line has an empty second label, hence the slash at its end.
        QCOMPARE(shape, QStringList({"Склад/Андреев  (1111111)", "Склад/Борисов  (2222222)", "Склад/Итого",
                                     "Офис/Васильев  (3333333)", "Офис/Итого", "Без группы/4444444", "Без группы/Итого",
                                     "Итого/"}));

        // The total is the report's, to the unit; and one cell of 0.1 and 0.2
        // is 0.30, where the doubles make 0.30000000000000004.
        ReportControl again;
        SummarySums summary;
        const ReportOutcome outcome = runReport(data.request(criteria), summary, again);
        QCOMPARE(grid.total.money, outcome.totals.money);
        // If the doubles did add up, the check for 0.30 below would prove nothing.
        QVERIFY(0.1 + 0.2 != 0.3);
        ReportFixture small;
        small.addUser(1234567, std::nullopt, QStringLiteral("Иванов"));
        small.add({.price = 0.1});
        small.add({.price = 0.2});
        // With no column dimension a row has its total only, so the text ends up with a single
        // value column.
        const PivotGrid tiny = runPivot(small.request({telvoro::test::tickedLine(QStringLiteral("Иванов  (1234567)"))}),
                                        {{Dimension::Subscriber}, std::nullopt}, again);
        // 0.1 and 0.2 are 1000 and 2000 units.
        QCOMPARE(tiny.total.money, money(3000));
        QCOMPARE(pivotText(arrangePivot(tiny, PivotValue::Money, {}), PivotFormat::Tsv),
                 QByteArray("Абонент\tИтого\nИванов  (1234567)\t0.30\nИтого\t0.30\n"));
    }

    // Top N keeps the N largest outer rows; "Прочие" holds the rest, so that
    // together they are the whole, column by column.
    void topAndOthersAreTheWhole_data()
    {
        // There are four subscribers: a top of 1 to 3 leaves a rest, 4 takes them all, and 9 asks
        // for more than exist.
        QTest::addColumn<int>("top");
        QTest::addColumn<QString>("column"); // empty: by the total
        QTest::addColumn<int>("value");
        QTest::newRow("top 1") << 1 << QString() << int(PivotValue::Money);
        QTest::newRow("top 2 by time") << 2 << QString() << int(PivotValue::Time);
        QTest::newRow("top 3 by a month") << 3 << QStringLiteral("11.2003") << int(PivotValue::Money);
        QTest::newRow("every row") << 4 << QString() << int(PivotValue::Count);
        QTest::newRow("more than there are") << 9 << QString() << int(PivotValue::Money);
    }

    void topAndOthersAreTheWhole()
    {
        QFETCH(int, top);
        QFETCH(QString, column);
        QFETCH(int, value);
        PivotData data;
        ReportControl control;
        ReportCriteria criteria = quarter();
        criteria.abon = true;
        const PivotGrid grid = runPivot(data.request(criteria), {{Dimension::Subscriber}, Dimension::Month}, control);
        QCOMPARE(grid.rows.size(), 4);
        PivotOrder order;
        order.top = top;
        if (!column.isEmpty()) {
            order.by = PivotOrder::By::Column;
            order.column = column;
        }
        const PivotTable table = arrangePivot(grid, PivotValue(value), order);
        // -1 when the test row names no column; sortValue then takes the total.
        const qsizetype columnIndex = table.columns.indexOf(column);
        const auto sortValue = [&](const PivotLine &line) {
            return valueOf(columnIndex >= 0 ? line.cells.at(columnIndex) : line.total, PivotValue(value));
        };

        // The final + 1 in the expected size is the total line. A top of 1 gives 1 + 1 + 1 = 3
        // lines; 4 and 9 both keep 4 rows, have no rest line and give 5.
        const qsizetype kept = std::min<qsizetype>(top, 4);
        const bool others = top < 4;
        QCOMPARE(table.lines.size(), kept + (others ? 1 : 0) + 1);
        QList<PivotCell> sum(3);
        PivotCell sumTotal;
        // Stops short of the total line, which would double the sums.
        for (qsizetype i = 0; i < table.lines.size() - 1; ++i) {
            const PivotLine &line = table.lines.at(i);
            QCOMPARE(line.kind, i < kept ? PivotLine::Kind::Entry : PivotLine::Kind::Others);
            for (int c = 0; c < 3; ++c)
                sum[c] += line.cells.at(c);
            sumTotal += line.total;
            // The rest line is not compared: it stays after the kept rows even if its sum is
            // larger than theirs.
            if (i > 0 && i < kept)
                QVERIFY(sortValue(table.lines.at(i - 1)) >= sortValue(line));
        }
        if (others) {
            QCOMPARE(table.lines.at(kept).labels, QStringList({"Прочие"}));
            // No row left out is larger than the last one kept.
            qint64 smallestKept = sortValue(table.lines.at(kept - 1));
            // The rest line does not tell which rows it holds, so they are found in the grid as
            // those whose text is not among the kept labels.
            for (const PivotGrid::Row &row : grid.rows) {
                bool shown = false;
                for (qsizetype i = 0; i < kept; ++i)
                    shown = shown || table.lines.at(i).labels.first() == row.key.text;
                if (!shown)
                    QVERIFY(valueOf(columnIndex >= 0 ? row.cells.at(columnIndex) : row.total, PivotValue(value)) <=
                            smallestKept);
            }
        }
        QCOMPARE(sum, table.lines.last().cells);
        QCOMPARE(sumTotal, grid.total);
        QCOMPARE(table.lines.last().kind, PivotLine::Kind::Total);
    }

    // However the table is cut into ranges and read, the pivot is the same;
    // the fees' runs of calls cross the ranges' edges.
    void sameForAnyThreadsAndRanges_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("rangeRows");
        QTest::newRow("one thread, a row a range") << 1 << 1;
        // A subscriber's calls of one month are three rows, so no such run fits into a range of
        // two. A fee that belongs to the run could be counted once for each part if the parts were
        // not joined again.
        QTest::newRow("three threads, ranges across runs of calls") << 3 << 2;
        QTest::newRow("one per core, the pivot's ranges") << 0 << 0;
    }

    void sameForAnyThreadsAndRanges()
    {
        QFETCH(int, threads);
        QFETCH(int, rangeRows);
        PivotData data;
        ReportCriteria criteria = quarter();
        criteria.abon = true;
        ReportRequest request = data.request(criteria);
        const PivotLayout layout{{Dimension::Group, Dimension::Subscriber}, Dimension::Month};
        ReportControl control;
        // Made before threads and rangeRows are set, so it uses what the request holds by default.
        const QByteArray expected =
            pivotText(arrangePivot(runPivot(request, layout, control), PivotValue::Money, {}), PivotFormat::Tsv);
        // The header, four entries, three subtotals and the total make nine lines. A shorter text
        // would mean that the comparison covers only part of the data.
        QVERIFY(expected.count('\n') > 8);
        request.threads = threads;
        request.rangeRows = rangeRows;
        const QByteArray cut =
            pivotText(arrangePivot(runPivot(request, layout, control), PivotValue::Money, {}), PivotFormat::Tsv);
        QCOMPARE(cut, expected);
    }

    // Sorting by a column, either way; rows of equal value keep their order.
    void sortsByAnyColumn()
    {
        PivotGrid grid;
        grid.layout = {{Dimension::Subscriber}, Dimension::Month};
        grid.columns = {{1, "10.2003"}, {2, "11.2003"}};
        // Takes the money of October and November in units. The total is worked out here because
        // no runPivot fills this grid; with one call in each cell it counts two.
        const auto row = [](qint64 order, const char *text, qint64 oct, qint64 nov) {
            return PivotGrid::Row{{order, QString::fromUtf8(text)},
                                  {{money(oct), 0, 1}, {money(nov), 0, 1}},
                                  {money(oct + nov), 0, 2},
                                  {}};
        };
        // The totals are 6, 10, 5 and 3. "А" and "В" are equal in October, which shows whether
        // ties keep their order.
        grid.rows = {row(0, "А", 5, 1), row(1, "Б", 1, 9), row(2, "В", 5, 0), row(3, "Г", 0, 3)};
        const auto firstLabels = [&](const PivotOrder &order) {
            QStringList labels;
            for (const PivotLine &line : arrangePivot(grid, PivotValue::Money, order).lines)
                labels << line.labels.first();
            return labels;
        };
        QCOMPARE(firstLabels({}), QStringList({"А", "Б", "В", "Г", "Итого"}));
        // October falls 5, 5, 1, 0, and "А" stays ahead of "В" as in the grid. The third member
        // asks for falling order and the fourth is the top, where 0 sets no limit.
        QCOMPARE(firstLabels({PivotOrder::By::Column, "10.2003", true, 0}), QStringList({"А", "В", "Б", "Г", "Итого"}));
        // November rises 0, 1, 3, 9. The total line stays at the end in either direction.
        QCOMPARE(firstLabels({PivotOrder::By::Column, "11.2003", false, 0}),
                 QStringList({"В", "А", "Г", "Б", "Итого"}));
        // The totals 10 and 6 are kept; "В" and "Г" go into the rest line.
        QCOMPARE(firstLabels({PivotOrder::By::Total, {}, true, 2}), QStringList({"Б", "А", "Прочие", "Итого"}));
        // hasColumn tells beforehand whether an order can be applied. arrangePivot throws for a
        // column the grid does not have and falls back to no other order.
        QVERIFY(hasColumn(grid, "11.2003") && !hasColumn(grid, "12.2003"));
        QVERIFY_THROWS_EXCEPTION(ReportError,
                                 arrangePivot(grid, PivotValue::Money, {PivotOrder::By::Column, "12.2003"}));
    }

    // Group, weekday, hour, type, direction and number name their cells as
    // the program names those things.
    void dimensionTexts()
    {
        ReportFixture f;
        const qint64 store = f.addGroup(QStringLiteral("Склад"));
        f.addUser(1234567, std::nullopt, QStringLiteral("Иванов"), store);
        f.add({.date = "2003-10-06", .time = "09:15:00", .type = 6, .direction = "Польша", .number = "0048221"});
        // Given neither direction nor number. Such calls must get a row with a text of its own
        // below and not drop out of the pivot.
        f.add({.date = "2003-10-12", .time = "23:59:59", .type = 3});
        subscribers::SubscriberTreeModel tree;
        tree.setContent(subscribers::readSubscriberViews(f.dataFolder()).roots);
        tree.setAllChecked(true);
        ReportRequest request = f.request(tree.lines());
        ReportControl control;
        // Runs one pivot for the given dimension, without columns, and returns the row texts in
        // the grid's own order.
        const auto keys = [&](Dimension dimension) {
            QStringList texts;
            for (const PivotGrid::Row &row : runPivot(request, {{dimension}, std::nullopt}, control).rows)
                texts << row.key.text;
            return texts;
        };
        QCOMPARE(keys(Dimension::Group), QStringList({"Склад"}));
        // 6 October 2003 was a Monday and the 12th a Sunday.
        QCOMPARE(keys(Dimension::Weekday), QStringList({"Понедельник", "Воскресенье"}));
        // 23:59:59 belongs to the hour that began at 23:00; nothing is rounded up.
        QCOMPARE(keys(Dimension::Hour), QStringList({"09:00", "23:00"}));
        // Type 3 stands before type 6 although its call is the later one, so the rows do not
        // follow the dates.
        QCOMPARE(keys(Dimension::CallType), QStringList({"Мобильные входящие", "Международные исходящие"}));
        QCOMPARE(keys(Dimension::Direction), QStringList({"Польша", "Без направления"}));
        QCOMPARE(keys(Dimension::OtherNumber), QStringList({"0048221", "Без номера"}));
        QCOMPARE(keys(Dimension::Day), QStringList({"06.10.2003", "12.10.2003"}));
    }

    void refusesBadLayouts_data()
    {
        QTest::addColumn<QList<Dimension>>("rows");
        QTest::addColumn<std::optional<Dimension>>("columns");
        // A layout takes one or two row dimensions, and no dimension may come twice, be it among
        // the rows or in both rows and columns. Going without a column dimension is allowed, so
        // the empty optional is not what gets the rows below refused.
        QTest::newRow("no rows") << QList<Dimension>{} << std::optional<Dimension>(Dimension::Month);
        QTest::newRow("three rows") << QList<Dimension>{Dimension::Group, Dimension::Subscriber, Dimension::Day}
                                    << std::optional<Dimension>();
        QTest::newRow("a row twice") << QList<Dimension>{Dimension::Day, Dimension::Day} << std::optional<Dimension>();
        QTest::newRow("rows and columns alike")
            << QList<Dimension>{Dimension::Month} << std::optional<Dimension>(Dimension::Month);
    }

    void refusesBadLayouts()
    {
        QFETCH(QList<Dimension>, rows);
        QFETCH(std::optional<Dimension>, columns);
        ReportFixture f;
        ReportControl control;
        QVERIFY_THROWS_EXCEPTION(ReportError, runPivot(f.request({}), {rows, columns}, control));
    }

    // Files get every digit; the window rounds to the kopeck, halves away
    // from zero, and shows no "-0.00".
    void moneyAndTimeTexts_data()
    {
        QTest::addColumn<qint64>("units");
        // money is the text for files, shown the text for the window; units are ten-thousandths.
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "0.00"
                              << "0.00";
        QTest::newRow("kopecks") << qint64(3000) << "0.30"
                                 << "0.30";
        QTest::newRow("ten-thousandths") << qint64(1) << "0.0001"
                                         << "0.00";
        QTest::newRow("below half a kopeck") << qint64(49) << "0.0049"
                                             << "0.00";
        // 12.305 lies exactly between two kopecks and goes up. The file text drops the last zero
        // of 12.3050 but keeps at least two places, as 0.30 above does.
        QTest::newRow("half a kopeck") << qint64(123050) << "12.305"
                                       << "12.31";
        // -0.0005 rounds to nothing, so the minus sign has to go as well. The next row, -0.005, is
        // half a kopeck and goes away from zero to -0.01.
        QTest::newRow("below zero") << qint64(-5) << "-0.0005"
                                    << "0.00";
        QTest::newRow("half a kopeck below zero") << qint64(-50) << "-0.005"
                                                  << "-0.01";
        // Has more digits than a double can hold exactly, so a way through floating point would
        // change the last ones.
        QTest::newRow("large") << qint64(123456789012345678) << "12345678901234.5678"
                               << "12345678901234.57";
        // The lowest qint64 has no positive counterpart; negating it to write the digits would
        // overflow.
        QTest::newRow("the lowest") << std::numeric_limits<qint64>::min() << "-922337203685477.5808"
                                    << "-922337203685477.58";
    }

    void moneyAndTimeTexts()
    {
        QFETCH(qint64, units);
        QFETCH(QString, money);
        QFETCH(QString, shown);
        QCOMPARE(moneyText(Money::fromUnits(units)), money);
        QCOMPARE(shownCellText({Money::fromUnits(units), 0, 0}, PivotValue::Money), shown);
    }

    // The printed page: labels as text, not markup; subtotal and total
    // lines bold, values to the kopeck and right-aligned.
    void printedPage()
    {
        PivotTable table;
        table.layout = {{Dimension::Group, Dimension::Subscriber}, std::nullopt};
        table.header = QStringList{"Группа", "Абонент", "Итого"};
        // With no column dimension the list of cells is empty and only the total is filled. 12345
        // units are 1.2345, printed as 1.23.
        table.lines = {{PivotLine::Kind::Entry, {"A&B", "<i>x</i>"}, {}, {Money::fromUnits(12345), 0, 1}},
                       {PivotLine::Kind::Subtotal, {"A&B", "Итого"}, {}, {Money::fromUnits(12345), 0, 1}},
                       {PivotLine::Kind::Total, {"Итого", ""}, {}, {Money::fromUnits(12345), 0, 1}}};
        const QString html = pivotHtml(table, QStringLiteral("Сводка <1>"));
        // The title is escaped in the same way as the labels.
        QVERIFY(html.contains(QStringLiteral("<b>Сводка &lt;1&gt;</b>")));
        QVERIFY(html.contains(QStringLiteral("<tr><td>A&amp;B</td><td>&lt;i&gt;x&lt;/i&gt;</td>"
                                             "<td align=\"right\">1.23</td></tr>")));
        QVERIFY(html.contains(QStringLiteral("<tr><td><b>A&amp;B</b></td><td><b>Итого</b></td>"
                                             "<td align=\"right\"><b>1.23</b></td></tr>")));
        // One heading cell for each text in the header.
        QCOMPARE(html.count(QStringLiteral("<th>")), 3);
    }

    void durationTexts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0:00";
        QTest::newRow("under half a minute") << qint64(29) << "0:00";
        // Times are rounded to whole minutes with halves going up, so 30 seconds make a minute and
        // 29 make none.
        QTest::newRow("half a minute") << qint64(30) << "0:01";
        // 3910 seconds are 65.2 minutes, hence 1:05.
        QTest::newRow("an hour and a bit") << qint64(3600 + 5 * 60 + 10) << "1:05";
        // 59.98 minutes round to 60, which has to carry into the hour and not read 0:60.
        QTest::newRow("rounding into the hour") << qint64(3599) << "1:00";
        // Hours run on past 24 and are not turned into days.
        QTest::newRow("many hours") << qint64(250 * 3600) << "250:00";
    }

    void durationTexts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(durationText(seconds), text);
    }

    // CSV quotes what needs it, TSV replaces tabs; neither lets a label be
    // a spreadsheet formula; JSON reads back with every value.
    void fileFormats()
    {
        PivotGrid grid;
        grid.layout = {{Dimension::Direction}, std::nullopt};
        // The first label begins like a formula; the second holds a comma, quotes and a tab, the
        // signs that CSV and TSV treat differently.
        grid.rows = {{{0, "=HYPERLINK(\"x\")"}, {}, {money(1005), 61, 2}, {}},
                     {{0, "Киев, \"Центр\"\tА"}, {}, {money(-3000), 30, 1}, {}}};
        // Set by hand to agree with the rows: 1005 - 3000 = -1995 units, 61 + 30 seconds, 2 + 1
        // calls.
        grid.total = {money(-1995), 91, 3};
        const PivotTable table = arrangePivot(grid, PivotValue::Money, {});
        // The apostrophe before the equals sign keeps the label plain text in a spreadsheet.
        // Quotes inside a quoted field are doubled, and the tab may stay there. The amount -0.30
        // gets no apostrophe although it begins with a minus, because it is a value and not a
        // label.
        QCOMPARE(pivotText(table, PivotFormat::Csv),
                 QByteArray("Направление,Итого\n\"'=HYPERLINK(\"\"x\"\")\",0.1005\n\"Киев, \"\"Центр\"\"\tА\",-0.30\n"
                            "Итого,-0.1995\n"));
        // Nothing is quoted here, so quotes stay as they are and the tab in the label becomes a
        // space; left in, it would begin another column.
        QCOMPARE(pivotText(table, PivotFormat::Tsv),
                 QByteArray("Направление\tИтого\n'=HYPERLINK(\"x\")\t0.1005\nКиев, \"Центр\" А\t-0.30\n"
                            "Итого\t-0.1995\n"));

        const PivotTable times = arrangePivot(grid, PivotValue::Time, {});
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(pivotText(times, PivotFormat::Json), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject root = json.object();
        QCOMPARE(root.value("rows").toArray(), QJsonArray({"direction"}));
        // Qt reports an absent key as undefined, for which isNull is false, so the key has to be
        // written out with a null.
        QVERIFY(root.value("columns").isNull());
        QCOMPARE(root.value("value").toString(), "time");
        const QJsonArray lines = root.value("lines").toArray();
        QCOMPARE(lines.size(), 3);
        // The label reads back with its tab, since JSON can escape it where TSV has to replace it.
        QCOMPARE(lines.at(1).toObject().value("labels").toArray(), QJsonArray({"Киев, \"Центр\"\tА"}));
        QCOMPARE(lines.at(2).toObject().value("kind").toString(), "total");
        // 91 seconds are about 1.52 minutes and round to two.
        QCOMPARE(lines.at(2).toObject().value("total").toString(), "0:02");
        const QByteArray moneyJson = pivotText(table, PivotFormat::Json);
        // Looked for in the raw text, as parsing would turn the number into a double and hide how
        // it was written. Money is a bare number, while time is a string.
        QVERIFY2(moneyJson.contains("\"total\": -0.1995}"), moneyJson.constData());
        QVERIFY(QJsonDocument::fromJson(moneyJson).isObject());
    }
};

QTEST_GUILESS_MAIN(TestPivot)
#include "test_pivot.moc"
