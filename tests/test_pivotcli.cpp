#include "clisupport.h"
#include "reportsupport.h"
#include "testsupport.h"
#include "xlsxsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace telvoro;
using namespace telvoro::test;

// telvoro-cli pivot: the table it writes, its options and how it refuses.
class TestPivotCli final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void groupsByMonth_data();
    void groupsByMonth();
    void outputAndFormats_data();
    void outputAndFormats();
    void workbookAndOutputNames_data();
    void workbookAndOutputNames();
    void countsWhatTheReportCounts_data();
    void countsWhatTheReportCounts();
    void refusesBadOptions_data();
    void refusesBadOptions();

private:
    CliResult run(const QString &command, const QStringList &options);
    std::unique_ptr<ReportFixture> m_fixture;
    CliFixture m_cli;
};

void TestPivotCli::init()
{
    // Иванов in "Склад" (fee 50): 0.1 and 0.2 in October, 2.5 in November;
    // 7654321, in no group: 1.005 in October.
    m_fixture = std::make_unique<ReportFixture>();
    ReportFixture &f = *m_fixture;
    f.addUser(1234567, 50.0, u"Иванов"_qs, f.addGroup(u"Склад"_qs));
    f.addUser(7654321, std::nullopt);
    f.add({.type = 2, .number = u"0445550001"_qs, .timeCall = 60, .price = 0.1});
    f.add({.date = u"2003-10-02"_qs, .time = u"23:00:00"_qs, .type = 6, .timeCall = 60, .price = 0.2});
    f.add({.abon = u"7654321"_qs, .date = u"2003-10-05"_qs, .type = 1, .timeCall = 30, .price = 1.005});
    f.add({.date = u"2003-11-03"_qs, .type = 2, .number = u"0445550001"_qs, .timeCall = 1800, .price = 2.5});
    f.commit();
    m_cli.data = f.dataFolder();
    m_cli.environment.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
}

CliResult TestPivotCli::run(const QString &command, const QStringList &options)
{
    return m_cli.run(QStringList{command, u"--from"_qs, u"2003-10-01"_qs, u"--to"_qs, u"2003-11-30"_qs} + options);
}

void TestPivotCli::groupsByMonth_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("table");
    const QStringList groupsByMonth{u"--rows"_qs, u"group,subscriber"_qs, u"--columns"_qs, u"month"_qs};
    QTest::newRow("money") << groupsByMonth + QStringList{u"--value"_qs, u"money"_qs}
                           << u"Группа\tАбонент\t10.2003\t11.2003\tИтого\n"
                              "Склад\tИванов  (1234567)\t0.30\t2.50\t2.80\n"
                              "Склад\tИтого\t0.30\t2.50\t2.80\n"
                              "Без группы\t7654321\t1.005\t0.00\t1.005\n"
                              "Без группы\tИтого\t1.005\t0.00\t1.005\n"
                              "Итого\t\t1.305\t2.50\t3.805\n"_qs;
    // A fee with each run of the subscriber's calls, in the month of its last call.
    QTest::newRow("money and fees") << groupsByMonth + QStringList{u"--fee"_qs}
                                    << u"Группа\tАбонент\t10.2003\t11.2003\tИтого\n"
                                       "Склад\tИванов  (1234567)\t50.30\t52.50\t102.80\n"
                                       "Склад\tИтого\t50.30\t52.50\t102.80\n"
                                       "Без группы\t7654321\t1.005\t0.00\t1.005\n"
                                       "Без группы\tИтого\t1.005\t0.00\t1.005\n"
                                       "Итого\t\t51.305\t52.50\t103.805\n"_qs;
    QTest::newRow("time by type") << QStringList{u"--rows"_qs, u"type"_qs, u"--value"_qs, u"time"_qs}
                                  << u"Тип звонка\tИтого\n"
                                     "Городские исходящие\t0:01\n"
                                     "Мобильные исходящие\t0:31\n"
                                     "Международные исходящие\t0:01\n"
                                     "Итого\t0:33\n"_qs;
    QTest::newRow("count by hour, the largest first")
        << QStringList{u"--rows=hour"_qs, u"--value=count"_qs, u"--sort"_qs, u"total"_qs}
        << u"Час\tИтого\n12:00\t3\n23:00\t1\nИтого\t4\n"_qs;
    QTest::newRow("top 1 by a month, the rest in one line")
        << QStringList{u"--rows"_qs, u"subscriber"_qs, u"--columns"_qs, u"month"_qs,
                       u"--sort"_qs, u"10.2003"_qs,    u"--top"_qs,     u"1"_qs}
        << u"Абонент\t10.2003\t11.2003\tИтого\n7654321\t1.005\t0.00\t1.005\nПрочие\t0.30\t2.50\t2.80\n"
           "Итого\t1.305\t2.50\t3.805\n"_qs;
    QTest::newRow("smallest first") << QStringList{u"--rows"_qs, u"subscriber"_qs, u"--sort"_qs, u"total"_qs,
                                                   u"--ascending"_qs}
                                    << u"Абонент\tИтого\n7654321\t1.005\nИванов  (1234567)\t2.80\nИтого\t3.805\n"_qs;
    QTest::newRow("one group") << QStringList{u"--rows"_qs, u"day"_qs, u"--group"_qs, u"Склад"_qs}
                               << u"День\tИтого\n01.10.2003\t0.10\n02.10.2003\t0.20\n03.11.2003\t2.50\n"
                                  "Итого\t2.80\n"_qs;
}

void TestPivotCli::groupsByMonth()
{
    QFETCH(QStringList, options);
    QFETCH(QString, table);
    const CliResult r = run(u"pivot"_qs, options);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, table);
}

void TestPivotCli::outputAndFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("tsv") << u"tsv"_qs;
    QTest::newRow("csv") << u"csv"_qs;
    QTest::newRow("json") << u"json"_qs;
}

// A file gets the bytes stdout gets; "-" is stdout.
void TestPivotCli::outputAndFormats()
{
    QFETCH(QString, format);
    const QStringList options{u"--rows"_qs, u"group"_qs, u"--columns"_qs, u"month"_qs, u"--format"_qs, format};
    const QString path = m_cli.tmp.filePath(u"pivot."_qs + format);
    const CliResult toFile = run(u"pivot"_qs, options + QStringList{u"--output"_qs, path});
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QString());
    const CliResult toStdout = run(u"pivot"_qs, options + QStringList{u"--output"_qs, u"-"_qs});
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(readFile(path), toStdout.out.toUtf8());
    if (format == u"csv"_qs) {
        QCOMPARE(toStdout.out, u"Группа,10.2003,11.2003,Итого\nСклад,0.30,2.50,2.80\nБез группы,1.005,0.00,1.005\n"
                               "Итого,1.305,2.50,3.805\n"_qs);
    } else if (format == u"json"_qs) {
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(readFile(path), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.value(u"columns"_qs).toString(), u"month"_qs);
        const QJsonArray lines = json.value(u"lines"_qs).toArray();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(2).toObject().value(u"kind"_qs).toString(), u"total"_qs);
        QVERIFY2(toStdout.out.contains(u"\"total\": 3.805}"_qs), qPrintable(toStdout.out));
    }
}

void TestPivotCli::workbookAndOutputNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<bool>("workbook");
    QTest::newRow("xlsx named") << u"pivot.out"_qs << QStringList{u"--format"_qs, u"xlsx"_qs} << true;
    QTest::newRow("by the extension") << u"pivot.XLSX"_qs << QStringList{} << true;
    QTest::newRow("a named format over the extension")
        << u"pivot.xlsx"_qs << QStringList{u"--format"_qs, u"csv"_qs} << false;
}

// A workbook of the same table: numbers, the totals formulas.
void TestPivotCli::workbookAndOutputNames()
{
    QFETCH(QString, name);
    QFETCH(QStringList, format);
    QFETCH(bool, workbook);
    const QString path = m_cli.tmp.filePath(name);
    const CliResult r =
        run(u"pivot"_qs,
            QStringList{u"--rows"_qs, u"group"_qs, u"--columns"_qs, u"month"_qs, u"--output"_qs, path} + format);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    const test::Workbook book = test::readWorkbook(path);
    QCOMPARE(book.read, workbook);
    if (!workbook) {
        QVERIFY(readFile(path).startsWith("Группа,10.2003,11.2003,Итого\n"));
        return;
    }
    QCOMPARE(book.row(1, u'D'), (QStringList{u"Группа"_qs, u"10.2003"_qs, u"11.2003"_qs, u"Итого"_qs}));
    QCOMPARE(book.row(3, u'D'), (QStringList{u"Без группы"_qs, u"1.005"_qs, u"0.00"_qs, u"1.005"_qs}));
    QCOMPARE(book.row(4, u'D'), (QStringList{u"Итого"_qs, u"1.305"_qs, u"2.50"_qs, u"3.805"_qs}));
    QCOMPARE(book.cells.value(u"B2"_qs).number, 0.3);
    QCOMPARE(book.cells.value(u"D4"_qs).formulaText, u"SUM(B4:C4)"_qs);
}

void TestPivotCli::countsWhatTheReportCounts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("count");
    QTest::newRow("defaults") << QStringList{} << u"4"_qs;
    QTest::newRow("type codes") << QStringList{u"--types"_qs, u"1,6"_qs} << u"2"_qs;
    QTest::newRow("time window") << QStringList{u"--time-from"_qs, u"22:00:00"_qs, u"--time-to"_qs, u"06:00:00"_qs}
                                 << u"1"_qs;
    QTest::newRow("number filter") << QStringList{u"--number"_qs, u"555"_qs} << u"2"_qs;
    QTest::newRow("price bounds") << QStringList{u"--min-price"_qs, u"1"_qs, u"--max-price"_qs, u"3"_qs} << u"2"_qs;
    QTest::newRow("a subscriber") << QStringList{u"--subscriber"_qs, u"7654321"_qs} << u"1"_qs;
    QTest::newRow("those in no group") << QStringList{u"--group"_qs, u"Без группы"_qs} << u"1"_qs;
}

// The report's criteria options, read as the report reads them.
void TestPivotCli::countsWhatTheReportCounts()
{
    QFETCH(QStringList, options);
    QFETCH(QString, count);
    const CliResult report = run(u"report"_qs, options + QStringList{u"--view"_qs, u"list"_qs});
    QCOMPARE(report.exitCode, 0);
    QVERIFY2(report.err.contains(u"Всего звонков: "_qs + count + u'\n'), qPrintable(report.err));
    const CliResult pivot =
        run(u"pivot"_qs, options + QStringList{u"--rows"_qs, u"month"_qs, u"--value"_qs, u"count"_qs});
    QCOMPARE(pivot.exitCode, 0);
    QVERIFY2(pivot.out.endsWith(u"\nИтого\t"_qs + count + u'\n'), qPrintable(pivot.out));
}

void TestPivotCli::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named");
    auto add = [](const char *name, const QStringList &options, const QString &named) {
        QTest::newRow(name) << options << named;
    };
    add("no rows", {u"--columns"_qs, u"month"_qs}, u"--rows"_qs);
    add("unknown row dimension", {u"--rows"_qs, u"city"_qs}, u"--rows"_qs);
    add("unknown second row", {u"--rows"_qs, u"group,"_qs}, u"--rows"_qs);
    add("three rows", {u"--rows"_qs, u"group,subscriber,month"_qs}, u"--rows"_qs);
    add("a row twice", {u"--rows"_qs, u"day,day"_qs}, u"--rows"_qs);
    add("unknown column dimension", {u"--rows"_qs, u"group"_qs, u"--columns"_qs, u"year"_qs}, u"--columns"_qs);
    add("column that is a row", {u"--rows"_qs, u"group,month"_qs, u"--columns"_qs, u"month"_qs}, u"--columns"_qs);
    add("unknown value", {u"--rows"_qs, u"group"_qs, u"--value"_qs, u"cost"_qs}, u"--value"_qs);
    add("unknown format", {u"--rows"_qs, u"group"_qs, u"--format"_qs, u"xls"_qs}, u"--format"_qs);
    add("a workbook to stdout", {u"--rows"_qs, u"group"_qs, u"--format"_qs, u"xlsx"_qs, u"--output"_qs, u"-"_qs},
        u"--output"_qs);
    add("top 0", {u"--rows"_qs, u"group"_qs, u"--top"_qs, u"0"_qs}, u"--top"_qs);
    add("top not a number", {u"--rows"_qs, u"group"_qs, u"--top"_qs, u"ten"_qs}, u"--top"_qs);
    add("sort by no column", {u"--rows"_qs, u"group"_qs, u"--columns"_qs, u"month"_qs, u"--sort"_qs, u"12.2003"_qs},
        u"--sort"_qs);
    add("ascending without sort", {u"--rows"_qs, u"group"_qs, u"--ascending"_qs}, u"--ascending"_qs);
    add("empty output name", {u"--rows"_qs, u"group"_qs, u"--output="_qs}, u"--output"_qs);
    add("a view of the report", {u"--rows"_qs, u"group"_qs, u"--view"_qs, u"list"_qs}, u"--view"_qs);
    add("a bad date", {u"--rows"_qs, u"group"_qs, u"--from"_qs, u"2003-13-01"_qs}, u"--from"_qs);
    add("unknown group", {u"--rows"_qs, u"group"_qs, u"--group"_qs, u"Склады"_qs}, u"Склады"_qs);
}

void TestPivotCli::refusesBadOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    const QString output = m_cli.tmp.filePath(u"refused.tsv"_qs);
    QFile::remove(output);
    QStringList args = options;
    if (!options.join(u' ').contains(u"--output"_qs))
        args << u"--output"_qs << output;
    const CliResult r = run(u"pivot"_qs, args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(u"telvoro-cli: "_qs) && r.err.section(u'\n', 0, 0).contains(named), qPrintable(r.err));
    QVERIFY(!QFile::exists(output));
    QCOMPARE(r.out, QString());
}

QTEST_GUILESS_MAIN(TestPivotCli)
#include "test_pivotcli.moc"
