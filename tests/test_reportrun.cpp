/*
 * Runs whole reports over a small database and checks both what runReport hands to the view, which
 * RecordingSink keeps as lines of text, and the ReportOutcome it returns. A typical test adds
 * Calls records through ReportFixture, makes a ReportRequest, changes its criteria, runs it and
 * compares the open, call and close events with the totals. Records have to be added in the order
 * the case needs, because groups follow the stored order. Amounts in the events are Money units,
 * so 10000 stands for 1.00. Some tests run one request or one ReportControl twice, which must
 * leave nothing behind from the first run.
 */
#include "reportsupport.h"

#include "base/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <numeric>

using namespace telvoro;
using namespace telvoro::reports;
using namespace telvoro::test;

// Lets whole records and optional texts be column values in the tables below; like the other
// metatype macros it has to stand outside the namespaces.
Q_DECLARE_METATYPE(telvoro::test::CallRow)
Q_DECLARE_METATYPE(std::optional<QString>)

// The report run: which records count, how they form groups, what is handed
// to the view and how the run ends.
class TestReportRun final : public QObject
{
    Q_OBJECT

private slots:
    void emptyTable();
    void noSubscriberTicked();
    void typeBoxes_data();
    void typeBoxes();
    void money_data();
    void money();
    void feeOncePerGroup();
    void timeWindow_data();
    void timeWindow();
    void priceBounds_data();
    void priceBounds();
    void numberFilter_data();
    void numberFilter();
    void dates();
    void groupsAreRunsOfRecords();
    void emptyFieldsAbandonTheRecord_data();
    void emptyFieldsAbandonTheRecord();
    void detailHandsOverEveryCall();
    void totalsFollowTheLocale();
    void stopMidRun_data();
    void stopMidRun();
    void parallelMatchesSequential_data();
    void parallelMatchesSequential();
    void keepsTheWindowAlive_data();
    void keepsTheWindowAlive();
    void missingTableIsAnError();
    void unreadableRecordsAreCounted_data();
    void unreadableRecordsAreCounted();
    void unreadableRecordsOverRanges_data();
    void unreadableRecordsOverRanges();
    void fileWithoutCallsTableIsNamed();
};

// The report takes the subscriber's number from the brackets, 1234567, which is also the number of
// a record added with no fields set. A line may be a bare number as well, as
// groupsAreRunsOfRecords shows with 7654321.
static const QString kIvanov = u"Иванов  (1234567)"_qs;

// Gives the run a control of its own that nobody else holds, so it cannot be stopped from outside.
// Tests that press stop or set keepAlive call runReport themselves.
static ReportOutcome run(const ReportRequest &request, RecordingSink &sink)
{
    ReportControl control;
    return runReport(request, sink, control);
}

// The number of calls counted, from a run's totals.
static qint64 countedOf(ReportFixture &fixture, const QList<CallRow> &rows,
                        const std::function<void(ReportCriteria &)> &set)
{
    for (const CallRow &row : rows)
        fixture.add(row);
    // The request comes with usable criteria for one ticked subscriber, and set changes just the
    // ones a case is about. The records are added first, so the run finds them in the table.
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    set(request.criteria);
    RecordingSink sink;
    return run(request, sink).totals.count;
}

void TestReportRun::emptyTable()
{
    ReportFixture fixture;
    RecordingSink sink;
    const ReportOutcome outcome = run(fixture.request({tickedLine(kIvanov)}), sink);
    // An empty table is an end of its own, not an error. The view still gets its begin and totals
    // events, and the totals are bare zeros without units, unlike the "0.00 час." of a run that
    // finished and counted nothing.
    QCOMPARE(int(outcome.end), int(ReportEnd::EmptyTable));
    QCOMPARE(outcome.elapsedText, u"00:00:00"_qs);
    QCOMPARE(outcome.statusText, u"База пуста или повреждена."_qs);
    QCOMPARE(outcome.totalsTexts, (TotalsTexts{u"0"_qs, u"0"_qs, u"0"_qs}));
    QCOMPARE(sink.events, (QStringList{u"begin summary"_qs, u"totals 0s 0 x0 | 0 | 0 | 0"_qs}));
}

void TestReportRun::noSubscriberTicked()
{
    ReportFixture fixture;
    fixture.add({});
    RecordingSink sink;
    // The line is in the list but not ticked. The table has a record, so the run goes to its
    // normal end with zero totals, and the view gets no group at all.
    const ReportOutcome outcome = run(fixture.request({{kIvanov, true, false}}), sink);
    QCOMPARE(int(outcome.end), int(ReportEnd::Finished));
    QCOMPARE(outcome.statusText, u"Отчет создан."_qs);
    QCOMPARE(outcome.totals.count, 0);
    QCOMPARE(outcome.totalsTexts, (TotalsTexts{u"0.00 час."_qs, u"0.00 грн."_qs, u"0"_qs}));
    QCOMPARE(sink.body(), QStringList());
}

void TestReportRun::typeBoxes_data()
{
    QTest::addColumn<bool>("allCalls");
    QTest::addColumn<QList<int>>("ticked");  // codes whose boxes are ticked
    QTest::addColumn<QList<int>>("counted"); // of the calls of codes 0, 1, 3, 4, 9, 12
    QTest::newRow("all calls, codes without a box too") << true << QList<int>{} << QList<int>{0, 1, 3, 4, 9, 12};
    QTest::newRow("CheckBox4 only: mobile incoming") << false << QList<int>{3} << QList<int>{3};
    QTest::newRow("CheckBox3 only: city incoming") << false << QList<int>{4} << QList<int>{4};
    QTest::newRow("two boxes") << false << QList<int>{1, 9} << QList<int>{1, 9};
    QTest::newRow("no box") << false << QList<int>{} << QList<int>{};
}

void TestReportRun::typeBoxes()
{
    QFETCH(bool, allCalls);
    QFETCH(QList<int>, ticked);
    QFETCH(QList<int>, counted);
    ReportFixture fixture;
    // A call's duration is its type code, so the sum of seconds tells which calls were counted,
    // not just how many. Boxes 3 and 4 would both count one call, but give 3 and 4 seconds. Code 0
    // adds no seconds and shows in the count alone.
    for (int code : {0, 1, 3, 4, 9, 12})
        fixture.add({.type = code, .timeCall = code});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.criteria.allCalls = allCalls;
    for (int code : ticked)
        request.criteria.setTypeBox(code, true);
    RecordingSink sink;
    const ReportOutcome outcome = run(request, sink);
    QCOMPARE(outcome.totals.count, counted.size());
    QCOMPARE(outcome.totals.seconds, std::accumulate(counted.begin(), counted.end(), qint64(0)));
    // The boxes' own codes.
    QCOMPARE(callTypeBoxes().at(2).objectName, "CheckBox4");
    // The box names do not follow the codes: CheckBox4 stands third in the list and belongs to
    // incoming mobile calls, CheckBox3 comes after it. Sorting the list by name would tie boxes to
    // the wrong types.
    QCOMPARE(callTypeBoxes().at(2).code, CallType::MobileIn);
    QCOMPARE(callTypeBoxes().at(3).objectName, "CheckBox3");
}

void TestReportRun::money_data()
{
    QTest::addColumn<bool>("countReferencePrice");
    QTest::addColumn<bool>("countBalancePrice");
    QTest::addColumn<bool>("abon");
    QTest::addColumn<qint64>("groupUnits"); // two calls of 1.20 / 1.00 and a fee of 50
    // The two prices add up when both are chosen: 2 x (1.20 + 1.00) = 4.40, or 44000 units. The
    // fee of 50 is 500000 units on top. With neither price the calls cost nothing but still count,
    // so the group closes with x2 in every row.
    QTest::newRow("both prices") << true << true << false << qint64(44000);
    QTest::newRow("reference price") << true << false << false << qint64(24000);
    QTest::newRow("balance price") << false << true << false << qint64(20000);
    QTest::newRow("neither: every call costs 0") << false << false << false << qint64(0);
    QTest::newRow("neither, with the fee: the fee alone") << false << false << true << qint64(500000);
    QTest::newRow("both and the fee") << true << true << true << qint64(544000);
}

void TestReportRun::money()
{
    QFETCH(bool, countReferencePrice);
    QFETCH(bool, countBalancePrice);
    QFETCH(bool, abon);
    QFETCH(qint64, groupUnits);
    ReportFixture fixture;
    fixture.addUser(1234567, 50.0);
    fixture.add({.price = 1.2, .priceTarif = 1.0});
    fixture.add({.price = 1.2, .priceTarif = 1.0});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.criteria.countReferencePrice = countReferencePrice;
    request.criteria.countBalancePrice = countBalancePrice;
    request.criteria.abon = abon;
    RecordingSink sink;
    const ReportOutcome outcome = run(request, sink);
    QCOMPARE(sink.body(), (QStringList{u"open Иванов  (1234567) m10"_qs,
                                       QStringLiteral("close 120s %1 x2 10.2003").arg(groupUnits)}));
    QCOMPARE(outcome.totals.money.units(), groupUnits);
}

void TestReportRun::feeOncePerGroup()
{
    // The same subscriber in two separate runs of the table: two groups, the
    // fee twice. A record of another subscriber between them ends the first.
    ReportFixture fixture;
    fixture.addUser(1234567, 50.0);
    fixture.add({.price = 1.0});
    fixture.add({.price = 2.0});
    fixture.add({.abon = u"7654321"_qs});
    fixture.add({.price = 4.0});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.criteria.abon = true;
    RecordingSink sink;
    const ReportOutcome outcome = run(request, sink);
    // First group: 1.00 + 2.00 + 50 = 53.00; second: 4.00 + 50 = 54.00; together 107.00. The fee
    // thus belongs to a group, not to a subscriber. Three calls of 60 seconds are 180 seconds, or
    // 0.05 hours.
    QCOMPARE(sink.body(), (QStringList{u"open Иванов  (1234567) m10"_qs, u"close 120s 530000 x2 10.2003"_qs,
                                       u"open Иванов  (1234567) m10"_qs, u"close 60s 540000 x1 10.2003"_qs}));
    QCOMPARE(outcome.totals.money.units(), 1070000);
    QCOMPARE(outcome.totalsTexts, (TotalsTexts{u"0.05 час."_qs, u"107.00 грн."_qs, u"3"_qs}));
}

void TestReportRun::timeWindow_data()
{
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("counted");
    // ten holds 22:00 and six 06:00. With the start after the end the window spans midnight, so a
    // time passes if it is late enough or early enough: 23:30 and 05:00 do, 12:00 does neither.
    // Both bounds belong to the window.
    const QTime ten(22, 0), six(6, 0);
    QTest::newRow("across midnight, late") << ten << six << u"23:30:00"_qs << true;
    QTest::newRow("across midnight, early") << ten << six << u"05:00:00"_qs << true;
    QTest::newRow("across midnight, midday") << ten << six << u"12:00:00"_qs << false;
    QTest::newRow("across midnight, at its end") << ten << six << u"06:00:00"_qs << true;
    // Equal bounds do not mean a window of one instant. They follow the rule for a window across
    // midnight, at or after 08:00 or at or before 08:00, which holds at any time of day.
    QTest::newRow("equal bounds let all through") << QTime(8, 0) << QTime(8, 0) << u"03:00:00"_qs << true;
    QTest::newRow("day window, inside") << QTime(8, 0) << QTime(18, 0) << u"12:00:00"_qs << true;
    QTest::newRow("day window, at its start") << QTime(8, 0) << QTime(18, 0) << u"08:00:00"_qs << true;
    QTest::newRow("day window, a second after") << QTime(8, 0) << QTime(18, 0) << u"18:00:01"_qs << false;
    // The window from 00:00:01 to 23:59:59 looks like a whole day but leaves out a call at exactly
    // midnight.
    QTest::newRow("initial window, midnight") << QTime(0, 0, 1) << QTime(23, 59, 59) << u"00:00:00"_qs << false;
    QTest::newRow("milliseconds count") << QTime(8, 0) << QTime(18, 0) << u"18:00:00.500"_qs << false;
}

void TestReportRun::timeWindow()
{
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(QString, time);
    QFETCH(bool, counted);
    ReportFixture fixture;
    QCOMPARE(countedOf(fixture, {{.time = time}},
                       [&](ReportCriteria &c) {
                           c.fromTime = from;
                           c.toTime = to;
                       }),
             counted ? 1 : 0);
}

void TestReportRun::priceBounds_data()
{
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("counted");
    // The price drops its fraction towards zero before it is compared; the lower bound is included
    // and the upper one is not. With 0..5, 4.99 becomes 4 and passes, while 5.00 and 5.99 become 5
    // and fail. -0.50 becomes 0 and passes, and -9999.5 becomes -9999, which still meets the lower
    // bound.
    QTest::newRow("0..5: 0.00") << qint64(0) << qint64(5) << 0.0 << true;
    QTest::newRow("0..5: 3.50") << qint64(0) << qint64(5) << 3.5 << true;
    QTest::newRow("0..5: 4.99") << qint64(0) << qint64(5) << 4.99 << true;
    QTest::newRow("0..5: 5.00 excluded") << qint64(0) << qint64(5) << 5.0 << false;
    QTest::newRow("0..5: 5.99") << qint64(0) << qint64(5) << 5.99 << false;
    QTest::newRow("1..9999: 0.99") << qint64(1) << qint64(9999) << 0.99 << false;
    QTest::newRow("0..5: -0.50 drops towards zero") << qint64(0) << qint64(5) << -0.5 << true;
    QTest::newRow("initial bounds: -9999.5") << qint64(-9999) << qint64(9999) << -9999.5 << true;
    QTest::newRow("initial bounds: -10000") << qint64(-9999) << qint64(9999) << -10000.0 << false;
}

void TestReportRun::priceBounds()
{
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(double, price);
    QFETCH(bool, counted);
    // The bounds test the reference price even when only the balance price is summed.
    ReportFixture fixture;
    // The balance price of 100.0 lies outside the 0..5 bounds, so a run that tested the summed
    // price instead of the reference price would lose the calls expected here.
    QCOMPARE(countedOf(fixture, {{.price = price, .priceTarif = 100.0}},
                       [&](ReportCriteria &c) {
                           c.minPrice = min;
                           c.maxPrice = max;
                           c.countReferencePrice = false;
                           c.countBalancePrice = true;
                       }),
             counted ? 1 : 0);
}

void TestReportRun::numberFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<std::optional<QString>>("number");
    QTest::addColumn<bool>("counted");
    QTest::newRow("contains") << u"123"_qs << std::optional<QString>(u"4512300"_qs) << true;
    QTest::newRow("does not contain") << u"123"_qs << std::optional<QString>(u"4567890"_qs) << false;
    // A filter that is set needs a number to be found in, so a missing number fails like an empty
    // one. With no filter, the last row, a missing number is no obstacle.
    QTest::newRow("no number") << u"123"_qs << std::optional<QString>() << false;
    QTest::newRow("empty number") << u"123"_qs << std::optional<QString>(QString(u""_qs)) << false;
    // The filter is not trimmed: its space has to occur in the number, as it does in "45 12300".
    QTest::newRow("leading space: not in the number") << u" 123"_qs << std::optional<QString>(u"4512300"_qs) << false;
    QTest::newRow("leading space: in the number") << u" 123"_qs << std::optional<QString>(u"45 12300"_qs) << true;
    QTest::newRow("no filter, no number") << QString() << std::optional<QString>() << true;
}

void TestReportRun::numberFilter()
{
    QFETCH(QString, filter);
    QFETCH(std::optional<QString>, number);
    QFETCH(bool, counted);
    ReportFixture fixture;
    QCOMPARE(countedOf(fixture, {{.number = number}}, [&](ReportCriteria &c) { c.numberFilter = filter; }),
             counted ? 1 : 0);
}

void TestReportRun::dates()
{
    ReportFixture fixture;
    for (const char *date : {"2003-09-30", "2003-10-01", "2003-10-31", "2003-11-01"})
        fixture.add({.date = QString::fromLatin1(date)});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    RecordingSink sink;
    // The request's dates run from 1 to 31 October 2003, so the records a day before and a day
    // after drop out. Setting the end to the start then leaves that one day, not an empty span.
    QCOMPARE(run(request, sink).totals.count, 2); // both ends included
    request.criteria.to = request.criteria.from;
    QCOMPARE(run(request, sink).totals.count, 1);
}

void TestReportRun::groupsAreRunsOfRecords()
{
    // Every record takes part in the boundary test, whether or not it is a
    // candidate: another number, even out of the dates or not ticked, ends the
    // group; a record that cannot be read at all does not.
    ReportFixture fixture;
    fixture.add({.month = 9});
    fixture.add({.abon = std::nullopt});
    fixture.add({.month = 10});
    fixture.add({.abon = u"7654321"_qs, .date = u"2003-12-01"_qs});
    fixture.add({.month = 11});
    fixture.add({.abon = u"7654321"_qs, .date = u"2003-10-05"_qs});
    fixture.add({.abon = u"7654321"_qs, .date = u"2003-10-06"_qs, .month = 12});
    fixture.add({.abon = u"5555555"_qs});
    RecordingSink sink;
    const ReportOutcome outcome = run(fixture.request({tickedLine(kIvanov), tickedLine(u"7654321"_qs)}), sink);
    // The record without a number neither counts nor ends the group, so months 9 and 10 join under
    // the header of the first, m9. The December record of 7654321 is not counted, yet it parts m9
    // from m11. The change from month 10 to 12 does not split the third group. The count is 2 + 1
    // + 2 = 5.
    QCOMPARE(sink.body(), (QStringList{u"open Иванов  (1234567) m9"_qs, u"close 120s 20000 x2 10.2003"_qs,
                                       u"open Иванов  (1234567) m11"_qs, u"close 60s 10000 x1 10.2003"_qs,
                                       u"open 7654321 m10"_qs, u"close 120s 20000 x2 10.2003"_qs}));
    QCOMPARE(outcome.totals.count, 5);
}

void TestReportRun::emptyFieldsAbandonTheRecord_data()
{
    // The record under test stands between two good calls of 1.00; the
    // group's fee is 50.
    QTest::addColumn<CallRow>("row");
    QTest::addColumn<bool>("countBalancePrice");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<qint64>("units"); // the run's money
    // The fee of 50 plus the two good calls of 1.00, in units: the run's money when the record
    // between them adds nothing.
    const qint64 two = 500000 + 20000;
    QTest::newRow("no Price") << CallRow{.price = std::nullopt} << false << false << two;
    QTest::newRow("no Price, balance price summed") << CallRow{.price = std::nullopt} << true << false << two;
    QTest::newRow("no Type, all calls") << CallRow{.type = std::nullopt} << false << false << two;
    // PriceTarif is needed just when the balance price is summed; otherwise its absence goes
    // unnoticed and the call adds its 1.00. Price is different: without it the record is dropped
    // even if the balance price is the one summed.
    QTest::newRow("no PriceTarif, reference price only")
        << CallRow{.priceTarif = std::nullopt} << false << true << two + 10000;
    QTest::newRow("no PriceTarif, balance price summed") << CallRow{.priceTarif = std::nullopt} << true << false << two;
    QTest::newRow("no Month") << CallRow{.month = std::nullopt} << false << false << two;
    QTest::newRow("no TimeCall") << CallRow{.timeCall = std::nullopt} << false << false << two;
    QTest::newRow("no CallData") << CallRow{.date = std::nullopt} << false << false << two;
    QTest::newRow("no CallTime") << CallRow{.time = std::nullopt} << false << false << two;
    QTest::newRow("a date that is not one") << CallRow{.date = u"01.10.2003"_qs} << false << false << two;
    // Zero is a value, not a missing field. The call counts and has its entry, but adds nothing to
    // the money, so units stay at two.
    QTest::newRow("Price 0 is a price") << CallRow{.price = 0.0} << false << true << two;
    QTest::newRow("TimeCall 0 is a duration") << CallRow{.timeCall = 0} << false << true << two + 10000;
    QTest::newRow("balance price of the record") << CallRow{.priceTarif = 0.25} << true << true << two + 2500;
    QTest::newRow("no Direction or NumberTel")
        << CallRow{.direction = std::nullopt, .number = std::nullopt} << false << true << two + 10000;
}

void TestReportRun::emptyFieldsAbandonTheRecord()
{
    QFETCH(CallRow, row);
    QFETCH(bool, countBalancePrice);
    QFETCH(bool, counted);
    QFETCH(qint64, units);
    ReportFixture fixture;
    fixture.addUser(1234567, 50.0);
    // Both prices of the good calls are 1.00, so they add the same 20000 units whichever price a
    // row sums. That lets one expected value serve both settings.
    fixture.add({.price = 1.0, .priceTarif = 1.0});
    fixture.add(row);
    fixture.add({.price = 1.0, .priceTarif = 1.0});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.criteria.countBalancePrice = countBalancePrice;
    request.criteria.countReferencePrice = !countBalancePrice;
    request.criteria.abon = true;
    // Detail is switched on so that the view gets an event for each call, which shows whether the
    // dropped record left an entry.
    request.criteria.detail = true;
    RecordingSink sink;
    const ReportOutcome outcome = run(request, sink);
    // One group either way, with its fee once: an abandoned record leaves
    // neither an entry nor a second header behind.
    const QStringList body = sink.body();
    QCOMPARE(body.filter(u"open "_qs), QStringList{u"open Иванов  (1234567) m10"_qs});
    QCOMPARE(body.filter(u"call "_qs).size(), counted ? 3 : 2);
    QCOMPARE(body.filter(u"close "_qs).size(), 1);
    QVERIFY(body.last().startsWith(u"close "_qs));
    QCOMPARE(outcome.totals.count, counted ? 3 : 2);
    QCOMPARE(outcome.totals.money.units(), units);
}

void TestReportRun::detailHandsOverEveryCall()
{
    ReportFixture fixture;
    fixture.add({.date = u"2003-10-01"_qs,
                 .time = u"09:05:00"_qs,
                 .type = 2,
                 .direction = std::nullopt,
                 .number = u"0677654321"_qs,
                 .timeCall = 150,
                 .price = 1.5,
                 .month = 10});
    fixture.add({.date = u"2003-10-02"_qs,
                 .time = u"23:59:58"_qs,
                 .type = 6,
                 .direction = u"Москва"_qs,
                 .number = u"0445556677"_qs,
                 .timeCall = 70000,
                 .price = 1.005,
                 .month = 11});
    fixture.add({.abon = u"7654321"_qs, .date = u"2003-10-03"_qs, .number = u"1234567"_qs});
    // The second line is not ticked, so its own record yields nothing, but it still supplies a
    // name: 0677654321 ends in 7654321 and appears with that line's text. 0445556677 matches no
    // line and is repeated as it stands.
    ReportRequest request = fixture.request({tickedLine(kIvanov), {u"Петров  (7654321)"_qs, true, false}});
    request.criteria.detail = true;
    request.dateFormat = u"dd.MM.yyyy"_qs;
    RecordingSink sink;
    run(request, sink);
    QCOMPARE(sink.events.first(), u"begin detail"_qs);
    // Each call keeps its own month, m10 and m11, while the header takes the first one's. A
    // missing direction arrives as an empty text. 1.005 stays 10050 units here, unrounded, so the
    // group closes with 15000 + 10050 = 25050.
    QCOMPARE(
        sink.body(),
        (QStringList{
            u"open Иванов  (1234567) m10"_qs,
            u"call 2003-10-01 09:05:00.000 t2 [] [0677654321] [Петров  (7654321)] 150s Иванов  (1234567) 15000 m10 10.2003"_qs,
            u"call 2003-10-02 23:59:58.000 t6 [Москва] [0445556677] [0445556677] 70000s Иванов  (1234567) 10050 m11 10.2003"_qs,
            u"close 70150s 25050 x2 10.2003"_qs}));
}

void TestReportRun::totalsFollowTheLocale()
{
    ReportFixture fixture;
    fixture.add({.timeCall = 5400, .price = 1234.5});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.locale = NumberLocale{u',', QChar(0x00A0)};
    RecordingSink sink;
    // One request is run twice with just the locale changed, so the texts have to be made anew in
    // each run. 5400 seconds are 1.50 hours, and 1234.50 shows no group separator because money is
    // not grouped in the totals.
    QCOMPARE(run(request, sink).totalsTexts, (TotalsTexts{u"1,50 час."_qs, u"1234,50 грн."_qs, u"1"_qs}));
    request.locale = NumberLocale{u'.', u' '};
    QCOMPARE(run(request, sink).totalsTexts, (TotalsTexts{u"1.50 час."_qs, u"1234.50 грн."_qs, u"1"_qs}));
}

void TestReportRun::stopMidRun_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("detail");
    QTest::newRow("one thread") << 1 << false;
    QTest::newRow("one thread, detail") << 1 << true;
    QTest::newRow("four threads") << 4 << false;
    QTest::newRow("four threads, detail") << 4 << true;
}

void TestReportRun::stopMidRun()
{
    QFETCH(int, threads);
    QFETCH(bool, detail);
    ReportFixture fixture;
    // Integer division gives three records in a row the same number: 0 to 2 belong to 1000000, 3
    // to 5 to 1000001, and so on up to ten groups.
    for (int i = 0; i < 30; ++i)
        fixture.add({.abon = QString::number(1000000 + i / 3)});
    QList<SubscriberLine> lines;
    for (int i = 0; i < 10; ++i)
        lines << tickedLine(QString::number(1000000 + i));
    ReportRequest request = fixture.request(lines);
    request.threads = threads;
    // Ranges of four do not line up with groups of three. The third group, records 7 to 9, lies
    // across the edge between the second range and the third.
    request.rangeRows = 4;
    request.criteria.detail = detail;

    // Stop is pressed while the third group is handed on.
    ReportControl control;
    RecordingSink sink;
    int opened = 0;
    sink.afterEvent = [&](RecordingSink &s) {
        // The count goes up for open events alone, since && skips it for the rest. Stop is
        // therefore requested from inside the sink, while the run is still handing on the third
        // group.
        if (s.events.last().startsWith(u"open "_qs) && ++opened == 3)
            control.requestStop();
    };
    const ReportOutcome outcome = runReport(request, sink, control);
    QCOMPARE(int(outcome.end), int(ReportEnd::Stopped));
    QCOMPARE(outcome.statusText, u"Генерация отчета прервана пользователем."_qs);
    // The run takes the request back when it ends. If it stayed set, the second run below with the
    // same control could not reach its end.
    QVERIFY(!control.stopRequested());
    // The third group has its header (and its first call) but no summary.
    const QStringList body = sink.body();
    QCOMPARE(body.filter(u"open "_qs).size(), 3);
    QCOMPARE(body.filter(u"close "_qs).size(), 2);
    QVERIFY(!body.last().startsWith(u"close "_qs));
    // In detail mode the stop falls before the next record; a summary hands
    // on part of the third group at the least.
    if (detail) {
        // Two whole groups of three calls and the first call of the third make 7. In a summary the
        // calls reach the totals in larger portions, so the stop may fall after 7, 8 or 9 of them.
        QCOMPARE(outcome.totals.count, 7);
        QCOMPARE(body.filter(u"call "_qs).size(), 7);
    } else {
        QVERIFY(outcome.totals.count >= 7 && outcome.totals.count <= 9);
    }
    QCOMPARE(outcome.totalsTexts.count, QString::number(outcome.totals.count));

    // The next run starts afresh and goes to the end.
    sink.afterEvent = nullptr;
    sink.events.clear();
    const ReportOutcome again = runReport(request, sink, control);
    QCOMPARE(int(again.end), int(ReportEnd::Finished));
    QCOMPARE(again.totals.count, 30);
}

void TestReportRun::parallelMatchesSequential_data()
{
    QTest::addColumn<bool>("detail");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("rangeRows");
    for (bool detail : {false, true}) {
        // Two modes, three thread counts and three range sizes make 18 rows. Ranges of 1 and 5 cut
        // through groups, and 64 leaves most groups whole.
        for (int threads : {1, 3, 8}) {
            for (int rangeRows : {1, 5, 64}) {
                QTest::addRow("%s, %d threads, ranges of %d", detail ? "detail" : "summary", threads, rangeRows)
                    << detail << threads << rangeRows;
            }
        }
    }
    // No size, or none that can be: the default ranges; no count: one
    // thread per core.
    QTest::newRow("ranges of 0 rows") << false << 3 << 0;
    QTest::newRow("ranges of fewer than 0 rows") << true << 3 << -3;
    QTest::newRow("no thread count") << true << 0 << 5;
    QTest::newRow("fewer than 0 threads") << false << -2 << 5;
}

// However the table is cut into ranges and read by threads, the view gets
// exactly what one pass in stored order gives; groups run across the ranges'
// edges.
void TestReportRun::parallelMatchesSequential()
{
    QFETCH(bool, detail);
    QFETCH(int, threads);
    QFETCH(int, rangeRows);

    ReportFixture fixture;
    fixture.addUser(1000001, 10.0);
    fixture.addUser(1000002, 20.0);
    // The seed is constant, so the same table is built on each run and a failing row can be
    // repeated.
    QRandomGenerator random(20031001);
    // Two numbers are ticked in the request below, 1000003 is listed but not ticked, 9999999 is
    // not listed, and one is an empty text. Groups thus get interrupted by several kinds of record
    // that do not count.
    const QStringList numbers{u"1000001"_qs, u"1000002"_qs, u"1000003"_qs, u""_qs, u"9999999"_qs};
    // i moves on in the inner loop alone. A number is drawn for a run of 1 to 11 records, as the
    // upper bound of bounded is excluded, and the last run may carry the table a little past 600.
    for (int i = 0; i < 600;) {
        const QString abon = numbers.at(random.bounded(numbers.size()));
        for (int n = random.bounded(1, 12); n > 0; --n, ++i) {
            CallRow row{.abon = abon};
            // Offsets from -2 to 32 days reach from 29 September to 2 November, so some records
            // fall outside either end of the month.
            row.date = QDate(2003, 10, 1).addDays(random.bounded(-2, 33)).toString(Qt::ISODate);
            row.time = QTime::fromMSecsSinceStartOfDay(random.bounded(86400) * 1000).toString(u"HH:mm:ss");
            row.type = random.bounded(0, 11);
            // The last seven digits are 1000000 to 1000009, so some calls go to numbers that have
            // a line in the list and others do not.
            row.number = QStringLiteral("067%1").arg(random.bounded(1000000, 1000010));
            row.timeCall = random.bounded(0, 4000);
            row.price = random.bounded(-200, 1200) / 100.0;
            row.priceTarif = random.bounded(0, 500) / 1000.0;
            row.month = 10;
            // Four draws out of 25 empty one field. Without a price or duration the record drops
            // out, and without a number it does not end a group either; a range that starts at
            // such a record has to keep to the same rules.
            switch (random.bounded(25)) {
            case 0:
                row.price = std::nullopt;
                break;
            case 1:
                row.abon = std::nullopt;
                break;
            case 2:
                row.timeCall = std::nullopt;
                break;
            case 3:
                row.priceTarif = std::nullopt;
                break;
            default:
                break;
            }
            fixture.add(row);
        }
    }
    ReportRequest request =
        fixture.request({tickedLine(u"Первый  (1000001)"_qs), tickedLine(u"1000002"_qs), {u"1000003"_qs, true, false}});
    request.criteria.detail = detail;
    request.criteria.abon = true;
    request.criteria.countBalancePrice = true;
    // A window across midnight that leaves out just the hours between 18:00 and 20:00, so most
    // calls pass and some in the middle of a group do not.
    request.criteria.fromTime = QTime(20, 0);
    request.criteria.toTime = QTime(18, 0);
    request.criteria.maxPrice = 9;

    request.threads = 1;
    // 1 << 20 is far more than the table's 600-odd records, so a single range holds them and the
    // events come in stored order. This is the yardstick for the second run.
    request.rangeRows = 1 << 20; // one pass
    RecordingSink sequential;
    run(request, sequential);
    // Guards against an empty comparison: two runs that both handed on nothing would be equal too.
    QVERIFY(sequential.events.size() > 20);

    request.threads = threads;
    request.rangeRows = rangeRows;
    RecordingSink parallel;
    run(request, parallel);
    QVERIFY(!parallel.offThread);
    // Compares the whole list, so the order of the events, the totals and their texts have to
    // agree, not just the sums.
    QCOMPARE(parallel.events, sequential.events);
}

void TestReportRun::keepsTheWindowAlive_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("four threads") << 4;
}

// One subscriber's calls over fifty ranges: few steps of work, yet the
// window gets its turns, always on the thread that runs the report.
void TestReportRun::keepsTheWindowAlive()
{
    QFETCH(int, threads);
    ReportFixture fixture;
    for (int i = 0; i < 5000; ++i)
        fixture.add({});
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.threads = threads;
    request.rangeRows = 100;
    ReportControl control;
    // With no minimum time between turns, how often keepAlive is called does not depend on the
    // machine's speed. 5000 records in ranges of 100 are 50 ranges, hence at least 50 calls.
    control.keepAliveMs = 0;
    int calls = 0;
    bool offThread = false;
    control.keepAlive = [&] {
        ++calls;
        offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    };
    RecordingSink sink;
    QCOMPARE(runReport(request, sink, control).totals.count, 5000);
    QVERIFY2(calls >= 50, qPrintable(QString::number(calls)));
    QVERIFY(!offThread);
}

void TestReportRun::missingTableIsAnError()
{
    ReportFixture fixture;
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    // The file goes once the fixture has made it, so the run meets a missing table and has to
    // throw. A table that is there but holds no records ends as EmptyTable instead.
    QFile::remove(db::tablePath(fixture.dataFolder(), db::Table::Calls));
    RecordingSink sink;
    ReportControl control;
    QVERIFY_THROWS_EXCEPTION(Error, runReport(request, sink, control));
}

void TestReportRun::unreadableRecordsAreCounted_data()
{
    QTest::addColumn<QString>("set"); // what the second of three records holds instead
    QTest::addColumn<bool>("countBalancePrice");
    QTest::addColumn<qint64>("counted");
    QTest::addColumn<qint64>("unreadable");

    QTest::newRow("a date as dd.mm.yyyy") << "CallData = '01.10.2003'" << false << qint64(2) << qint64(1);
    QTest::newRow("a date that is no day") << "CallData = '2003-02-30'" << false << qint64(2) << qint64(1);
    // An empty text counts as missing, like NULL: the record is dropped but not reported as
    // unreadable. Only a value that is there and cannot be read, such as '2003-02-30', raises that
    // number.
    QTest::newRow("an empty date") << "CallData = ''" << false << qint64(2) << qint64(0);
    QTest::newRow("no date") << "CallData = NULL" << false << qint64(2) << qint64(0);
    QTest::newRow("a time without seconds") << "CallTime = '12.00'" << false << qint64(2) << qint64(1);
    QTest::newRow("an hour past the day") << "CallTime = '25:00:00'" << false << qint64(2) << qint64(1);
    QTest::newRow("a type as a word") << "Type = 'два'" << false << qint64(2) << qint64(1);
    QTest::newRow("an empty type") << "Type = ''" << false << qint64(2) << qint64(0);
    QTest::newRow("a price as text") << "Price = 'abc'" << false << qint64(2) << qint64(1);
    QTest::newRow("a price with a comma") << "Price = '1,5'" << false << qint64(2) << qint64(1);
    QTest::newRow("an empty price") << "Price = ''" << false << qint64(2) << qint64(0);
    QTest::newRow("no price") << "Price = NULL" << false << qint64(2) << qint64(0);
    QTest::newRow("a duration as a word") << "TimeCall = 'минута'" << false << qint64(2) << qint64(1);
    QTest::newRow("a month as a word") << "Month = 'окт'" << false << qint64(2) << qint64(1);
    // A field the report does not use is not judged: with the balance price unsummed, 'x' goes
    // unnoticed and three calls count. Once it is summed, the same record is unreadable.
    QTest::newRow("a bad balance price, not summed") << "PriceTarif = 'x'" << false << qint64(3) << qint64(0);
    QTest::newRow("a bad balance price, summed") << "PriceTarif = 'x'" << true << qint64(2) << qint64(1);
    // The date decides first, so a record outside the period is passed over without its price
    // being reported.
    QTest::newRow("a bad price outside the dates")
        << "Price = 'abc', CallData = '2004-01-01'" << false << qint64(2) << qint64(0);
    // The missing price drops the record before the month is looked at, so nothing is reported. In
    // the next row both fields are bad, yet the record counts once, as the number is of records
    // and not of fields.
    QTest::newRow("no price and a bad month") << "Price = NULL, Month = 'окт'" << false << qint64(2) << qint64(0);
    QTest::newRow("a price and a month both bad") << "Price = 'abc', Month = 'окт'" << false << qint64(2) << qint64(1);
}

void TestReportRun::unreadableRecordsAreCounted()
{
    QFETCH(QString, set);
    QFETCH(bool, countBalancePrice);
    QFETCH(qint64, counted);
    QFETCH(qint64, unreadable);
    ReportFixture fixture;
    for (int i = 0; i < 3; ++i)
        fixture.add({});
    // The bad value is planted by SQL because CallRow's typed fields could not hold a word as a
    // price. SQLite keeps text that is no number as text even in a numeric column. rowid 2 is the
    // second record added.
    fixture.exec("UPDATE Calls SET " + set.toUtf8() + " WHERE rowid = 2");
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.criteria.countBalancePrice = countBalancePrice;
    RecordingSink sink;
    const ReportOutcome outcome = run(request, sink);
    QCOMPARE(outcome.totals.count, counted);
    QCOMPARE(outcome.unreadableRows, unreadable);
    // The number of unreadable records is added to the status text just when there are some; a
    // clean run keeps the short text.
    QCOMPARE(outcome.statusText,
             unreadable ? u"Отчет создан. Не прочитано записей: %1"_qs.arg(unreadable) : u"Отчет создан."_qs);
}

void TestReportRun::unreadableRecordsOverRanges_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("detail");
    QTest::newRow("one thread, summary") << 1 << false;
    QTest::newRow("three threads, summary") << 3 << false;
    QTest::newRow("three threads, detail") << 3 << true;
}

void TestReportRun::unreadableRecordsOverRanges()
{
    QFETCH(int, threads);
    QFETCH(bool, detail);
    // Fourteen of forty records unreadable, spread over ranges of three.
    ReportFixture fixture;
    for (int i = 0; i < 40; ++i)
        fixture.add({});
    // Every fifth rowid up to 40 makes 8 records with a bad date. The next statement spoils 2, 7,
    // 12, 17, 22 and 27, 6 more and none of them twice, so 14 are unreadable and 26 remain.
    fixture.exec("UPDATE Calls SET CallData = '01.10.2003' WHERE rowid % 5 = 0");
    fixture.exec("UPDATE Calls SET Price = 'руб' WHERE rowid % 5 = 2 AND rowid < 30");
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    request.threads = threads;
    request.rangeRows = 3;
    request.criteria.detail = detail;
    RecordingSink sink;
    const ReportOutcome outcome = run(request, sink);
    QCOMPARE(outcome.unreadableRows, qint64(14));
    QCOMPARE(outcome.totals.count, qint64(26));
    QCOMPARE(outcome.statusText, u"Отчет создан. Не прочитано записей: 14"_qs);
}

void TestReportRun::fileWithoutCallsTableIsNamed()
{
    ReportFixture fixture;
    ReportRequest request = fixture.request({tickedLine(kIvanov)});
    fixture.exec("DROP TABLE Calls");
    // Another SQLite connection sees the dropped table just after the commit, and this test opens
    // one of its own further down.
    fixture.commit();
    const QString path = db::tablePath(fixture.dataFolder(), db::Table::Calls);
    RecordingSink sink;
    ReportControl control;
    // A plain try block instead of the throw macro, because the message is checked as well: it has
    // to name the file and the table that is not in it. QFAIL returns from the test if nothing was
    // thrown.
    try {
        runReport(request, sink, control);
        QFAIL("the run did not fail");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(path) && e.message().contains(u"нет таблицы Calls"_qs), qPrintable(e.message()));
    }
    // Looks into the file after the failed run: the run must not have created the Calls table in
    // place of the dropped one. The read-only mode keeps this check from changing the file itself.
    db::Database calls(path, db::Database::Mode::ReadOnly);
    db::Statement table(calls, "SELECT count(*) FROM sqlite_master WHERE name = 'Calls'");
    QVERIFY(table.step());
    QCOMPARE(table.integer(0), qint64(0));
}

// Creates a QCoreApplication without a GUI, which keepsTheWindowAlive needs when it compares the
// current thread with the application's.
QTEST_GUILESS_MAIN(TestReportRun)
#include "test_reportrun.moc"
