/*
 * Runs the command-line importer as a separate process and checks its exit code, its printed
 * summary and errors, and the rows left in the tables. Most tests follow one path: write or pick
 * log files, store the operator and folder with the settings command, run import, then compare the
 * output with the stored rows. Each test function makes its own Fixture, so settings and loaded
 * files do not carry over between tests or data rows. Two tests kill the importer while a SQLite
 * rollback journal exists and import again, to show that a file is stored whole or not at all.
 */
#include "clisupport.h"
#include "db/sqlite.h"
#include "db/tables.h"
#include "importsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace telvoro;
using telvoro::test::kyivstarCall;
using telvoro::test::kyivstarSubscriber;

namespace {

// Adds a log folder and row counts to the shared command-line fixture. The counts read the tables
// directly, so the tests can hold them against what the program prints.
struct Fixture : test::CliFixture
{
    // The base class is constructed before this member, so tmp is ready when the path is built.
    QString logs = tmp.filePath(QStringLiteral("logs"));

    qint64 calls() const { return test::rowCount(db::tablePath(data, db::Table::Calls), QStringLiteral("Calls")); }
    qint64 users() const { return test::rowCount(db::tablePath(data, db::Table::Users), QStringLiteral("Users")); }
};

// TELVORO_SOURCE_DIR has to be a string literal supplied by the build, because it is joined to the
// next literal at compile time.
QString sample(const QString &folder)
{
    return QStringLiteral(TELVORO_SOURCE_DIR "/samples/") + folder;
}

} // namespace

class TestImportCli final : public QObject
{
    Q_OBJECT

private slots:
    void samplesImportOnce_data();
    void samplesImportOnce();
    void missingSettingsSayWhichAndHow();
    void optionsOverrideForOneRun();
    void unreadableFileFailsTheCommandAfterTheRest();
    void interruptedImportLeavesNoneOfItsFile();
    void importKilledAmongSmallFilesStoresEachCallOnceNextTime();
    void wrongLayoutFailsAndRejectsAreWritten();
    void rejectsFileThatCannotBeWrittenFailsTheCommand();
};

// The numbers are what the sample folders hold, so changing a sample file means changing its row
// here.
void TestImportCli::samplesImportOnce_data()
{
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("subscribers");

    QTest::newRow("Киевстар") << "Киевстар"
                              << "kyivstar" << 2 << 14 << 3;
    QTest::newRow("UMC (с разд.)") << "UMC (с разд.)"
                                   << "umc-delimited" << 1 << 7 << 2;
    QTest::newRow("UMC (без разд.)") << "UMC (без разд.)"
                                     << "umc-fixed" << 1 << 6 << 1;
}

void TestImportCli::samplesImportOnce()
{
    QFETCH(QString, operatorName);
    QFETCH(QString, folder);
    QFETCH(int, files);
    QFETCH(int, calls);
    QFETCH(int, subscribers);

    Fixture f;
    const test::CliResult set = f.run({"settings", "--operator", operatorName, "--folder", sample(folder)});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));

    const test::CliResult first = f.run({"import"});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // arg() replaces both %1 marks, so on a first run the files found and the files read must be
    // the same number.
    QVERIFY2(first.out.contains(
                 QStringLiteral("Файлы логов: найдено %1, прочитано %1, пропущено уже загруженных 0").arg(files)),
             qPrintable(first.out));
    // The closing newline pins the whole number: without it an expected 7 would also match a
    // printed 70.
    QVERIFY2(first.out.contains(QStringLiteral("Сохранено звонков: %1\n").arg(calls)), qPrintable(first.out));
    QVERIFY(first.out.contains(QStringLiteral("Отклонено строк: 0\n")));
    QVERIFY(first.out.contains(QStringLiteral("Новых абонентов: %1\n").arg(subscribers)));
    QCOMPARE(f.calls(), calls);
    QCOMPARE(f.users(), subscribers);

    // The same folder again: the files are still found but skipped as loaded, and neither table
    // may grow.
    const test::CliResult second = f.run({"import"});
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QVERIFY2(second.out.contains(QStringLiteral("пропущено уже загруженных %1").arg(files)), qPrintable(second.out));
    QVERIFY(second.out.contains(QStringLiteral("Сохранено звонков: 0\n")));
    QVERIFY(second.out.contains(QStringLiteral("Новых абонентов: 0\n")));
    QCOMPARE(f.calls(), calls);
    QCOMPARE(f.users(), subscribers);
}

void TestImportCli::missingSettingsSayWhichAndHow()
{
    Fixture f;
    const test::CliResult r = f.run({"import"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("папка логов (DP)")), qPrintable(r.err));
    // An unset file mask must not be reported as missing, unlike the folder and the operator.
    QVERIFY(!r.err.contains(QStringLiteral("маска файлов")));
    QVERIFY(r.err.contains(QStringLiteral("не выбран оператор")));
    QVERIFY(r.err.contains(QStringLiteral("telvoro-cli settings --operator ИМЯ --folder ПАПКА")));

    // A folder alone is not enough: the layout is still missing.
    const test::CliResult withFolder = f.run({"import", "--folder", sample("kyivstar")});
    QCOMPARE(withFolder.exitCode, 1);
    QVERIFY(!withFolder.err.contains(QStringLiteral("папка логов")));
    QVERIFY(withFolder.err.contains(QStringLiteral("не выбран оператор")));
    QCOMPARE(f.calls(), 0);
}

void TestImportCli::optionsOverrideForOneRun()
{
    Fixture f;
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs}).exitCode == 0);
    QDir().mkpath(f.logs);

    // The stored folder is empty; the samples are read through --folder, the
    // April file alone through --mask, without directions.
    const test::CliResult r = f.run({"import", "--folder", sample("kyivstar"), "--mask", "*04.TXT", "--no-directions"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("Сохранено звонков: 4\n")), qPrintable(r.out));
    const QList<CallRecord> calls = test::storedCalls(f.data);
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(1).direction, QStringLiteral("Междугородная связь"));
    QCOMPARE(calls.at(1).numberTel, std::optional<QString>(QStringLiteral("8 057 700 12 34")));

    const test::CliResult stored = f.run({"settings"});
    // The path may be printed with native separators or with Qt's forward slashes; either form is
    // accepted.
    QVERIFY(stored.out.contains(QDir::toNativeSeparators(f.logs)) || stored.out.contains(f.logs));
    QVERIFY(!stored.out.contains(sample("kyivstar")));
    // Without options the import goes back to the stored, empty folder and finds no files, so the
    // earlier --folder did not stick.
    QCOMPARE(f.run({"import"}).out.contains(QStringLiteral("Файлы логов: найдено 0,")), true);
}

void TestImportCli::unreadableFileFailsTheCommandAfterTheRest()
{
    Fixture f;
    test::writeLog(QDir(f.logs).filePath("a.txt"),
                   {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    // On Linux this link can be opened, but reading from its start fails because nothing is mapped
    // at address zero. Taking away read permission would not do the same when the tests run as
    // root.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), QDir(f.logs).filePath("b.txt")));
    test::writeLog(QDir(f.logs).filePath("c.txt"),
                   {kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 10:00:00")});
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);

    const test::CliResult r = f.run({"import"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не удалось прочитать %1").arg(QDir(f.logs).filePath("b.txt"))),
             qPrintable(r.err));
    // The failed file still counts as found: 3 found is 2 read plus 1 with errors. Both good files
    // keep their one call and one subscriber, although the command as a whole returns 1.
    QVERIFY2(r.out.contains(QStringLiteral("найдено 3, прочитано 2, пропущено уже загруженных 0, с ошибками 1")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("Сохранено звонков: 2\n")));
    QVERIFY(r.out.contains(QStringLiteral("Новых абонентов: 2\n")));
}

void TestImportCli::interruptedImportLeavesNoneOfItsFile()
{
    Fixture f;
    test::writeLog(QDir(f.logs).filePath("a.txt"),
                   {kyivstarSubscriber("1111111"), kyivstarCall("01.03.2004 10:00:00"),
                    kyivstarCall("01.03.2004 10:00:01"), kyivstarCall("01.03.2004 10:00:02")});
    // A file long enough to be caught in the middle of its storing.
    const int bigCalls = 400000;
    QStringList big{kyivstarSubscriber("2222222")};
    const QDateTime start(QDate(2004, 3, 1), QTime(0, 0));
    // Calls seven seconds apart stretch over about 32 days, from 1 March into 2 April 2004.
    for (int i = 0; i < bigCalls; ++i)
        big << kyivstarCall(start.addSecs(i * 7).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    test::writeLog(QDir(f.logs).filePath("b.txt"), big);
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);

    // SQLite names the rollback journal after the database file with "-journal" added, so its
    // presence can be watched from outside the importing process.
    const QString journal = db::tablePath(f.data, db::Table::Calls) + QStringLiteral("-journal");
    // Declared after the fixture and so destroyed before it. If a check returns early, the
    // QProcess destructor ends the importer before the fixture goes away.
    QProcess run;
    f.start(run, {"import"});
    QVERIFY(run.waitForStarted());
    // Once a.txt is stored, a rollback journal can only be b.txt's: its
    // transaction is open.
    const auto storedSoFar = [&f] {
        try {
            return f.calls();
        } catch (const db::DbError &) {
            // No row count can be -1, so the comparison with 3 fails and the loop simply polls
            // again.
            return qint64(-1); // the tables are still being made
        }
    };
    QElapsedTimer clock;
    clock.start();
    bool killed = false;
    // waitForFinished(1) is both the pause between polls and the test for a run that ended by
    // itself. In that case, or after 60 seconds, killed stays false and the check after the loop
    // fails.
    while (clock.elapsed() < 60000 && !run.waitForFinished(1)) {
        // The count has to be checked before the journal. The other way round, the journal seen
        // could still be the one for a.txt, which is committed just before the count reaches 3.
        if (storedSoFar() == 3 && QFile::exists(journal)) {
            // On Unix this is SIGKILL, which the importer cannot catch, so it gets no chance to
            // roll back or tidy up by itself.
            run.kill();
            killed = true;
            break;
        }
    }
    run.waitForFinished();
    QVERIFY2(killed, "the import ended before it could be interrupted");
    QVERIFY(QFile::exists(journal)); // left behind by the killed run

    // Only the three calls of a.txt count; what b.txt had written in its unfinished transaction
    // must not show.
    QCOMPARE(f.calls(), 3);
    const test::CliResult again = f.run({"import"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    // a.txt was committed and is skipped, while b.txt left no mark of being loaded and is read
    // again from its start. The total then comes to 400003.
    QVERIFY2(again.out.contains(QStringLiteral("найдено 2, прочитано 1, пропущено уже загруженных 1")),
             qPrintable(again.out));
    QCOMPARE(f.calls(), 3 + bigCalls);
}

void TestImportCli::importKilledAmongSmallFilesStoresEachCallOnceNextTime()
{
    Fixture f;
    // Enough small files that the run is caught with some of them stored
    // in its open transaction.
    const int files = 1500;
    const int callsPerFile = 20;
    for (int file = 0; file < files; ++file) {
        // Each file gets its own seven-digit number, from 1000000 to 1001499. The call times are
        // the same in every file, 00:00 to 00:19, so the number is what tells the calls of two
        // files apart.
        QStringList lines{kyivstarSubscriber(QString::number(1000000 + file))};
        for (int i = 0; i < callsPerFile; ++i)
            lines << kyivstarCall(QDateTime(QDate(2004, 3, 1), QTime(0, 0))
                                      .addSecs(i * 60)
                                      .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        // The number is padded to four digits, giving calls0000.txt to calls1499.txt.
        test::writeLog(QDir(f.logs).filePath(QStringLiteral("calls%1.txt").arg(file, 4, 10, QChar(u'0'))), lines);
    }
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);

    const QString journal = db::tablePath(f.data, db::Table::Calls) + QStringLiteral("-journal");
    QProcess run;
    f.start(run, {"import"});
    QVERIFY(run.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    bool killed = false;
    while (clock.elapsed() < 60000 && !run.waitForFinished(1)) {
        // Unlike the test above, this one does not wait for a given row count, so how many files
        // were kept is not known beforehand. The checks below work from the count found after the
        // kill.
        if (QFile::exists(journal)) {
            run.kill();
            killed = true;
            break;
        }
    }
    run.waitForFinished();
    QVERIFY2(killed, "the import ended before it could be interrupted");
    const qint64 kept = f.calls();
    // A remainder would mean a file stored in part. Zero calls kept also passes.
    QCOMPARE(kept % callsPerFile, 0); // whole files only

    const test::CliResult again = f.run({"import"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    // The second run must store exactly what is lacking. If 400 calls were kept, that is 30000 -
    // 400 = 29600.
    QVERIFY2(again.out.contains(QStringLiteral("Сохранено звонков: %1\n").arg(qint64(files) * callsPerFile - kept)),
             qPrintable(again.out));
    QCOMPARE(f.calls(), qint64(files) * callsPerFile);
    db::Database calls(db::tablePath(f.data, db::Table::Calls), db::Database::Mode::ReadOnly);
    // The total alone could hide one call stored twice and another lost, so this counts the groups
    // of subscriber, date and time that hold more than one row.
    db::Statement twice(calls, "SELECT count(*) FROM (SELECT 1 FROM Calls GROUP BY AbonNumber, CallData, CallTime"
                               " HAVING count(*) > 1)");
    // An outer count(*) without GROUP BY gives one row even when no group matches, so step() must
    // succeed.
    QVERIFY(twice.step());
    QCOMPARE(twice.integer(0), qint64(0));
}

void TestImportCli::wrongLayoutFailsAndRejectsAreWritten()
{
    Fixture f;
    // Written with ISO dates, read under the Kyivstar layout.
    test::writeLog(QDir(f.logs).filePath("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("2004-03-01 10:00:00"),
                                                    kyivstarCall("2004-03-01\t11:00:00")});
    test::writeLog(QDir(f.logs).filePath("b.txt"),
                   {kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 10:00:00"),
                    kyivstarCall("=03.03.2004 10:00:00"), kyivstarCall("4.03.2004 10:00:00")});
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);

    const QString tsv = f.tmp.filePath(QStringLiteral("rejects.tsv"));
    const test::CliResult r = f.run({"import", "--rejects", tsv});
    QCOMPARE(r.exitCode, 1);
    // No call line of a.txt can be read, so the whole file counts as failed. b.txt has one good
    // call and counts as read despite its rejected line.
    QVERIFY2(r.out.contains(QStringLiteral("найдено 2, прочитано 1, пропущено уже загруженных 0, с ошибками 1")),
             qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("%1 не распознан").arg(QDir(f.logs).filePath("a.txt"))), qPrintable(r.err));
    // The reasons are summed over both files: two dates from a.txt and one month from b.txt make
    // the 3 rejected lines printed in the summary.
    QVERIFY2(r.err.contains(
                 QStringLiteral("причины отклонения строк: дата не читается по формату: 2, месяц не читается: 1")),
             qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("Отклонено строк: 3\n")));

    QFile file(tsv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The text ends with a newline, so split() leaves an empty last element, which is the
    // QString() closing the expected list. Line numbers in the rows count from 1, with the
    // subscriber line as the first.
    const QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n');
    const QString a = QDir(f.logs).filePath("a.txt");
    const QString b = QDir(f.logs).filePath("b.txt");
    // The tab inside a line is written as \t; the line whose date place holds
    // no digit first is no call line, and not rejected.
    QCOMPARE(rows, QStringList({
                       QStringLiteral("Файл\tСтрока\tПричина\tТекст"),
                       a + QStringLiteral("\t2\tдата не читается по формату\t") + kyivstarCall("2004-03-01 10:00:00"),
                       a + QStringLiteral("\t3\tдата не читается по формату\t") +
                           kyivstarCall("2004-03-01\t11:00:00").replace(u'\t', QStringLiteral("\\t")),
                       b + QStringLiteral("\t4\tмесяц не читается\t") + kyivstarCall("4.03.2004 10:00:00"),
                       QString(),
                   }));
}

void TestImportCli::rejectsFileThatCannotBeWrittenFailsTheCommand()
{
    Fixture f;
    test::writeLog(QDir(f.logs).filePath("a.txt"),
                   {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);
    // The parent folder does not exist and the importer is not expected to create it.
    const QString tsv = f.tmp.filePath(QStringLiteral("no-such-folder/rejects.tsv"));
    const test::CliResult r = f.run({"import", "--rejects", tsv});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не удалось записать отклоненные строки в %1").arg(tsv)), qPrintable(r.err));
    // The call is stored all the same: failing to write the rejects changes the exit code and the
    // error text, not the import.
    QVERIFY(r.out.contains(QStringLiteral("Сохранено звонков: 1\n")));
}

// Creates a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestImportCli)
#include "test_importcli.moc"
