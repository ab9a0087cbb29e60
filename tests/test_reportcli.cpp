/*
 * Runs telvoro-cli's report command as a separate process against small call tables and checks its
 * exit code, standard output, standard error and files. Before each test init() builds a fresh
 * fixture and points the shared command-line fixture at its folder; tests with other figures build
 * their own fixture and redirect that pointer. Most runs go through report(), which fixes the
 * locale, and the expected texts are either written out or made in-process by the same report
 * engine and view models. Exit code 0 stands for a report written, 1 for a run that failed and 2
 * for a refused command line.
 */
#include "clisupport.h"
#include "reportsupport.h"
#include "testsupport.h"

#include "base/textcodec.h"
#include "db/callsstore.h"
#include "reports/reportlistmodel.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"
#include "reports/viewtexts.h"
#include "subscribers/subscribermodels.h"
#include "subscribers/subscriberviews.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace telvoro;
using namespace telvoro::reports;
using namespace telvoro::subscribers;
using namespace telvoro::test;

// telvoro-cli report: its options, what it writes and how it refuses.
class TestReportCli final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void summaryList_data();
    void summaryList();
    void treeIsTheSavedFile();
    void listAddsUpToTheTotal();
    void listForOtherPrograms_data();
    void listForOtherPrograms();
    void outputDashIsStandardOutput();
    void treeInUtf8();
    void quiet();
    void criteriaFromOptions_data();
    void criteriaFromOptions();
    void lastMonth();
    void treeOrder();
    void groups_data();
    void groups();
    void emptyTable();
    void threadsAndRanges_data();
    void threadsAndRanges();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void unreadableRecordsAreTold();
    void fileWithoutCallsTableIsRefused();
    void detailedListIsTheListModels();
    void detailedListOfAnEmptyTable_data();
    void detailedListOfAnEmptyTable();
    void failedDetailedListLeavesTheFile_data();
    void failedDetailedListLeavesTheFile();

private:
    CliResult report(const QStringList &options, const QString &locale = u"C.UTF-8"_qs);
    // Replaced before each test, so a test may alter or drop its tables without affecting the
    // next.
    std::unique_ptr<ReportFixture> m_fixture;
    // Lives as long as the test object: its environment and its temporary folder carry over from
    // one test to the next. Only data is set anew by init(), so a test that checks a file's
    // absence has to remove it first.
    CliFixture m_cli;
};

// Qt calls this before each test function and before each row of a data-driven one. The figures
// given here are the source of the counts and sums expected further down, so a change to a call
// shifts many tables at once.
void TestReportCli::init()
{
    // Ivanov: three calls, 5400 s and 12.50 in all; 7654321: one of 1.005.
    m_fixture = std::make_unique<ReportFixture>();
    ReportFixture &f = *m_fixture;
    f.addUser(1234567, 50.0, u"Иванов"_qs);
    f.addUser(7654321, std::nullopt);
    // Fields left out of the braces take the fixture's defaults. Here that is the subscriber,
    // which makes this call and the next two Ivanov's.
    f.add({.time = u"09:00:00"_qs, .type = 2, .number = u"0445550001"_qs, .timeCall = 1800, .price = 5.0});
    f.add({.date = u"2003-10-02"_qs, .type = 3, .number = u"0677654321"_qs, .timeCall = 1800, .price = 5.0});
    f.add({.date = u"2003-10-03"_qs,
           .time = u"23:00:00"_qs,
           .type = 2,
           .number = u"0445550002"_qs,
           .timeCall = 1800,
           .price = 2.5});
    // 1.005 has no exact binary form and is held slightly below itself, yet the list must show
    // 1.01. The grand total is a half kopeck too: 12.50 + 1.005 = 13.505, shown as 13.51.
    f.add({.abon = u"7654321"_qs, .date = u"2003-10-05"_qs, .type = 1, .number = u"0445550001"_qs, .price = 1.005});
    f.commit();
    m_cli.data = f.dataFolder();
}

// Puts the command word first and the options after it, so an option that belongs before the word
// cannot be passed this way. Tests that need that call m_cli.run() themselves.
CliResult TestReportCli::report(const QStringList &options, const QString &locale)
{
    // Set on each call because the environment outlives the test: a row run under ru_RU would
    // otherwise leave its decimal comma to the next one.
    m_cli.environment.insert(u"LC_ALL"_qs, locale);
    return m_cli.run(QStringList{u"report"_qs} + options);
}

void TestReportCli::summaryList_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("ivanov");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("totals");
    // The figures are hours, money and number of calls. Ivanov's 3 x 1800 s = 5400 s give 1.50
    // hours and 5.0 + 5.0 + 2.5 give 12.50.
    QTest::newRow("'.'") << u"C.UTF-8"_qs << u"1.50\t12.50\t3"_qs << u"0.02\t1.01\t1"_qs
                         << u"Всего времени: 1.52 час.\nВсего денег: 13.51 грн.\n"_qs;
    QTest::newRow("','") << u"ru_RU.UTF-8"_qs << u"1,50\t12,50\t3"_qs << u"0,02\t1,01\t1"_qs
                         << u"Всего времени: 1,52 час.\nВсего денег: 13,51 грн.\n"_qs;
}

void TestReportCli::summaryList()
{
    QFETCH(QString, locale);
    QFETCH(QString, ivanov);
    QFETCH(QString, other);
    QFETCH(QString, totals);
    const CliResult r = report({u"--view"_qs, u"list"_qs}, locale);
    QCOMPARE(r.exitCode, 0);
    // A summary row has no single date, time, type, direction or number, so those five cells stay
    // empty. That makes six tabs between the name and the hours.
    QCOMPARE(r.out, u"Абонент\tДата\tВремя\tТип звонка\tНаправление\t№ телефона\tВремя (час.)\tСтоимость (грн)\t"
                    "Кол-во\tМесяц\n"
                    "Иванов  (1234567)\t\t\t\t\t\t"_qs +
                        ivanov + u"\t10.2003\n7654321\t\t\t\t\t\t"_qs + other + u"\t10.2003\n"_qs);
    // The totals and the status go to standard error, so standard output holds nothing but rows
    // and can be piped on.
    QCOMPARE(r.err, totals + u"Всего звонков: 4\nОтчет создан.\n"_qs);
}

// Sums of six and seven digits keep their kopecks in the list and in the
// total, so the list's money column adds up to "Всего денег" to the kopeck.
void TestReportCli::listAddsUpToTheTotal()
{
    // This test needs its own sums, so it redirects m_cli.data to a second fixture. init() points
    // it back before the next test.
    ReportFixture f;
    f.addUser(1234567, std::nullopt, u"Иванов"_qs);
    f.addUser(7654321, std::nullopt, u"Петров"_qs);
    f.add({.price = 1010.96});
    f.add({.price = 151236.11});
    f.add({.abon = u"7654321"_qs, .price = 4282090.8});
    f.commit();
    m_cli.data = f.dataFolder();
    // The upper price bound is set far above the largest price, 4282090.8, so that the price
    // filter cannot drop a call and falsify the sums.
    const CliResult r = report({u"--view"_qs, u"list"_qs, u"--from"_qs, u"2003-10-01"_qs, u"--to"_qs, u"2003-10-31"_qs,
                                u"--max-price"_qs, u"10000000"_qs});
    QCOMPARE(r.exitCode, 0);
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QStringList money;
    // Skips the captions, then takes the money cell of each subscriber's row.
    for (const QString &line : lines.mid(1))
        money << line.split(u'\t').value(ListColumn::Money);
    // Ivanov's two calls make 1010.96 + 151236.11 = 152247.07. The trailing zero of 4282090.80
    // matters below, where removing the point must leave whole kopecks.
    QCOMPARE(money, (QStringList{u"152247.07"_qs, u"4282090.80"_qs}));
    qint64 kopecks = 0;
    for (const QString &cell : std::as_const(money))
        kopecks += QString(cell).remove(u'.').toLongLong();
    // 15224707 + 428209080 = 443433787. Adding integers keeps the test's own arithmetic free of
    // rounding, so a difference can only come from the cells.
    QCOMPARE(kopecks, qint64(443433787));
    QVERIFY2(r.err.contains(u"Всего денег: 4434337.87 грн.\n"_qs), qPrintable(r.err));
}

// The list as CSV and JSON holds what the TSV holds: a standard CSV parser
// reads the same cells, JSON has the figures as numbers to the kopeck.
void TestReportCli::listForOtherPrograms_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("csvOptions");
    QTest::addColumn<QStringList>("jsonOptions");
    QTest::newRow("--format, '.'") << u"C.UTF-8"_qs << QStringList{u"--format"_qs, u"csv"_qs}
                                   << QStringList{u"--format=json"_qs};
    QTest::newRow("extension, ','") << u"ru_RU.UTF-8"_qs << QStringList{u"--output"_qs, u"list.CSV"_qs}
                                    << QStringList{u"--output"_qs, u"list.json"_qs};
    // Here the name's extension and --format disagree on purpose, in both directions; the option
    // has to win.
    QTest::newRow("--format over the extension")
        << u"C.UTF-8"_qs << QStringList{u"--output"_qs, u"list.json"_qs, u"--format"_qs, u"csv"_qs}
        << QStringList{u"--output"_qs, u"list.csv"_qs, u"--format"_qs, u"json"_qs};
}

void TestReportCli::listForOtherPrograms()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, csvOptions);
    QFETCH(QStringList, jsonOptions);
    ReportFixture f;
    // The comma and the quotes in the name force the CSV writer to quote the cell and double the
    // quotes inside it, and the JSON writer to escape them.
    f.addUser(1234567, std::nullopt, u"Иванов, \"Ваня\""_qs);
    f.addUser(7654321, std::nullopt, u"Петров"_qs);
    f.add({.number = u"0445550001"_qs, .price = 1010.96});
    // 4320000 s are 72000 minutes. A detailed list counts in minutes where the summary list counts
    // in hours, which is why the caption checked below differs.
    f.add({.date = u"2003-10-02"_qs, .timeCall = 4320000, .price = 151236.11});
    f.add({.abon = u"7654321"_qs, .price = 4282090.8});
    f.commit();
    m_cli.data = f.dataFolder();
    const QStringList options = {u"--view"_qs, u"list"_qs,       u"--detail"_qs,    u"--from"_qs,  u"2003-10-01"_qs,
                                 u"--to"_qs,   u"2003-10-31"_qs, u"--max-price"_qs, u"10000000"_qs};
    // Relative output files go to the fixture's folder.
    auto run = [&](QStringList extra) {
        // extra is taken by value, so rewriting the names here leaves the row's own option lists
        // as they were.
        for (QString &option : extra)
            if (option.startsWith(u"list."))
                option = m_cli.tmp.filePath(option);
        const CliResult r = report(options + extra, locale);
        // Returns the report's bytes from wherever they went: the named file if there is --output,
        // otherwise standard output turned back into UTF-8.
        const qsizetype output = extra.indexOf(u"--output"_qs);
        return std::make_pair(r, output < 0 ? r.out.toUtf8() : readFile(extra.at(output + 1)));
    };
    // The plain run is the reference: its rows and its standard error are what the CSV and JSON
    // runs are held against.
    const auto [tsvRun, tsv] = run({});
    QCOMPARE(tsvRun.exitCode, 0);
    QList<QStringList> tsvRows;
    for (const QString &line : QString::fromUtf8(tsv).split(u'\n', Qt::SkipEmptyParts))
        tsvRows << line.split(u'\t');
    // The captions and three calls.
    QCOMPARE(tsvRows.size(), 4);

    const auto [csvRun, csv] = run(csvOptions);
    QCOMPARE(csvRun.exitCode, 0);
    // The totals are told in the same words whatever the format of the rows.
    QCOMPARE(csvRun.err, tsvRun.err);
    QVERIFY(csv.endsWith("\r\n"));
    // Decoding with Python's CSV reader keeps the check independent of the program's own quoting.
    // The first row compared is the captions.
    const QList<QStringList> csvRows = readCsvWithPython(csv);
    QCOMPARE(csvRows, tsvRows);

    const auto [jsonRun, json] = run(jsonOptions);
    QCOMPARE(jsonRun.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray rows = document.array();
    QCOMPARE(rows.size(), 3);
    const QStringList captions = tsvRows.at(0);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject object = rows.at(r).toObject();
        // An object with a missing, extra or merged key would differ in size from the captions,
        // even if the lookups below happened to match.
        QCOMPARE(object.keys().size(), captions.size());
        for (qsizetype c = 0; c < captions.size(); ++c) {
            const QJsonValue value = object.value(captions.at(c));
            const QString shown = tsvRows.at(r + 1).at(c);
            // These three columns have to be JSON numbers; the others are strings equal to the TSV
            // cell.
            if (c == ListColumn::Duration || c == ListColumn::Money || c == ListColumn::Count) {
                QVERIFY2(value.isDouble(), qPrintable(captions.at(c)));
                // The TSV cell follows the run's locale while JSON does not, so the cell is parsed
                // by the locale's name without its encoding: "ru_RU.UTF-8" becomes "ru_RU", which
                // reads "1010,96" as 1010.96.
                QCOMPARE(value.toDouble(), QLocale(locale.section(u'.', 0, 0)).toDouble(shown));
            } else {
                QCOMPARE(value.toString(), shown);
            }
        }
    }
    // Money as exactly its kopecks, the phone number as text with its 0.
    QVERIFY2(json.contains(",\"Стоимость (грн)\":1010.96,"), json.constData());
    // Looked for in the raw bytes because a parsed double no longer tells 4282090.80 from
    // 4282090.8. The point is expected under the Russian locale as well.
    QVERIFY2(json.contains(",\"Стоимость (грн)\":151236.11,"), json.constData());
    QVERIFY2(json.contains(",\"Стоимость (грн)\":4282090.80,"), json.constData());
    QVERIFY2(json.contains(",\"Время (мин.)\":72000.00,"), json.constData());
    QCOMPARE(rows.at(0).toObject().value(u"№ телефона"_qs).toString(), u"0445550001"_qs);
}

// "--output -" is the standard output, for the list and for the tree.
void TestReportCli::outputDashIsStandardOutput()
{
    const QStringList list = {u"--view"_qs, u"list"_qs};
    QFile::remove(u"-"_qs); // the file a run that took "-" for a name would leave here
    const CliResult plain = report(list);
    const CliResult dash = report(list + QStringList{u"--output"_qs, u"-"_qs});
    QCOMPARE(dash.exitCode, 0);
    QVERIFY(plain.out.startsWith(u"Абонент\t"_qs));
    QCOMPARE(dash.out, plain.out);
    QVERIFY(!QFile::exists(u"-"_qs));
    const CliResult json = report(list + QStringList{u"--output"_qs, u"-"_qs, u"--format"_qs, u"json"_qs});
    QCOMPARE(json.exitCode, 0);
    // One object for each of the two subscribers, as the captions become keys and not a row.
    QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).array().size(), 2);
    // The tree, not to a terminal: the saved file's bytes.
    const QString saved = m_cli.tmp.filePath(u"tree.txt"_qs);
    QCOMPARE(report({u"--output"_qs, saved}).exitCode, 0);
    // Started directly rather than through report(), whose result is already text: the tree's
    // Windows-1251 bytes have to be compared undecoded.
    QProcess process;
    m_cli.environment.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
    m_cli.start(process, {u"report"_qs, u"--output"_qs, u"-"_qs});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), readFile(saved));
}

// --encoding utf-8 writes the tree's lines in UTF-8, otherwise as saved.
void TestReportCli::treeInUtf8()
{
    const QString saved = m_cli.tmp.filePath(u"tree.txt"_qs);
    const QString utf8 = m_cli.tmp.filePath(u"tree-utf8.txt"_qs);
    QCOMPARE(report({u"--detail"_qs, u"--output"_qs, saved}).exitCode, 0);
    QCOMPARE(report({u"--detail"_qs, u"--encoding"_qs, u"utf-8"_qs, u"--output"_qs, utf8}).exitCode, 0);
    QCOMPARE(report({u"--detail"_qs, u"--encoding=windows-1251"_qs, u"--output"_qs, m_cli.tmp.filePath(u"w.txt"_qs)})
                 .exitCode,
             0);
    const QByteArray bytes = readFile(utf8);
    QVERIFY(bytes.startsWith(u"Иванов  (1234567) - Октябрь\r\n"_qs.toUtf8()));
    // Same text, different bytes: the UTF-8 file decoded must equal the saved file decoded from
    // Windows-1251, line ends included.
    QCOMPARE(QString::fromUtf8(bytes), decodeWindows1251(readFile(saved)));
    // Naming windows-1251 outright gives the same file as giving no encoding at all.
    QCOMPARE(readFile(m_cli.tmp.filePath(u"w.txt"_qs)), readFile(saved));
}

// --quiet leaves the report's rows and drops the totals and the status;
// an empty table still says so.
void TestReportCli::quiet()
{
    const QStringList list = {u"--view"_qs, u"list"_qs};
    const CliResult told = report(list);
    m_cli.environment.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
    // --quiet is given before the command word, hence the direct run and the locale set by hand.
    const CliResult quiet = m_cli.run(QStringList{u"--quiet"_qs, u"report"_qs} + list);
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(quiet.out, told.out);
    QVERIFY(told.err.contains(u"Всего денег"_qs));
    QCOMPARE(quiet.err, QString());

    ReportFixture empty;
    empty.commit();
    // With no calls, the notice is the whole of standard error: the zero totals that emptyTable()
    // expects are dropped here.
    m_cli.data = empty.dataFolder();
    const CliResult nothing = m_cli.run({u"--quiet"_qs, u"report"_qs});
    QCOMPARE(nothing.exitCode, 0);
    QCOMPARE(nothing.err, u"База пуста или повреждена.\n"_qs);
}

// The tree's bytes are those the page's "Сохранить в файл..." writes for
// the same run.
void TestReportCli::treeIsTheSavedFile()
{
    const QString output = m_cli.tmp.filePath(u"tree.txt"_qs);
    const CliResult r = report({u"--detail"_qs, u"--fee"_qs, u"--output"_qs, output});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString());

    // From here the same report is made in-process: the request gets the check-list's lines with
    // all of them ticked, then runReport() fills a tree model and saveTreeFile() writes it.
    ReportRequest request = m_fixture->request({});
    SubscriberListModel checkList;
    checkList.setLabels(readSubscriberViews(m_fixture->dataFolder()).checkList);
    checkList.setAllChecked(true);
    request.subscriberLines = checkList.lines();
    request.criteria.detail = true;
    // The counterpart of --fee on the command line.
    request.criteria.abon = true;
    // The locale has to be settled before the formats are derived from it, and both before the
    // run. It matches the C.UTF-8 that report() uses by default.
    request.locale = NumberLocale::fromLocale(QLocale::c());
    ReportTreeModel tree;
    tree.setFormats(ViewFormats::fromProfile({}, {}, request.locale));
    ReportControl control;
    runReport(request, tree, control);
    const QString saved = m_cli.tmp.filePath(u"saved.txt"_qs);
    saveTreeFile(tree, saved);

    const QByteArray bytes = readFile(output);
    QCOMPARE(bytes, readFile(saved));
    // The comparison above would pass if both sides were wrong in the same way, so the first line
    // is also held against literal bytes, which pin the encoding and the CRLF line end.
    QVERIFY(bytes.startsWith(QByteArray("\xc8\xe2\xe0\xed\xee\xe2  (1234567) - \xce\xea\xf2\xff\xe1\xf0\xfc\r\n")));
    QCOMPARE(bytes.count("\r\n"), 2 * 5 + 4); // two groups of header, folder and summaries; four calls
    // Written to stdout when no file is named.
    QCOMPARE(report({u"--detail"_qs, u"--fee"_qs}).out.toUtf8().size() > 0, true);
}

void TestReportCli::criteriaFromOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("money");
    // Without options the four calls of init() are all taken. The rows below count against this
    // one.
    QTest::newRow("defaults") << QStringList{} << u"4"_qs << u"13.51"_qs;
    QTest::newRow("one subscriber") << QStringList{u"--subscriber"_qs, u"7654321"_qs} << u"1"_qs << u"1.01"_qs;
    QTest::newRow("both subscribers") << QStringList{u"--subscriber"_qs, u"7654321"_qs, u"--subscriber=1234567"_qs}
                                      << u"4"_qs << u"13.51"_qs;
    // Type 3 costs 5.0 and type 1 costs 1.005, 6.005 together and 6.01 when shown.
    QTest::newRow("type codes") << QStringList{u"--types"_qs, u"1,3"_qs} << u"2"_qs << u"6.01"_qs;
    QTest::newRow("all types") << QStringList{u"--types"_qs, u"all"_qs} << u"4"_qs << u"13.51"_qs;
    // Both end dates count: the calls of the 2nd (5.0) and of the 3rd (2.5) are in.
    QTest::newRow("dates") << QStringList{u"--from"_qs, u"2003-10-02"_qs, u"--to"_qs, u"2003-10-03"_qs} << u"2"_qs
                           << u"7.50"_qs;
    QTest::newRow("month by name") << QStringList{u"--month"_qs, u"2003-10"_qs} << u"4"_qs << u"13.51"_qs;
    QTest::newRow("another month") << QStringList{u"--month=2003-11"_qs} << u"0"_qs << u"0.00"_qs;
    QTest::newRow("year by name") << QStringList{u"--year"_qs, u"2003"_qs} << u"4"_qs << u"13.51"_qs;
    QTest::newRow("another year") << QStringList{u"--year"_qs, u"2004"_qs} << u"0"_qs << u"0.00"_qs;
    // When the start is later than the end, the window runs over midnight. It takes the calls at
    // 23:00:00 (2.5) and 09:00:00 (5.0).
    QTest::newRow("time window across midnight")
        << QStringList{u"--time-from"_qs, u"22:00:00"_qs, u"--time-to"_qs, u"10:00:00"_qs} << u"2"_qs << u"7.50"_qs;
    // The filter matches inside the number: 0445550001, held by two calls, and 0445550002 contain
    // 555000, while 0677654321 does not. 5.0 + 2.5 + 1.005 = 8.505.
    QTest::newRow("number filter") << QStringList{u"--number"_qs, u"555000"_qs} << u"3"_qs << u"8.51"_qs;
    // The two calls that cost exactly 5.0 are left out, so the upper bound is exclusive. 1.005
    // lies under the lower one, which leaves 2.50.
    QTest::newRow("price bounds") << QStringList{u"--min-price"_qs, u"2"_qs, u"--max-price"_qs, u"5"_qs} << u"1"_qs
                                  << u"2.50"_qs;
    // The same four calls are counted, but their money comes from the other price, so the sum
    // changes and the count does not.
    QTest::newRow("balance price only") << QStringList{u"--no-reference-price"_qs, u"--balance-price"_qs} << u"4"_qs
                                        << u"2.00"_qs;
    // Ivanov's fee of 50.0 is added once and not for each of his three calls: 13.505 + 50 =
    // 63.505. The other subscriber has no fee.
    QTest::newRow("fee once per group") << QStringList{u"--fee"_qs} << u"4"_qs << u"63.51"_qs;
}

void TestReportCli::criteriaFromOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, count);
    QFETCH(QString, money);
    const CliResult r = report(options + QStringList{u"--view"_qs, u"list"_qs});
    QCOMPARE(r.exitCode, 0);
    // The newline after the count keeps an expected 4 from matching the start of a longer number.
    QVERIFY2(r.err.contains(u"Всего звонков: "_qs + count + u'\n'), qPrintable(r.err));
    QVERIFY2(r.err.contains(u"Всего денег: "_qs + money + u" грн.\n"_qs), qPrintable(r.err));
}

// --last-month is the whole month before today's: its first and last day
// count, today's month and the month before it do not.
void TestReportCli::lastMonth()
{
    const QDate today = QDate::currentDate();
    // Going to the first of the month before stepping back avoids the days a shorter month lacks.
    // For a today of 15 March 2024 this is 1 February 2024, and in January it falls into December
    // of the year before.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    ReportFixture &f = *m_fixture;
    const auto day = [](const QDate &date) { return date.toString(u"yyyy-MM-dd"); };
    f.add({.date = day(first), .type = 2, .number = u"0445550003"_qs, .price = 0.10});
    // The last day is found as the day before the next month's first, which covers months of any
    // length: 29 February 2024 in the example.
    f.add({.date = day(first.addMonths(1).addDays(-1)), .type = 2, .number = u"0445550004"_qs, .price = 0.20});
    // The two calls outside the month have prices that would show at once: if one slipped in, the
    // total would be 4.30 or 8.30 instead of 0.30.
    f.add({.date = day(first.addDays(-1)), .type = 2, .number = u"0445550005"_qs, .price = 4.0});
    f.add({.date = day(first.addMonths(1)), .type = 2, .number = u"0445550006"_qs, .price = 8.0});
    f.commit();
    const CliResult r = report({u"--last-month"_qs, u"--view"_qs, u"list"_qs});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(u"Всего звонков: 2\n"_qs), qPrintable(r.err));
    QVERIFY2(r.err.contains(u"Всего денег: 0.30 грн.\n"_qs), qPrintable(r.err));
}

// The check-list is sorted, the tree goes group by group: with two lines
// whose keys both hold a number, the first in the view takes the calls.
void TestReportCli::treeOrder()
{
    ReportFixture &f = *m_fixture;
    const qint64 group = f.addGroup(u"Отдел"_qs);
    // Now two directory lines carry the number 1234567: Иванов outside any group and Яковлев
    // inside one. Sorted by name Иванов comes first; in the tree the group's member does.
    f.addUser(1234567, std::nullopt, u"Яковлев"_qs, group);
    const CliResult list = report({u"--view"_qs, u"list"_qs});
    QVERIFY2(list.out.contains(u"\nИванов  (1234567)\t"_qs), qPrintable(list.out));
    const CliResult tree = report({u"--view"_qs, u"list"_qs, u"--tree-order"_qs});
    QVERIFY2(tree.out.contains(u"\nЯковлев  (1234567)\t"_qs), qPrintable(tree.out));
    // The calls go to one line only, so the other name must not appear at all.
    QVERIFY(!tree.out.contains(u"Иванов"_qs));
}

void TestReportCli::groups_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("shown"); // the subscribers the list shows
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("money");
    const QString ivanov = u"Иванов  (1234567)"_qs;
    const QString petrov = u"Петров  (5550001)"_qs;
    QTest::newRow("a group") << QStringList{u"--group"_qs, u"Склад"_qs} << QStringList{petrov} << u"2"_qs << u"0.30"_qs;
    // "Без группы" is accepted like a group's name and selects the subscribers that belong to
    // none.
    QTest::newRow("those in none") << QStringList{u"--group=Без группы"_qs} << QStringList{ivanov, u"7654321"_qs}
                                   << u"4"_qs << u"13.51"_qs;
    QTest::newRow("two groups") << QStringList{u"--group"_qs, u"Склад"_qs, u"--group"_qs, u"Без группы"_qs}
                                << QStringList{ivanov, u"7654321"_qs, petrov} << u"6"_qs << u"13.81"_qs;
    // The two options add up rather than narrow each other: Ivanov's 12.50 and the group's 0.30
    // make 12.80.
    QTest::newRow("a group and a subscriber")
        << QStringList{u"--group"_qs, u"Склад"_qs, u"--subscriber"_qs, u"1234567"_qs} << QStringList{ivanov, petrov}
        << u"5"_qs << u"12.80"_qs;
    QTest::newRow("a group without members")
        << QStringList{u"--group"_qs, u"Пусто"_qs} << QStringList{} << u"0"_qs << u"0.00"_qs;
}

// --group selects the members of a group as a tick on its tree node does.
void TestReportCli::groups()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, shown);
    QFETCH(QString, count);
    QFETCH(QString, money);
    ReportFixture &f = *m_fixture;
    // The fixture is new for each row, so the groups, the member and his two calls are added here
    // every time. 5550001 is the only member of the one group; the other stays empty.
    f.addUser(5550001, std::nullopt, u"Петров"_qs, f.addGroup(u"Склад"_qs));
    f.addGroup(u"Пусто"_qs);
    f.add({.abon = u"5550001"_qs, .price = 0.1});
    f.add({.abon = u"5550001"_qs, .date = u"2003-10-02"_qs, .price = 0.2});
    f.commit();

    const CliResult r = report(options + QStringList{u"--view"_qs, u"list"_qs});
    QCOMPARE(r.exitCode, 0);
    QStringList subscribers;
    for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts).mid(1))
        subscribers << line.section(u'\t', 0, 0);
    // Compares the order of the rows as well as the names.
    QCOMPARE(subscribers, shown);
    QVERIFY2(r.err.contains(u"Всего звонков: "_qs + count + u'\n'), qPrintable(r.err));
    // For the row without calls the money column is not compared; the count and the empty list are
    // what it checks.
    if (count != u"0"_qs)
        QVERIFY2(r.err.contains(u"Всего денег: "_qs + money + u" грн.\n"_qs), qPrintable(r.err));

    // A group the directory does not hold is named, whatever else is given.
    const CliResult unknown = report(options + QStringList{u"--group"_qs, u"Склады"_qs});
    // The unknown name is one letter longer than an existing group, so a match on the beginning of
    // the name would be found out. The error has to be in the first line, and no rows may have
    // gone out before it.
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.section(u'\n', 0, 0).contains(u"--group"_qs) &&
                 unknown.err.section(u'\n', 0, 0).contains(u"'Склады'"_qs),
             qPrintable(unknown.err));
    QCOMPARE(unknown.out, QString());
}

void TestReportCli::emptyTable()
{
    // Empties the table but keeps it. A file without the table at all is a different case, refused
    // with exit code 1.
    db::openCallsStore(m_fixture->dataFolder())->clear();
    for (const QString &view : {u"tree"_qs, u"list"_qs}) {
        const QString output = m_cli.tmp.filePath(view + u".txt"_qs);
        const CliResult r = report({u"--view"_qs, view, u"--output"_qs, output});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(output));
        QCOMPARE(readFile(output), QByteArray());
        // With no calls the totals are a bare 0, without decimals or units, the file is still
        // created and empty, and the run counts as a success.
        QCOMPARE(r.err, u"Всего времени: 0\nВсего денег: 0\nВсего звонков: 0\nБаза пуста или повреждена.\n"_qs);
    }
}

void TestReportCli::threadsAndRanges_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one thread, a row a range") << QStringList{u"--threads"_qs, u"1"_qs, u"--range-rows=1"_qs};
    // With four calls, two to a range, Ivanov's third call shares the second range with the other
    // subscriber's, so his sums have to be put together from two ranges.
    QTest::newRow("three threads, ranges across groups") << QStringList{u"--threads=3"_qs, u"--range-rows"_qs, u"2"_qs};
    // The largest value of a signed 32-bit integer: adding it to a row number in 32 bits would
    // overflow.
    QTest::newRow("ranges larger than the table") << QStringList{u"--range-rows"_qs, u"2147483647"_qs};
}

// However the table is cut and read, the report is the one of the defaults.
void TestReportCli::threadsAndRanges()
{
    QFETCH(QStringList, options);
    const QStringList detail{u"--detail"_qs, u"--view"_qs, u"list"_qs};
    // The reference is a run with the default cutting, so the test holds whatever those defaults
    // are. Rows, their order and the totals all have to match.
    const CliResult expected = report(detail);
    QCOMPARE(expected.exitCode, 0);
    const CliResult r = report(detail + options);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected.out);
    QCOMPARE(r.err, expected.err);
}

void TestReportCli::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named");
    // The third value is a text that the first line of the error has to contain: mostly the
    // option's name, in some rows the refused value too.
    auto add = [](const char *name, const QStringList &options, const QString &named) {
        QTest::newRow(name) << options << named;
    };
    add("month 13", {u"--from"_qs, u"2003-13-01"_qs}, u"--from"_qs);
    add("month 13 by name", {u"--month"_qs, u"2003-13"_qs}, u"--month"_qs);
    add("month with its day", {u"--month"_qs, u"2003-10-01"_qs}, u"--month"_qs);
    add("year of two digits", {u"--year"_qs, u"03"_qs}, u"--year"_qs);
    // The two periods do not contradict each other here. Giving both is refused all the same.
    add("month and dates", {u"--month"_qs, u"2003-10"_qs, u"--from"_qs, u"2003-10-01"_qs}, u"--month и --from"_qs);
    add("two named periods", {u"--year"_qs, u"2003"_qs, u"--last-month"_qs}, u"--year и --last-month"_qs);
    add("date in another form", {u"--to"_qs, u"01.10.2003"_qs}, u"--to"_qs);
    add("hour 25", {u"--time-from"_qs, u"25:00:00"_qs}, u"--time-from"_qs);
    add("time without seconds", {u"--time-to"_qs, u"12:00"_qs}, u"--time-to"_qs);
    add("type code 0", {u"--types"_qs, u"0"_qs}, u"--types"_qs);
    add("type code 10", {u"--types"_qs, u"2,10"_qs}, u"--types"_qs);
    add("type not a code", {u"--types"_qs, u"1,x"_qs}, u"--types"_qs);
    add("no type", {u"--types"_qs, QString()}, u"--types"_qs);
    add("price with a fraction", {u"--min-price"_qs, u"1.5"_qs}, u"--min-price"_qs);
    add("price not a number", {u"--max-price"_qs, u"abc"_qs}, u"--max-price"_qs);
    // Spaces are neither around nor inside a number of the command line.
    add("price after a space", {u"--min-price"_qs, u" 5"_qs}, u"--min-price: ' 5'"_qs);
    add("price before a space", {u"--max-price"_qs, u"5 "_qs}, u"--max-price: '5 '"_qs);
    add("price in groups", {u"--min-price"_qs, u"1 000"_qs}, u"--min-price: '1 000'"_qs);
    add("type code after a space", {u"--types"_qs, u"1, 2"_qs}, u"--types"_qs);
    add("threads after a space", {u"--threads"_qs, u" 2"_qs}, u"--threads"_qs);
    // The same option in its two spellings, with a space and with an equals sign, still counts as
    // given twice, and both values are told.
    add("dates from twice", {u"--from"_qs, u"2003-10-01"_qs, u"--from=2003-10-02"_qs},
        u"параметр --from указан дважды ('2003-10-01' и '2003-10-02')"_qs);
    add("output twice", {u"--output"_qs, u"one.txt"_qs, u"--output"_qs, u"other.txt"_qs},
        u"параметр --output указан дважды"_qs);
    add("unknown view", {u"--view"_qs, u"grid"_qs}, u"--view"_qs);
    add("subscriber not in the directory", {u"--subscriber"_qs, u"1111111"_qs}, u"--subscriber"_qs);
    add("subscriber not a number", {u"--subscriber"_qs, u"abc"_qs}, u"--subscriber"_qs);
    add("subscriber without a number", {u"--subscriber"_qs}, u"--subscriber"_qs);
    add("group not in the directory", {u"--group"_qs, u"Нет такой"_qs}, u"Нет такой"_qs);
    add("group without a name", {u"--group"_qs}, u"--group"_qs);
    add("both reference options", {u"--reference-price"_qs, u"--no-reference-price"_qs}, u"--reference-price"_qs);
    add("number filter without text", {u"--number"_qs}, u"--number"_qs);
    add("no threads", {u"--threads"_qs, u"0"_qs}, u"--threads"_qs);
    add("threads below zero", {u"--threads"_qs, u"-2"_qs}, u"--threads"_qs);
    add("threads not a number", {u"--threads=abc"_qs}, u"--threads"_qs);
    add("more threads than allowed", {u"--threads"_qs, u"65"_qs}, u"--threads"_qs);
    add("ranges of no rows", {u"--range-rows"_qs, u"0"_qs}, u"--range-rows"_qs);
    add("ranges below zero", {u"--range-rows=-1"_qs}, u"--range-rows"_qs);
    add("ranges not a number", {u"--range-rows"_qs, u"abc"_qs}, u"--range-rows"_qs);
    add("ranges too large to hold", {u"--range-rows"_qs, u"99999999999"_qs}, u"--range-rows"_qs);
    add("unknown option", {u"--bogus"_qs}, u"--bogus"_qs);
    add("unknown format", {u"--view"_qs, u"list"_qs, u"--format"_qs, u"xml"_qs}, u"--format"_qs);
    add("format without a value", {u"--view"_qs, u"list"_qs, u"--format"_qs}, u"--format"_qs);
    add("rows of the tree", {u"--format"_qs, u"csv"_qs}, u"--format"_qs);
    // The extension alone asks for rows, which the tree cannot give, so the message points to the
    // view that can.
    add("rows of the tree by the extension", {u"--output"_qs, u"tree.json"_qs}, u"--view list"_qs);
    add("a workbook to the standard output",
        {u"--view"_qs, u"list"_qs, u"--format"_qs, u"xlsx"_qs, u"--output"_qs, u"-"_qs}, u"--output"_qs);
    add("unknown encoding", {u"--encoding"_qs, u"koi8-r"_qs}, u"--encoding"_qs);
    // Windows-1251 is accepted for the tree, as treeInUtf8() shows, but not for the list.
    add("the list in Windows-1251", {u"--view"_qs, u"list"_qs, u"--encoding"_qs, u"windows-1251"_qs}, u"--encoding"_qs);
    add("a word", {u"tree"_qs}, u"tree"_qs);
}

void TestReportCli::refusesBadOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    const QString output = m_cli.tmp.filePath(u"refused.txt"_qs);
    // The temporary folder is shared by all rows, so a file left by an earlier one would make the
    // check at the end fail for the wrong row.
    QFile::remove(output);
    // A row that names its own output is refused for that, not for an
    // option given twice.
    const QStringList own = options.contains(u"--output"_qs) ? QStringList() : QStringList{u"--output"_qs, output};
    // The row's options have to come last. Some end in an option without its value, such as a lone
    // --subscriber, and anything after it would be taken for that value.
    const CliResult r = report(own + options);
    QCOMPARE(r.exitCode, 2);
    // Only the first line is searched, so the option's name further down in the output does not
    // count as naming the culprit.
    QVERIFY2(r.err.startsWith(u"telvoro-cli: "_qs) && r.err.section(u'\n', 0, 0).contains(named), qPrintable(r.err));
    QVERIFY(!QFile::exists(output));
    QCOMPARE(r.out, QString());
}

void TestReportCli::unreadableRecordsAreTold()
{
    // Two of Ivanov's three calls: a date in the log's form, a price in words.
    m_fixture->exec("UPDATE Calls SET CallData = '02.10.2003' WHERE rowid = 2");
    m_fixture->exec("UPDATE Calls SET Price = 'пять' WHERE rowid = 3");
    m_fixture->commit();
    const CliResult r = report({u"--view"_qs, u"list"_qs});
    QCOMPARE(r.exitCode, 0);
    // The unread calls are left out of the count, 4 - 2 = 2, and told in the status. They do not
    // make the run fail.
    QVERIFY2(r.err.endsWith(u"Всего звонков: 2\nОтчет создан. Не прочитано записей: 2\n"_qs), qPrintable(r.err));
}

void TestReportCli::fileWithoutCallsTableIsRefused()
{
    m_fixture->exec("DROP TABLE Calls");
    m_fixture->commit();
    const QString path = db::tablePath(m_fixture->dataFolder(), db::Table::Calls);
    const CliResult r = report({});
    // The command line was fine and the data was not, hence 1 and not 2.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(path) && r.err.contains(u"нет таблицы Calls"_qs), qPrintable(r.err));
    // Nor was it given one.
    db::Database calls(path, db::Database::Mode::ReadOnly);
    // The file is opened read-only, so the check cannot create the table itself. count(*) gives
    // one row even when nothing matches, so step() succeeds and the 0 is read from that row.
    db::Statement table(calls, "SELECT count(*) FROM sqlite_master WHERE name = 'Calls'");
    QVERIFY(table.step());
    QCOMPARE(table.integer(0), qint64(0));
}

// A detailed list goes out as the run makes its rows, in pieces: what
// arrives, on the standard output or in a file, is the list model's rows of
// the same run, every cell as the list shows it.
void TestReportCli::detailedListIsTheListModels()
{
    ReportFixture f;
    f.addUser(1234567, std::nullopt, u"Иванов"_qs);
    f.addUser(7654321, std::nullopt, u"Петров"_qs);
    // Enough rows for many pieces; texts of two and four bytes a character,
    // numbers short and long, a subscriber's number as the other party.
    for (int i = 0; i < 1500; ++i) {
        // 12 digits at first; every seventh number gets eight more, and the resulting 20 digits no
        // longer fit a 64-bit integer. Every eleventh is then replaced by the second subscriber's
        // own number.
        QString number = QString::number(380440000000LL + i * 7919);
        if (i % 7 == 0)
            number += u"00112233"_qs;
        if (i % 11 == 0)
            number = u"7654321"_qs;
        // Subscribers alternate in runs of 300 and 200 calls, so each one's rows are scattered
        // through the table. Directions go in turn through none, Cyrillic and an emoji, and
        // dividing by 7 gives prices that have to be rounded for display.
        f.add({.abon = i % 500 < 300 ? u"1234567"_qs : u"7654321"_qs,
               .date = QDate(2003, 10, 1 + i % 31).toString(Qt::ISODate),
               .time = QTime::fromMSecsSinceStartOfDay(i * 57000 % 86400000).toString(u"HH:mm:ss"),
               .type = 1 + i % 10,
               .direction = i % 3 == 0 ? std::optional<QString>() : (i % 3 == 1 ? u"Киев"_qs : u"Луна 🌙"_qs),
               .number = number,
               .timeCall = i * 37 % 5000,
               .price = (i % 400) / 7.0});
    }
    f.commit();
    m_cli.data = f.dataFolder();

    // Builds the expected text from the list model, cell by cell, in the date, time and number
    // forms that the command uses under the C locale.
    SubscriberListModel checkList;
    checkList.setLabels(readSubscriberViews(f.dataFolder()).checkList);
    checkList.setAllChecked(true);
    ReportRequest request = f.request(checkList.lines());
    request.criteria.detail = true;
    request.locale = NumberLocale{u'.', u','};
    ReportListModel list;
    list.setFormats(ViewFormats::fromProfile(u"dd.mm.yyyy"_qs, u"hh:mm:ss"_qs, request.locale));
    ReportControl control;
    runReport(request, list, control);
    QString expected = list.captions().join(u'\t') + u'\n';
    for (int row = 0; row < list.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < ListColumn::ColumnCount; ++column)
            cells << list.text(row, column);
        expected += cells.join(u'\t') + u'\n';
    }
    // Guards the comparison itself: if a filter dropped most calls, the list might no longer go
    // out in more than one piece.
    QVERIFY(list.rowCount() > 1000);

    const QStringList options{u"--view"_qs,     u"list"_qs, u"--detail"_qs,  u"--from"_qs,
                              u"2003-10-01"_qs, u"--to"_qs, u"2003-10-31"_qs};
    const CliResult out = report(options);
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(out.out, expected);
    const QString path = m_cli.tmp.filePath(u"list.tsv"_qs);
    QCOMPARE(report(options + QStringList{u"--output"_qs, path}).exitCode, 0);
    QCOMPARE(QString::fromUtf8(readFile(path)), expected);
}

void TestReportCli::detailedListOfAnEmptyTable_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    // The same empty list differs by format: TSV leaves out even its captions, CSV keeps them, and
    // JSON is an empty array that still parses.
    QTest::newRow("tsv: nothing") << u"tsv"_qs << QByteArray();
    QTest::newRow("csv: the captions") << u"csv"_qs
                                       << QByteArray("Абонент,Дата,Время,Тип звонка,Направление,№ телефона,"
                                                     "Время (мин.),Стоимость (грн),Кол-во,Месяц\r\n");
    QTest::newRow("json: no objects") << u"json"_qs << QByteArray("[]\n");
}

void TestReportCli::detailedListOfAnEmptyTable()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    db::openCallsStore(m_fixture->dataFolder())->clear();
    // The extension alone picks the format here, since no --format is passed.
    const QString output = m_cli.tmp.filePath(u"list."_qs + format);
    // A file with old content shows that a successful run replaces it even when there are no rows,
    // so the TSV ends up empty instead of unchanged.
    writeFile(output, "before");
    const CliResult r = report({u"--view"_qs, u"list"_qs, u"--detail"_qs, u"--output"_qs, output});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(readFile(output), bytes);
}

void TestReportCli::failedDetailedListLeavesTheFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"list.tsv", "list.csv", "list.json", "list.xlsx"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A run that fails after rows went out (here Ivanov's seconds overflow at
// his second call) leaves the file it was to replace as it was, and no
// part of the new one beside it.
void TestReportCli::failedDetailedListLeavesTheFile()
{
    QFETCH(QString, name);
    ReportFixture f;
    f.addUser(1234567, std::nullopt, u"Иванов"_qs);
    // Each length fits a qint64, but two of them make 2^63, one more than the largest value it
    // holds. The first call is therefore added without trouble and the sum fails at the second.
    f.add({.timeCall = qint64(1) << 62});
    f.add({.time = u"13:00:00"_qs, .timeCall = qint64(1) << 62});
    f.commit();
    m_cli.data = f.dataFolder();
    // Each format gets a folder of its own, so the listing at the end shows this run's files and
    // no others.
    const QDir folder(m_cli.tmp.filePath(u"out-"_qs + name));
    QVERIFY(folder.mkpath(u"."_qs));
    const QString output = folder.filePath(name);
    writeFile(output, "before");
    const CliResult r = report({u"--view"_qs, u"list"_qs, u"--detail"_qs, u"--output"_qs, output});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(u"Суммы отчета слишком велики"_qs), qPrintable(r.err));
    QCOMPARE(readFile(output), QByteArray("before"));
    // QDir::Hidden is needed to see a temporary file whose name begins with a dot.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc file has to be included
// below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestReportCli)
#include "test_reportcli.moc"
