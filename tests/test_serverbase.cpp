// The program on a server base, end to end through telvoro-cli: the import
// stores the same calls as into table files, a killed import leaves whole
// files only, two imports of one folder at once store every call once, a
// file the server refuses is given up without the files stored with it, and
// a report reads byte for byte the same from both storages.

#include "clisupport.h"
#include "db/callsstore.h"
#include "db/postgres.h"
#include "db/stores.h"
#include "db/tables.h"
#include "importsupport.h"
#include "pgserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace telvoro;
using telvoro::test::kyivstarCall;
using telvoro::test::kyivstarSubscriber;

namespace {

// Each test builds its own, so settings, table files and logs of one test do not reach another.
// onServer() gives only the leading options; a test appends the command, as in onServer(server) +
// {"import"}, and the same command without them goes to the table files in data.
struct Fixture : test::CliFixture
{
    // tmp belongs to the base class and is constructed before this member, so its path can be used
    // here.
    QString logs = tmp.filePath(QStringLiteral("logs"));

    // The option that puts a run on a server base.
    static QStringList onServer(const QString &connInfo) { return {QStringLiteral("--database"), connInfo}; }
};

// The macro has to be a string literal: the compiler joins it with "/samples/" into one literal.
// sample("kyivstar") gives the source folder followed by /samples/kyivstar.
QString sample(const QString &folder)
{
    return QStringLiteral(TELVORO_SOURCE_DIR "/samples/") + folder;
}

// Every call of a base in stored order, as the report reads them.
QStringList callsOf(const db::BaseLocation &base)
{
    // The filled half of the location picks the storage: {folder, {}} reads table files, {{},
    // conninfo} reads a server.
    const std::unique_ptr<db::CallsStore> table = db::openCallsStore(base, db::CallsStore::Access::ReadOnly);
    // Declared after the table, the cursor is destroyed before it.
    const std::unique_ptr<db::CallsCursor> cursor = table->cursor();
    QStringList rows;
    while (cursor->next()) {
        const CallRecord c = cursor->row().toRecord();
        // An absent type or number becomes "-", so a type of 0 and no type give different rows.
        // The prices are written with 17 significant digits, enough to tell any two different
        // doubles apart; with fewer, a price changed slightly by one storage would still compare
        // equal.
        rows << QStringList{db::dateText(c.callData),
                            db::timeText(c.callTime),
                            c.type ? QString::number(*c.type) : QStringLiteral("-"),
                            c.direction,
                            c.abonNumber,
                            c.numberTel.value_or(QStringLiteral("-")),
                            QString::number(c.timeCall),
                            QString::number(c.price, 'g', 17),
                            QString::number(c.priceTarif, 'g', 17),
                            QString::number(c.month)}
                    .join(u'|');
    }
    return rows;
}

} // namespace

// The tests share one PostgreSQL cluster and keep apart by database: each run of a test function,
// data rows included, asks freshBase() for an empty one. They can therefore be run singly or in
// another order.
class TestServerBase final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importStoresWhatFilesStore_data();
    void importStoresWhatFilesStore();
    void reportReadsTheSameFromBoth();
    void killedImportLeavesWholeFiles();
    void twoImportsAtOnceStoreEachCallOnce();
    void fileTheServerRefusesIsGivenUpAlone();
    void reportCountsDaysFilesCannotHold();

private:
    QString freshBase();

    // Lives as long as the test object, since the databases of all tests are in this cluster.
    std::unique_ptr<test::PgServer> m_server;
    // Number of the last database made, the source of unique names.
    int m_bases = 0;
};

void TestServerBase::initTestCase()
{
    m_server = std::make_unique<test::PgServer>();
    // A machine without the server programs skips the whole class, because QSKIP in initTestCase
    // skips the test functions too. Programs that are found but give no running cluster count as a
    // failure instead.
    if (!m_server->programsFound())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_server->reason()));
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->reason()));
}

QString TestServerBase::freshBase()
{
    // Counts up before use, so the names run base1, base2 and so on; a name taken twice would make
    // createDatabase fail.
    const QString name = QStringLiteral("base%1").arg(++m_bases);
    // QVERIFY2 leaves with a plain return, which a function that returns a QString cannot do, so a
    // failure here ends the program.
    if (!m_server->createDatabase(name))
        qFatal("%s", qPrintable(m_server->reason()));
    return m_server->conninfo(name);
}

void TestServerBase::importStoresWhatFilesStore_data()
{
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<QString>("folder");

    // The operator name is handed to --operator as it stands, blanks and brackets included. The
    // two UMC rows cover one operator in a delimited and in a fixed layout, each with its own
    // sample folder.
    QTest::newRow("Киевстар") << "Киевстар"
                              << "kyivstar";
    QTest::newRow("UMC (с разд.)") << "UMC (с разд.)"
                                   << "umc-delimited";
    QTest::newRow("UMC (без разд.)") << "UMC (без разд.)"
                                     << "umc-fixed";
}

// Imports one folder twice with the same saved settings, first into the table files and then onto
// the server, and compares what was printed, the calls and the subscribers.
void TestServerBase::importStoresWhatFilesStore()
{
    QFETCH(QString, operatorName);
    QFETCH(QString, folder);
    Fixture f;
    const QString server = freshBase();
    QCOMPARE(f.run({"settings", "--operator", operatorName, "--folder", sample(folder)}).exitCode, 0);
    const test::CliResult toFiles = f.run({"import"});
    QVERIFY2(toFiles.exitCode == 0, qPrintable(toFiles.err));
    const test::CliResult toServer = f.run(f.onServer(server) + QStringList{"import"});
    QVERIFY2(toServer.exitCode == 0, qPrintable(toServer.err));
    // The output holds the counts of files read and passed over, so equal text also shows that the
    // server run did not take the files for loaded just because the table files hold them.
    QCOMPARE(toServer.out, toFiles.out);

    const QStringList stored = callsOf({f.data, {}});
    // Two empty lists would compare equal and prove nothing.
    QVERIFY(!stored.isEmpty());
    QCOMPARE(callsOf({{}, server}), stored);
    // The new subscribers went to the server's table, not to the files.
    const auto serverUsers = db::openUsersStore(db::BaseLocation{{}, server})->all();
    const auto fileUsers = db::openUsersStore(f.data)->all();
    // The sizes are compared first because the loop below indexes both lists by the length of one.
    QCOMPARE(serverUsers.size(), fileUsers.size());
    for (int i = 0; i < fileUsers.size(); ++i) {
        QCOMPARE(serverUsers.at(i).name, fileUsers.at(i).name);
        QCOMPARE(serverUsers.at(i).numberTel, fileUsers.at(i).numberTel);
    }

    // A second import finds every file stored.
    const test::CliResult again = f.run(f.onServer(server) + QStringList{"import"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY2(again.out.contains(QStringLiteral("прочитано 0")), qPrintable(again.out));
    // The count in the output could say 0 while rows were added all the same, so the table is
    // counted as well.
    QCOMPARE(callsOf({{}, server}).size(), stored.size());
}

// Fills both storages from the same samples, damages the same two records in each, and runs the
// same reports on both. Standard output must match to the byte, standard error apart from clock
// times.
void TestServerBase::reportReadsTheSameFromBoth()
{
    Fixture f;
    const QString server = freshBase();
    QCOMPARE(f.run({"settings", "--operator", "Киевстар", "--folder", sample("kyivstar")}).exitCode, 0);
    QCOMPARE(f.run({"import"}).exitCode, 0);
    QCOMPARE(f.run(f.onServer(server) + QStringList{"import"}).exitCode, 0);
    // A hand-emptied price and type: the records are passed over on both
    // storages.
    db::Database calls(db::tablePath(f.data, db::Table::Calls), db::Database::Mode::ReadWrite);
    calls.exec("UPDATE Calls SET Price = NULL WHERE rowid = 4");
    calls.exec("UPDATE Calls SET Type = NULL WHERE rowid = 7");
    db::pg::Connection connection(server);
    // OFFSET 3 skips three rows, so LIMIT 1 picks the fourth, the partner of rowid 4 in the files;
    // OFFSET 6 below likewise finds the partner of rowid 7. Going by position needs no gapless Ids
    // that start at 1.
    connection.exec("UPDATE telvoro.\"Calls\" SET \"Price\" = NULL WHERE \"Id\" = "
                    "(SELECT \"Id\" FROM telvoro.\"Calls\" ORDER BY \"Id\" OFFSET 3 LIMIT 1)");
    connection.exec("UPDATE telvoro.\"Calls\" SET \"Type\" = NULL WHERE \"Id\" = "
                    "(SELECT \"Id\" FROM telvoro.\"Calls\" ORDER BY \"Id\" OFFSET 6 LIMIT 1)");

    // One report in four shapes: plain, detailed with the fee, as a list, and narrowed by call
    // type and time of day. The date range is wide so that it is not the dates that leave calls
    // out.
    const QList<QStringList> runs = {
        {"report", "--from", "2000-01-01", "--to", "2030-12-31"},
        {"report", "--from", "2000-01-01", "--to", "2030-12-31", "--detail", "--fee", "--balance-price"},
        {"report", "--from", "2000-01-01", "--to", "2030-12-31", "--detail", "--view", "list"},
        {"report", "--from", "2000-01-01", "--to", "2030-12-31", "--types", "1,2,5", "--time-from", "08:00:00",
         "--time-to", "20:00:00", "--balance-price", "--no-reference-price"},
    };
    for (const QStringList &run : runs) {
        const test::CliResult fromFiles = f.run(run);
        const test::CliResult fromServer = f.run(f.onServer(server) + run);
        QVERIFY2(fromFiles.exitCode == 0, qPrintable(fromFiles.err));
        QVERIFY2(fromServer.exitCode == 0, qPrintable(fromServer.err));
        // An empty report from both sides would pass the comparison below.
        QVERIFY(!fromFiles.out.isEmpty());
        QCOMPARE(fromServer.out, fromFiles.out);
        // The totals and the status, the elapsed time aside.
        const auto withoutClock = [](QString text) {
            // The text comes in by value, so the results keep their own. Any dd:dd:dd is masked,
            // so 00:00:01 and 00:00:02 both become hh:mm:ss and a run that took longer still
            // compares equal.
            return text.replace(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")), QStringLiteral("hh:mm:ss"));
        };
        QCOMPARE(withoutClock(fromServer.err), withoutClock(fromFiles.err));
    }
}

// Kills the import while the big b.txt is on its way and a.txt is already committed, then checks
// that a.txt is there whole, that nothing of b.txt is, and that a second import brings in just
// b.txt.
void TestServerBase::killedImportLeavesWholeFiles()
{
    Fixture f;
    const QString server = freshBase();
    test::writeLog(QDir(f.logs).filePath("a.txt"),
                   {kyivstarSubscriber("1111111"), kyivstarCall("01.03.2004 10:00:00"),
                    kyivstarCall("01.03.2004 10:00:01"), kyivstarCall("01.03.2004 10:00:02")});
    // Large enough that the copy is still running when the watcher looks, a few milliseconds
    // apart.
    const int bigCalls = 400000;
    QStringList big{kyivstarSubscriber("2222222")};
    const QDateTime start(QDate(2004, 3, 1), QTime(0, 0));
    // Seven seconds apart, the calls have different times and spread over about 32 days (400000 *
    // 7 = 2800000 seconds).
    for (int i = 0; i < bigCalls; ++i)
        big << kyivstarCall(start.addSecs(i * 7).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    test::writeLog(QDir(f.logs).filePath("b.txt"), big);
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);

    // Connected before the import starts, so no time is lost on connecting while the copy runs.
    db::pg::Connection watcher(server);
    QProcess run;
    // Started without waiting for its end, as run() would, because the process has to be killed
    // halfway.
    f.start(run, f.onServer(server) + QStringList{"import"});
    QVERIFY(run.waitForStarted());
    // Once a.txt is committed, rows on the way in can only be b.txt's.
    QElapsedTimer clock;
    clock.start();
    bool killed = false;
    // waitForFinished(5) is both the pause between two looks and the test for an import that ended
    // by itself; in that case, or after 60 seconds, the loop ends with killed still false.
    while (clock.elapsed() < 60000 && !run.waitForFinished(5)) {
        try {
            // Rows of an open transaction are not visible here, so the count stays 3 while b.txt
            // is copied and would jump to 400003 once it was committed.
            const bool aStored =
                watcher.query("SELECT count(*) = 3 FROM telvoro.\"Calls\"").text(0, 0) == QStringLiteral("t");
            // With no COPY running the view has no rows and the sum is NULL; coalesce turns that
            // into 0 and the answer into false.
            const bool bOnItsWay =
                watcher.query("SELECT coalesce(sum(tuples_processed), 0) > 0 FROM pg_stat_progress_copy").text(0, 0) ==
                QStringLiteral("t");
            if (aStored && bOnItsWay) {
                // On Unix this is SIGKILL, so the importer gets no chance to roll back and the
                // clearing up is left to the server.
                run.kill();
                killed = true;
                break;
            }
        } catch (const db::DbError &) {
            // The tables are still being made.
        }
    }
    // Also collects the killed process, so that it is gone before the server is asked about its
    // session.
    run.waitForFinished();
    QVERIFY2(killed, "the import ended before it could be interrupted");

    // The server notices the lost client and drops its transaction.
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher
            .query(
                "SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%' OR query LIKE 'COPY%'")
            .integer(0, 0),
        qint64(0), 10000);
    // The three calls of a.txt, and none of the rows that b.txt had already sent.
    QCOMPARE(watcher.query("SELECT count(*) FROM telvoro.\"Calls\"").integer(0, 0), 3);
    const test::CliResult again = f.run(f.onServer(server) + QStringList{"import"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    // Two files found, one read, one passed over as loaded: the broken-off b.txt was not recorded
    // as stored.
    QVERIFY2(again.out.contains(QStringLiteral("найдено 2, прочитано 1, пропущено уже загруженных 1")),
             qPrintable(again.out));
    QCOMPARE(watcher.query("SELECT count(*) FROM telvoro.\"Calls\"").integer(0, 0), 3 + bigCalls);
}

// Two processes import the same six files into one base. Both must succeed, and together they must
// leave each call and each subscriber once.
void TestServerBase::twoImportsAtOnceStoreEachCallOnce()
{
    Fixture f;
    const QString server = freshBase();
    // Several files, so the two runs meet on some of them.
    int expected = 0;
    for (int file = 0; file < 6; ++file) {
        // Numbers 3000000 to 3000005, one subscriber for each file.
        QStringList lines{kyivstarSubscriber(QStringLiteral("300000%1").arg(file))};
        const QDateTime start(QDate(2004, 3, 1 + file), QTime(0, 0));
        // 20000 calls three seconds apart take 60000 seconds, under 17 hours, so each file stays
        // within its own day and no two calls in the logs are alike.
        for (int i = 0; i < 20000; ++i)
            lines << kyivstarCall(start.addSecs(i * 3).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        expected += 20000;
        test::writeLog(QDir(f.logs).filePath(QStringLiteral("calls%1.txt").arg(file)), lines);
    }
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);
    // The base is made before, so that the two runs meet in the files.
    db::prepareBase({{}, server});

    QProcess first;
    QProcess second;
    // Both are started before either is waited for; otherwise the second would find the work done
    // and nothing would collide.
    f.start(first, f.onServer(server) + QStringList{"import"});
    f.start(second, f.onServer(server) + QStringList{"import"});
    // When a wait fails the test returns, and the QProcess destructors kill whatever still runs.
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    db::pg::Connection connection(server);
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"Calls\"").integer(0, 0), qint64(expected));
    // The total alone could hide one call lost and another stored twice. A group of the same
    // subscriber, day and time with more than one row is such a double, since the logs hold none.
    QCOMPARE(connection
                 .query("SELECT count(*) FROM (SELECT 1 FROM telvoro.\"Calls\" GROUP BY \"AbonNumber\", \"CallData\", "
                        "\"CallTime\" HAVING count(*) > 1) d")
                 .integer(0, 0),
             0);
    // Each subscriber was added once.
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"Users\"").integer(0, 0), 6);
}

void TestServerBase::fileTheServerRefusesIsGivenUpAlone()
{
    Fixture f;
    const QString server = freshBase();
    // Three small files stored in one transaction; the server refuses a row
    // of the middle one.
    test::writeLog(QDir(f.logs).filePath("a.txt"), {kyivstarSubscriber("1111111"), kyivstarCall("01.03.2004 10:00:00"),
                                                    kyivstarCall("01.03.2004 10:01:00")});
    // The first call is acceptable and only the second has the number the trigger refuses, so the
    // good row must vanish along with the bad one.
    test::writeLog(QDir(f.logs).filePath("b.txt"), {kyivstarSubscriber("2222222"), kyivstarCall("01.03.2004 10:00:00"),
                                                    kyivstarCall("01.03.2004 10:01:00", "0000000")});
    test::writeLog(QDir(f.logs).filePath("c.txt"),
                   {kyivstarSubscriber("3333333"), kyivstarCall("01.03.2004 10:00:00")});
    QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.logs, "--mask", "*.txt"}).exitCode == 0);
    // The trigger needs the table to hang on, so the base is made before any import.
    db::prepareBase({{}, server});
    db::pg::Connection connection(server);
    // An exception in a trigger fails the statement and, with it, the transaction it runs in, so
    // the import has to recover before a.txt and c.txt can be stored.
    connection.exec("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.\"NumberTel\" = '0000000' THEN "
                    "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql;"
                    "CREATE TRIGGER refuse BEFORE INSERT ON telvoro.\"Calls\" FOR EACH ROW EXECUTE FUNCTION refuse()");
    // Gives lines such as "1111111:2", subscriber and number of calls, sorted so that they can be
    // compared with a fixed list. It asks the server anew at each call.
    const auto stored = [&connection] {
        QStringList numbers;
        const db::pg::Result r =
            connection.query("SELECT \"AbonNumber\" || ':' || n FROM (SELECT \"AbonNumber\", count(*) AS n"
                             " FROM telvoro.\"Calls\" GROUP BY 1) c ORDER BY 1");
        for (int i = 0; i < r.rows(); ++i)
            numbers << r.text(i, 0);
        return numbers;
    };

    const test::CliResult first = f.run(f.onServer(server) + QStringList{"import"});
    // Found 3, read 2, already loaded 0, with errors 1: the refused file is counted apart from the
    // read ones.
    QVERIFY2(first.out.contains(QStringLiteral("найдено 3, прочитано 2, пропущено уже загруженных 0, с ошибками 1")),
             qPrintable(first.out));
    QVERIFY2(first.err.contains(QStringLiteral("b.txt не сохранен")), qPrintable(first.err));
    QCOMPARE(stored(), QStringList({"1111111:2", "3333333:1"}));

    connection.exec("DROP TRIGGER refuse ON telvoro.\"Calls\"");
    const test::CliResult again = f.run(f.onServer(server) + QStringList{"import"});
    QVERIFY2(again.out.contains(QStringLiteral("найдено 3, прочитано 1, пропущено уже загруженных 2")),
             qPrintable(again.out));
    // Both calls of b.txt are now there, and the counts of the other two have not doubled.
    QCOMPARE(stored(), QStringList({"1111111:2", "2222222:2", "3333333:1"}));
}

// Puts values into two rows that PostgreSQL accepts but the report cannot turn into a day or a
// time, and expects the report to go through and say how many records it left out.
void TestServerBase::reportCountsDaysFilesCannotHold()
{
    Fixture f;
    const QString server = freshBase();
    QCOMPARE(f.run({"settings", "--operator", "Киевстар", "--folder", sample("kyivstar")}).exitCode, 0);
    QCOMPARE(f.run(f.onServer(server) + QStringList{"import"}).exitCode, 0);
    // Days and times the server's columns hold and a report cannot read.
    db::pg::Connection connection(server);
    // Two different rows are changed, one by its day and one by its time, so the expected count is
    // 2 and shows that both kinds are noticed.
    connection.exec("UPDATE telvoro.\"Calls\" SET \"CallData\" = 'infinity' WHERE \"Id\" = 2;"
                    "UPDATE telvoro.\"Calls\" SET \"CallTime\" = '24:00:00' WHERE \"Id\" = 5");
    const test::CliResult report =
        f.run(f.onServer(server) + QStringList{"report", "--from", "2000-01-01", "--to", "2030-12-31"});
    QVERIFY2(report.exitCode == 0, qPrintable(report.err));
    // Unreadable records do not fail the report; its last line gives their number.
    QVERIFY2(report.err.endsWith(QStringLiteral("Отчет создан. Не прочитано записей: 2\n")), qPrintable(report.err));
}

// The class is defined in this source file, so the moc output is included after it; without that
// the slots would have no meta-object code to link against.
QTEST_GUILESS_MAIN(TestServerBase)
#include "test_serverbase.moc"
