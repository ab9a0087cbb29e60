/*
 * Exercises the import of call logs end to end: log files are written to a temporary folder, an
 * ImportRun reads them into real table files beside it, and the tests compare the returned
 * summary, the listener's notes and the stored calls. Fixture holds the folders and settings and
 * starts a new ImportRun for each run, so a second run knows of the first just what the tables
 * kept. Recorder takes the run's callbacks and can also steer it, by asking for a stop or by
 * acting while a file is being read. Many tests run twice, since what the first run stored decides
 * whether the next one skips a file or stores it whole. The last tests leave the run aside and
 * check how rejected lines are written as text and shown as a table.
 */
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/tables.h"
#include "import/importrun.h"
#include "import/logfiles.h"
#include "import/rejectedlines.h"
#include "importsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace telvoro;
using namespace telvoro::import;
using telvoro::test::kyivstarCall;
using telvoro::test::kyivstarSubscriber;
using telvoro::test::writeLog;

namespace {

// Keeps what the run told it; answers the direction question from a script.
class Recorder final : public ImportListener
{
public:
    void fileStarted(const ImportProgress &p) override { started << p.path; }
    void fileFinished(const ImportProgress &p, FileOutcome outcome) override
    {
        // The path is kept with the outcome, so a test can check both which file it was and how it
        // ended. A file broken off by a stop gets no entry here, which is why
        // stopKeepsWholeFilesOnly expects fewer outcomes than started files.
        outcomes.append({p.path, outcome});
        // Once true, stop stays true: the old value is or-ed in, so a later file with another
        // index cannot take the request back. The default of -1 matches no 0-based index.
        stop = stop || p.fileIndex == stopAfterFile;
    }
    void issueFound(const ImportIssue &issue) override { issues.append(issue); }
    void keepAlive(const ImportProgress &p) override
    {
        stop = stop || p.fileIndex == stopInFile;
        // Cleared after the call, so the hook acts once per Recorder however many keep-alive turns
        // follow. Clearing it first would destroy the function while it still had to run.
        if (duringRead) {
            duringRead(p);
            duringRead = nullptr;
        }
    }
    bool stopRequested() override { return stop; }
    bool lookUpDirections() override
    {
        // Counted before the comparison, so the first question is number 1. With lookUpFirst = 2,
        // questions 1 and 2 are answered true and 3 and 4 false; a negative value answers true
        // each time.
        ++asked;
        return lookUpFirst < 0 || asked <= lookUpFirst;
    }

    QStringList started;
    QList<std::pair<QString, FileOutcome>> outcomes;
    QList<ImportIssue> issues;
    int asked = 0;
    int lookUpFirst = -1;   // look up the first n calls only; -1: all
    int stopAfterFile = -1; // ask for a stop once this file (0-based) is through
    int stopInFile = -1;    // ask for a stop at a keep-alive turn in this file
    bool stop = false;
    std::function<void(const ImportProgress &)> duringRead; // called at the first keep-alive turn
};

// A data folder with its tables and a log folder, both inside a temporary folder that is deleted
// with the fixture. The order of the fields matters: data and logs are built from tmp, and
// settings from logs, so each has to stand after what it uses.
struct Fixture
{
    QTemporaryDir tmp;
    QString data = tmp.filePath(QStringLiteral("Data"));
    QString logs = tmp.filePath(QStringLiteral("logs"));
    CurrentSettings settings = test::kyivstarSettings(logs);

    Fixture()
    {
        // The tables must be there before a run starts, as tablesThatCannotBeOpenedEndTheRun
        // shows, and refuseCallsToZeros opens Calls even before the first run.
        db::prepareDataFolder(data);
        QDir().mkpath(logs);
    }
    QString log(const QString &name) const { return QDir(logs).filePath(name); }
    // The settings are handed over at the time of the call, so a test may change f.settings
    // between two runs and the next run goes by the new ones.
    ImportResult run(Recorder &recorder) const { return ImportRun(settings, data).run(recorder); }
    ImportResult run() const
    {
        Recorder recorder;
        return run(recorder);
    }
    // One entry per stored call, repeats included and in the order storedCalls gives them, so a
    // comparison checks the number of calls as well as their subscribers.
    QStringList abonNumbers() const
    {
        QStringList numbers;
        for (const CallRecord &c : test::storedCalls(data))
            numbers << c.abonNumber;
        return numbers;
    }
};

// A file that ends without a line end is taken as done once it has not been
// written for a while; this one was written an hour ago.
void settle(const QString &path)
{
    // The file has to be open for its time to be set, and ReadWrite opens it without emptying it.
    // A failed QVERIFY leaves just this helper: the test is marked as failed, but the caller goes
    // on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
}

// Calls.db refuses a call to 0000000: RAISE(ABORT) fails the row's
// statement, RAISE(ROLLBACK) the whole transaction, as a full disk does.
void refuseCallsToZeros(const QString &data, const char *raise)
{
    // The trigger becomes part of the database file, so it outlasts this connection and acts on
    // the inserts of the runs that follow, until a test drops it.
    db::Database calls(db::tablePath(data, db::Table::Calls), db::Database::Mode::ReadWrite);
    // The action is pasted into the SQL text because RAISE takes ABORT or ROLLBACK as a keyword,
    // which cannot be bound as a value. As a BEFORE trigger it acts before the row is in the
    // table.
    const QByteArray sql = QByteArray("CREATE TRIGGER Refuse BEFORE INSERT ON Calls WHEN NEW.NumberTel = '0000000'"
                                      " BEGIN SELECT RAISE(") +
                           raise + ", 'refused'); END";
    calls.exec(sql.constData());
}

} // namespace

// Qt Test calls the private slots one by one in the order declared here, and a slot ending in
// _data supplies the rows for the test of the same name. The class has no fields, so the tests
// hand nothing on to each other and each can be run alone.
class TestImportRun final : public QObject
{
    Q_OBJECT

private slots:
    void readsFolderThenSubfoldersInNameOrder();
    void fileImportedTwiceIsStoredOnce();
    void fileWhoseFirstCallIsStoredStoresNothing();
    void emptyTableSkipsTheTestForTheFirstFileOnly();
    void duplicateTestNeedsTheSameSubscriber();
    void subscriberCarriesOverToTheNextFile();
    void rejectedLinesAreCountedNotStored();
    void storedTextsAreTheTableForms();
    void directionCheckIsAskedPerStoredCall();
    void importedNumberList();
    void importedNumberListBeyondItsLimit();
    void numbersComeAlsoFromSkippedFiles();
    void unreadableFileIsReportedAndTheRunGoesOn();
    void tableFailureInAFileKeepsNoneOfIt();
    void smallFilesShareATransaction();
    void transactionLostMidwayLosesItsFilesOnly();
    void tablesThatCannotBeOpenedEndTheRun();
    void stopKeepsWholeFilesOnly_data();
    void stopKeepsWholeFilesOnly();
    void badInputIsSurvived();
    void namesThatAreNotUtf8AreImported();
    void logsInUtf8AndUtf16AreReadInTheirEncoding();
    void rejectedLinesAreKeptWithTheirReasons_data();
    void rejectedLinesAreKeptWithTheirReasons();
    void rejectedLinesKeptAreBounded();
    void fileWithoutReadableCallsIsNotRecognised();
    void fileGrowingWhileReadIsLeftForTheNextRun_data();
    void fileGrowingWhileReadIsLeftForTheNextRun();
    void cutLastLineIsLeftForTheNextRun();
    void rejectedLinesAsText_data();
    void rejectedLinesAsText();
    void rejectedLinesAsATable();
};

// Files of the log folder come first, by name, then those of its direct subfolder. The numbers
// follow the order of writing, b.txt 1000001 and a.txt 1000002, so the stored order 1000002,
// 1000001, 1000003 shows the order of reading. 2004/deep/d.txt lies one level too deep and is not
// even counted as found.
void TestImportRun::readsFolderThenSubfoldersInNameOrder()
{
    Fixture f;
    int n = 0;
    for (const char *name : {"b.txt", "a.txt", "2004/c.txt", "2004/deep/d.txt"}) {
        ++n;
        writeLog(f.log(QString::fromLatin1(name)), {kyivstarSubscriber(QStringLiteral("100000%1").arg(n)),
                                                    kyivstarCall(QStringLiteral("01.03.2004 10:00:0%1").arg(n))});
    }
    Recorder recorder;
    const ImportResult r = f.run(recorder);
    QCOMPARE(recorder.started, QStringList({f.log("a.txt"), f.log("b.txt"), f.log("2004/c.txt")}));
    QCOMPARE(f.abonNumbers(), QStringList({"1000002", "1000001", "1000003"}));
    QCOMPARE(r.summary.filesFound, 3);
    QCOMPARE(r.summary.filesRead, 3);
    QCOMPARE(r.summary.callsStored, 3);
}

// The second run has a new ImportRun and a new Recorder, so it can recognise the file just by the
// calls in the table. A skipped file counts under filesSkipped and not under filesRead.
void TestImportRun::fileImportedTwiceIsStoredOnce()
{
    Fixture f;
    writeLog(f.log("calls.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"),
                                  kyivstarCall("01.03.2004 11:00:00"), kyivstarCall("02.03.2004 09:30:00")});
    QCOMPARE(f.run().summary.callsStored, 3);

    Recorder recorder;
    const ImportResult second = f.run(recorder);
    QCOMPARE(second.summary.callsStored, 0);
    QCOMPARE(second.summary.filesSkipped, 1);
    QCOMPARE(second.summary.filesRead, 0);
    QCOMPARE(recorder.outcomes.value(0).second, FileOutcome::Skipped);
    QCOMPARE(test::storedCalls(f.data).size(), 3);
}

// Finding the first call of a file in the table is enough to pass over the whole file. Here the
// calls of 5 and 6 March were never stored, yet they stay out, because the call of 1 March before
// them is already there. Other tests rely on this rule: a file must never be stored in part.
void TestImportRun::fileWhoseFirstCallIsStoredStoresNothing()
{
    Fixture f;
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    f.run();
    // The log of the whole month, cut off before and now complete.
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"),
                              kyivstarCall("05.03.2004 10:00:00"), kyivstarCall("06.03.2004 10:00:00")});
    const ImportResult r = f.run();
    QCOMPARE(r.summary.callsStored, 0);
    QCOMPARE(r.summary.filesSkipped, 1);
    QCOMPARE(test::storedCalls(f.data).size(), 1);
}

void TestImportRun::emptyTableSkipsTheTestForTheFirstFileOnly()
{
    Fixture f;
    // Within the first file nothing is tested, so its repeated call goes in
    // twice; the copy in the second file is tested and found.
    const QStringList lines{kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"),
                            kyivstarCall("01.03.2004 10:00:00"), kyivstarCall("01.03.2004 12:00:00")};
    writeLog(f.log("a.txt"), lines);
    writeLog(f.log("b.txt"), lines);
    Recorder recorder;
    const ImportResult r = f.run(recorder);
    // All three come from a.txt: the call of 10:00:00 twice and that of 12:00:00 once.
    QCOMPARE(r.summary.callsStored, 3);
    QCOMPARE(r.summary.filesRead, 1);
    QCOMPARE(r.summary.filesSkipped, 1);
    QCOMPARE(recorder.outcomes.value(1), std::make_pair(f.log("b.txt"), FileOutcome::Skipped));
}

// Both files hold the same call, to the second, but under different subscriber lines. The
// subscriber is part of what makes a call a duplicate, so b.txt is read and not skipped.
void TestImportRun::duplicateTestNeedsTheSameSubscriber()
{
    Fixture f;
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    writeLog(f.log("b.txt"), {kyivstarSubscriber("7654321"), kyivstarCall("01.03.2004 10:00:00")});
    const ImportResult r = f.run();
    QCOMPARE(r.summary.callsStored, 2);
    QCOMPARE(f.abonNumbers(), QStringList({"1234567", "7654321"}));
}

// The current subscriber belongs to the run and not to the file. The first call of a.txt stands
// before any subscriber line and is stored with an empty number; the first call of b.txt still
// gets 1234567 from the end of a.txt, until b.txt names 7654321.
void TestImportRun::subscriberCarriesOverToTheNextFile()
{
    Fixture f;
    writeLog(f.log("a.txt"),
             {kyivstarCall("01.03.2004 08:00:00"), kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 09:00:00")});
    writeLog(f.log("b.txt"),
             {kyivstarCall("02.03.2004 08:00:00"), kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 09:00:00")});
    f.run();
    QCOMPARE(f.abonNumbers(), QStringList({"", "1234567", "1234567", "7654321"}));
}

void TestImportRun::rejectedLinesAreCountedNotStored()
{
    Fixture f;
    // The second call shows that the parts of a date are taken from fixed places: without the
    // leading zero, characters 4 and 5 of "5.03.2004" are "3." and not "03". The third fails on
    // its price, "1.5.0". The call after them is good and must still be stored.
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 08:00:00"),
                              kyivstarCall("5.03.2004 09:00:00"), // "3." is no month
                              kyivstarCall("06.03.2004 09:00:00", "0671112233", "Исходящий  GSM-GSM", "1.5.0"),
                              kyivstarCall("07.03.2004 10:00:00")});
    const ImportResult r = f.run();
    QCOMPARE(r.summary.callsStored, 2);
    QCOMPARE(r.summary.linesRejected, 2);
    const QList<CallRecord> calls = test::storedCalls(f.data);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(1).callData, QDate(2004, 3, 7));

    // A file passed over as imported has nothing rejected.
    const ImportResult again = f.run();
    QCOMPARE(again.summary.linesRejected, 0);
}

void TestImportRun::storedTextsAreTheTableForms()
{
    Fixture f;
    // Milliseconds (the time in a field of its own), an empty number and a
    // direction with quotes inside.
    f.settings.profile.fields[FieldTime].position = 8;
    writeLog(f.log("a.txt"),
             {kyivstarSubscriber("1234567"), kyivstarCall("05.03.2004") + QStringLiteral(";14:22:05,250"),
              kyivstarCall("06.03.2004", "") + QStringLiteral(";01:02:03"),
              QStringLiteral("07.03.2004;Входящий;\"Город \"Центр\"\";0442345678;1;0;0;00:00:00")});
    f.run();
    // Read with plain SQL and not through storedCalls, because the test is about the form in the
    // table itself: the exact text of date and time, NULL for an empty number, and the column
    // types integer and real. The row ids give the order of storing.
    db::Database calls(db::tablePath(f.data, db::Table::Calls), db::Database::Mode::ReadOnly);
    db::Statement s(calls, "SELECT CallData, CallTime, Direction, NumberTel IS NULL, typeof(Type), typeof(Price)"
                           " FROM Calls ORDER BY rowid");
    QStringList rows;
    while (s.step())
        rows << QStringList{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)}.join(u'|');
    // The dates and times are put together with the same db functions that give the tables their
    // text form. In the third column the outer quotes of the direction are gone and the inner ones
    // kept; in the fourth, 1 marks the empty number stored as NULL.
    QCOMPARE(rows, QStringList({
                       db::dateText(QDate(2004, 3, 5)) + u'|' + db::timeText(QTime(14, 22, 5, 250)) +
                           QStringLiteral("|Киевстар GSM|0|integer|real"),
                       db::dateText(QDate(2004, 3, 6)) + u'|' + db::timeText(QTime(1, 2, 3)) +
                           QStringLiteral("|Киевстар GSM|1|integer|real"),
                       db::dateText(QDate(2004, 3, 7)) + u'|' + db::timeText(QTime(0, 0)) +
                           QStringLiteral("|Город \"Центр\"|0|integer|real"),
                   }));
    // The duplicate test finds them by those forms.
    QCOMPARE(f.run().summary.filesSkipped, 1);
}

// The listener is asked once for each stored call and not once per file or run, so an answer that
// changes midway takes effect from the next call on.
void TestImportRun::directionCheckIsAskedPerStoredCall()
{
    Fixture f;
    QStringList lines{kyivstarSubscriber("1234567")};
    for (int i = 0; i < 4; ++i)
        lines << kyivstarCall(QStringLiteral("01.03.2004 10:00:0%1").arg(i), "8 044 212 34 56",
                              "Исходящий междугородный");
    writeLog(f.log("a.txt"), lines);
    Recorder recorder;
    recorder.lookUpFirst = 2; // the check box is cleared after the second call
    f.run(recorder);
    QCOMPARE(recorder.asked, 4);
    const QList<CallRecord> calls = test::storedCalls(f.data);
    QCOMPARE(calls.size(), 4);
    // A call that was looked up has the place added to its direction and the spaces taken out of
    // its number, so "8 044 212 34 56" becomes "80442123456". One that was not keeps both as the
    // log gave them, as the next loop checks.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(calls.at(i).direction, QStringLiteral("Киевстар GSM - Киев"));
        QCOMPARE(calls.at(i).numberTel, std::optional<QString>("80442123456"));
    }
    for (int i = 2; i < 4; ++i) {
        QCOMPARE(calls.at(i).direction, QStringLiteral("Киевстар GSM"));
        QCOMPARE(calls.at(i).numberTel, std::optional<QString>("8 044 212 34 56"));
    }
}

// The list keeps repeats and the order of reading, across files, and does not need a call to
// follow the number.
void TestImportRun::importedNumberList()
{
    Fixture f;
    // 10000 subscriber-number lines, some numbers repeated, spread over two files.
    QStringList a, b;
    // The numbers start again after 1500 lines, so entry 1500 is 1000000 once more, and the last,
    // with i = 9999, is 1000000 + 9999 % 1500 = 1000999.
    for (int i = 0; i < 10000; ++i)
        (i < 6000 ? a : b) << kyivstarSubscriber(QString::number(1000000 + i % 1500));
    writeLog(f.log("a.txt"), a);
    writeLog(f.log("b.txt"), b);
    const ImportResult r = f.run();
    QCOMPARE(r.importedNumberList.size(), 10000);
    QCOMPARE(r.importedNumberList.first(), QStringLiteral("1000000"));
    QCOMPARE(r.importedNumberList.at(1500), QStringLiteral("1000000"));
    QCOMPARE(r.importedNumberList.last(), QStringLiteral("1000999"));

    // Each entry is cut to 20 characters.
    f.settings.profile.lTel = 30;
    writeLog(f.log("a.txt"), {QStringLiteral("Тел./  123456789012345678901234567890")});
    // Without this the numbers of b.txt would follow the single entry expected here.
    QFile::remove(f.log("b.txt"));
    QCOMPARE(f.run().importedNumberList, QStringList({"12345678901234567890"}));
}

void TestImportRun::importedNumberListBeyondItsLimit()
{
    ImportedNumbers numbers;
    // Fills the list to its limit with just three different numbers, which shows that repeats are
    // entered up to there and count towards the limit.
    for (int i = 0; i < ImportedNumbers::kLimit; ++i)
        numbers.add(QString::number(i % 3));
    QCOMPARE(numbers.list().size(), ImportedNumbers::kLimit);
    // Past the limit repeats are not entered, new numbers still are.
    numbers.add(QStringLiteral("1"));
    numbers.add(QStringLiteral("7"));
    numbers.add(QStringLiteral("7"));
    numbers.add(QStringLiteral("8"));
    // Of the four numbers added past the limit two go in: "1" has been in the list from the start,
    // and the second "7" repeats the one just entered.
    QCOMPARE(numbers.list().size(), ImportedNumbers::kLimit + 2);
    QCOMPARE(numbers.list().mid(ImportedNumbers::kLimit), QStringList({"7", "8"}));
}

// A file is found to be a duplicate at its first call, but its subscriber lines are still gathered
// to the end: 7654321 and 2345678 both stand after that call. The last line also shows that a
// number without calls counts, and that the text behind it is left off.
void TestImportRun::numbersComeAlsoFromSkippedFiles()
{
    Fixture f;
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"),
                              kyivstarCall("01.03.2004 11:00:00"), kyivstarSubscriber("7654321"),
                              kyivstarCall("01.03.2004 12:00:00"), QStringLiteral("Тел./  2345678 Итого")});
    const ImportResult first = f.run();
    const ImportResult second = f.run();
    QCOMPARE(second.summary.filesSkipped, 1);
    QCOMPARE(first.importedNumberList, QStringList({"1234567", "7654321", "2345678"}));
    QCOMPARE(second.importedNumberList, first.importedNumberList);
}

void TestImportRun::unreadableFileIsReportedAndTheRunGoesOn()
{
    Fixture f;
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    writeLog(f.log("c.txt"), {kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 10:00:00")});
    // A file whose reading fails, for any user (root included).
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), f.log("b.txt")));
    Recorder recorder;
    const ImportResult r = f.run(recorder);
    QCOMPARE(r.summary.filesFailed, 1);
    QCOMPARE(r.summary.filesRead, 2);
    QCOMPARE(r.summary.callsStored, 2);
    QCOMPARE(recorder.issues.size(), 1);
    QCOMPARE(recorder.issues.first().kind, ImportIssue::Kind::FileUnreadable);
    QCOMPARE(recorder.issues.first().path, f.log("b.txt"));
    // The reason has to say something, but its wording is left open. The same issue reaches the
    // listener while the run goes on and the summary at its end.
    QVERIFY(!recorder.issues.first().reason.isEmpty());
    QCOMPARE(r.summary.issues.size(), 1);
}

void TestImportRun::tableFailureInAFileKeepsNoneOfIt()
{
    Fixture f;
    // ABORT undoes just the refused insert and leaves the transaction open. The two calls stored
    // before it are then still pending, and the run has to take them back itself for the file to
    // count as not stored.
    refuseCallsToZeros(f.data, "ABORT");
    writeLog(f.log("a.txt"),
             {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"), kyivstarCall("01.03.2004 11:00:00"),
              kyivstarCall("01.03.2004 12:00:00", "0000000"), kyivstarCall("01.03.2004 13:00:00")});
    writeLog(f.log("b.txt"), {kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 10:00:00")});
    Recorder recorder;
    const ImportResult r = f.run(recorder);
    QCOMPARE(r.summary.filesFailed, 1);
    QCOMPARE(r.summary.callsStored, 1);
    QCOMPARE(recorder.issues.value(0).kind, ImportIssue::Kind::FileNotStored);
    QCOMPARE(recorder.issues.value(0).path, f.log("a.txt"));
    QCOMPARE(f.abonNumbers(), QStringList({"7654321"}));

    // Once the table takes the row again, the next run stores the whole file.
    {
        // The braces end the life of this connection before the next run opens the table for
        // itself.
        db::Database calls(db::tablePath(f.data, db::Table::Calls), db::Database::Mode::ReadWrite);
        calls.exec("DROP TRIGGER Refuse");
    }
    // Had the first two calls of a.txt stayed in the table, its first call would be found now and
    // the file skipped for good. Since none stayed, all four go in, and b.txt, stored the first
    // time, is skipped: 1 + 4 = 5 calls.
    const ImportResult again = f.run();
    QCOMPARE(again.summary.callsStored, 4);
    QCOMPARE(again.summary.filesSkipped, 1);
    QCOMPARE(test::storedCalls(f.data).size(), 5);
}

// Files are not committed one at a time: three small ones go into a single transaction. A second
// connection makes this visible, since it sees nothing but committed rows.
void TestImportRun::smallFilesShareATransaction()
{
    Fixture f;
    for (int i = 0; i < 3; ++i) {
        const QString number = QStringLiteral("123456%1").arg(i);
        writeLog(
            f.log(QStringLiteral("%1.txt").arg(i)),
            {kyivstarSubscriber(number), kyivstarCall("01.03.2004 10:00:00"), kyivstarCall("01.03.2004 11:00:00")});
    }
    // What another program sees of the table while the run goes on.
    QList<qint64> seen;
    class Watcher final : public ImportListener
    {
    public:
        Watcher(const QString &calls, QList<qint64> &seen)
            : m_calls(calls)
            , m_seen(seen)
        {
        }
        void fileFinished(const ImportProgress &, FileOutcome) override
        {
            // Opened anew at the end of each file, from inside the run's callback and so while the
            // run's own transaction is open. It reads only and so does not write against the run.
            db::Database other(m_calls, db::Database::Mode::ReadOnly);
            db::Statement count(other, "SELECT count(*) FROM Calls");
            count.step();
            m_seen << count.integer(0);
        }

    private:
        QString m_calls;
        QList<qint64> &m_seen;
    } watcher(db::tablePath(f.data, db::Table::Calls), seen);
    const ImportResult r = ImportRun(f.settings, f.data).run(watcher);
    QCOMPARE(r.summary.filesRead, 3);
    QCOMPARE(r.summary.callsStored, 6);
    // Nothing is committed until the last file is through; then all of it.
    QCOMPARE(seen, QList<qint64>({0, 0, 0}));
    QCOMPARE(test::storedCalls(f.data).size(), 6);
}

// The files a, b and c share a transaction, and the second call of c.txt rolls all of it back. The
// first two had already been read without fault, so the run has to report them afterwards as not
// stored and take their calls and rejected lines out of its counts. Then it must begin a new
// transaction for d.txt.
void TestImportRun::transactionLostMidwayLosesItsFilesOnly()
{
    Fixture f;
    // A row that takes the whole transaction down with it.
    refuseCallsToZeros(f.data, "ROLLBACK");
    writeLog(f.log("a.txt"),
             {kyivstarSubscriber("1111111"), kyivstarCall("01.03.2004 10:00:00"), kyivstarCall("01.03.2004 10:00:01")});
    // Rejected lines of a file lost with the transaction are not kept either.
    writeLog(f.log("b.txt"),
             {kyivstarSubscriber("2222222"), kyivstarCall("01.03.2004 10:00:00"), kyivstarCall("2004-03-02 08:00:00")});
    writeLog(f.log("c.txt"), {kyivstarSubscriber("3333333"), kyivstarCall("01.03.2004 10:00:00"),
                              kyivstarCall("01.03.2004 11:00:00", "0000000")});
    writeLog(f.log("d.txt"), {kyivstarSubscriber("4444444"), kyivstarCall("01.03.2004 10:00:00")});
    Recorder recorder;
    const ImportResult r = f.run(recorder);
    QCOMPARE(r.summary.filesRead, 1);
    QCOMPARE(r.summary.filesFailed, 3);
    QCOMPARE(r.summary.callsStored, 1);
    QCOMPARE(r.summary.linesRejected, 0);
    QVERIFY(r.summary.rejectedLines.isEmpty());
    // Gathered and sorted before the comparison, so the test fixes which files are reported but
    // not in which order.
    QStringList notStored;
    for (const ImportIssue &issue : recorder.issues) {
        QCOMPARE(issue.kind, ImportIssue::Kind::FileNotStored);
        notStored << QFileInfo(issue.path).fileName();
    }
    notStored.sort();
    QCOMPARE(notStored, QStringList({"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(f.abonNumbers(), QStringList({"4444444"}));

    // The next run stores each of them once, and passes over the one stored.
    {
        db::Database calls(db::tablePath(f.data, db::Table::Calls), db::Database::Mode::ReadWrite);
        calls.exec("DROP TRIGGER Refuse");
    }
    const ImportResult again = f.run();
    QCOMPARE(again.summary.filesRead, 3);
    QCOMPARE(again.summary.filesSkipped, 1);
    // Two calls from a.txt, one from b.txt and two from c.txt. The rejected line of b.txt is
    // counted now, because this time its file is stored.
    QCOMPARE(again.summary.callsStored, 5);
    QCOMPARE(again.summary.linesRejected, 1);
    // Sorted because d.txt went into the table a run earlier than the others, so the order of
    // storing is not that of the names.
    QStringList numbers = f.abonNumbers();
    numbers.sort();
    QCOMPARE(numbers, QStringList({"1111111", "1111111", "2222222", "3333333", "3333333", "4444444"}));
}

void TestImportRun::stopKeepsWholeFilesOnly_data()
{
    // With 0 threads the run parses on its own thread; with 2 the file is split into chunks, where
    // a stop can come while some are still being parsed.
    QTest::addColumn<int>("parseThreads");
    QTest::addColumn<bool>("inFile");
    QTest::newRow("between files") << 0 << false;
    QTest::newRow("in a file") << 0 << true;
    QTest::newRow("in a file read in chunks") << 2 << true;
}

// A stop must not leave part of a file in the table. If it did, the next run would find the first
// call of b.txt, skip the file and lose the rest. Files finished before the stop are kept.
void TestImportRun::stopKeepsWholeFilesOnly()
{
    QFETCH(int, parseThreads);
    QFETCH(bool, inFile);
    Fixture f;
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    QStringList big{kyivstarSubscriber("7654321")};
    // One call per second, so all 3000 differ. At 64 lines a chunk this makes dozens of chunks,
    // enough for a stop to fall inside the file.
    for (int i = 0; i < 3000; ++i)
        big << kyivstarCall(QDateTime(QDate(2004, 3, 2), QTime(0, 0)).addSecs(i).toString("dd.MM.yyyy HH:mm:ss"));
    writeLog(f.log("b.txt"), big);

    // The stop comes either at a keep-alive turn in b.txt, index 1, or once a.txt, index 0, is
    // through. The field not chosen keeps its -1 and has no effect.
    Recorder recorder;
    (inFile ? recorder.stopInFile : recorder.stopAfterFile) = inFile ? 1 : 0;
    ImportRun run(f.settings, f.data);
    // No waiting time between keep-alive turns, so that one falls within b.txt however fast it is
    // read. With a longer interval the file could be over before the stop is asked for.
    run.setKeepAliveInterval(0);
    run.setParseThreads(parseThreads, 64);
    const ImportResult r = run.run(recorder);
    QVERIFY(r.summary.stopped);
    QCOMPARE(r.summary.filesRead, 1);
    QCOMPARE(r.summary.callsStored, 1);
    // Stopped in b.txt, the run has announced it as started but never as finished: two starts
    // against one outcome.
    QCOMPARE(recorder.started.size(), inFile ? 2 : 1);
    QCOMPARE(recorder.outcomes.size(), 1);
    QCOMPARE(f.abonNumbers(), QStringList({"1234567"}));

    // The next run stores the file that was stopped, whole.
    const ImportResult again = f.run();
    QVERIFY(!again.summary.stopped);
    QCOMPARE(again.summary.filesSkipped, 1);
    QCOMPARE(again.summary.callsStored, 3000);
    QCOMPARE(test::storedCalls(f.data).size(), 3001);
}

void TestImportRun::tablesThatCannotBeOpenedEndTheRun()
{
    Fixture f;
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    // One table at a time is moved aside and put back after its run, so each pass lacks just the
    // one it names. The run reports a single issue that contains the file name of the table, and
    // ends before it starts a log file.
    for (db::Table table : {db::Table::Calls, db::Table::TelCodes}) {
        const QString path = db::tablePath(f.data, table);
        const QString aside = path + QStringLiteral(".aside");
        QVERIFY(QFile::rename(path, aside));
        Recorder recorder;
        const ImportResult r = f.run(recorder);
        QCOMPARE(recorder.issues.size(), 1);
        QCOMPARE(recorder.issues.first().kind, ImportIssue::Kind::TablesUnusable);
        QVERIFY2(recorder.issues.first().reason.contains(db::tableFileName(table)),
                 qPrintable(recorder.issues.first().reason));
        QCOMPARE(r.summary.callsStored, 0);
        QVERIFY(recorder.started.isEmpty());
        QVERIFY(QFile::rename(aside, path));
    }
    // With both tables back in place the same log is imported as usual, so the failed runs left
    // nothing behind that would make the file count as stored.
    QCOMPARE(f.run().summary.callsStored, 1);
}

// Each file is odd in its own way, and none may bring up an issue or keep the next from being
// read. The numbers before the names fix the order, which the list of subscribers at the end
// depends on.
void TestImportRun::badInputIsSurvived()
{
    Fixture f;
    // Random bytes without digits, so that no line of them can hold a date.
    QByteArray junk(256 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run of the test, so a failure can be repeated.
    QRandomGenerator random(20040305);
    for (char &c : junk) {
        do
            c = char(random.bounded(256));
        while (c >= '0' && c <= '9');
    }
    test::writeFile(f.log("1-junk.txt"), junk);
    test::writeFile(f.log("2-empty.txt"), {});
    // The first two lines, of 1 MiB each, are long but within what the reader takes. The last is
    // one byte over kMaxLineBytes and is the one rejected line of this test.
    test::writeFile(f.log("3-long.txt"), QByteArray(1024 * 1024, ';') + "\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n" +
                                             QByteArray(LogReader::kMaxLineBytes + 1, ';'));
    // Byte 0x98 stands for no character in Windows-1251, so it cannot come out of encoding a text.
    // A "#" holds its place and is swapped once the line is bytes.
    QByteArray undefinedByte = *encodeWindows1251(kyivstarCall("01.03.2004 10:00:00", "067#"));
    undefinedByte.replace('#', '\x98');
    test::writeFile(f.log("4-bytes.txt"),
                    *encodeWindows1251(kyivstarSubscriber("1234567")) + "\x98\xFF\r\n" + undefinedByte + "\r\n");
    // Lines that end in a single carriage return. If it were not taken as a line end, the file
    // would be one long line and its two calls lost.
    test::writeFile(f.log("5-cr.txt"), *encodeWindows1251(kyivstarSubscriber("7654321")) + "\r" +
                                           *encodeWindows1251(kyivstarCall("02.03.2004 10:00:00")) + "\r" +
                                           *encodeWindows1251(kyivstarCall("02.03.2004 11:00:00")) + "\r");
    test::writeFile(f.log("6-nolastend.txt"), *encodeWindows1251(kyivstarSubscriber("2345678")) + "\r\n" +
                                                  *encodeWindows1251(kyivstarCall("03.03.2004 10:00:00")));
    settle(f.log("3-long.txt"));
    settle(f.log("6-nolastend.txt"));

    const ImportResult r = f.run();
    QVERIFY(r.summary.issues.isEmpty());
    QCOMPARE(r.summary.filesRead, 6);
    // One call from 4-bytes.txt, two from 5-cr.txt and one from 6-nolastend.txt. The undefined
    // byte does not cost the call; it is stored as U+FFFD in the number, as the last check shows.
    QCOMPARE(r.summary.callsStored, 4);
    QCOMPARE(r.summary.linesRejected, 1); // the overlong line
    QCOMPARE(f.abonNumbers(), QStringList({"1234567", "7654321", "7654321", "2345678"}));
    QCOMPARE(test::storedCalls(f.data).first().numberTel, std::optional<QString>(QStringLiteral("067\uFFFD")));
}

void TestImportRun::namesThatAreNotUtf8AreImported()
{
    // "звонки.txt" and the subfolder "архив" named in Windows-1251 bytes,
    // as copied from a Windows share, and an unreadable "плохой.txt" too.
    Fixture f;
    f.settings.fileMask = QStringLiteral("*.txt");
    const QByteArray logs = QFile::encodeName(f.logs);
    const QByteArray calls = "\xE7\xE2\xEE\xED\xEA\xE8.txt";
    const QByteArray archive = "\xE0\xF0\xF5\xE8\xE2";
    const QByteArray bad = "\xEF\xEB\xEE\xF5\xEE\xE9.txt";
    // Made with the system calls, which take a name as raw bytes. Qt takes names as text and could
    // not produce these. The logs are therefore written under plain names first and renamed
    // afterwards.
    QCOMPARE(::mkdir(logs + '/' + archive, 0700), 0);
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00")});
    QCOMPARE(::rename(logs + "/a.txt", logs + '/' + calls), 0);
    writeLog(f.log("b.txt"), {kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 10:00:00")});
    QCOMPARE(::rename(logs + "/b.txt", logs + '/' + archive + '/' + calls), 0);
    QCOMPARE(::symlink("/proc/self/mem", logs + '/' + bad), 0);

    Recorder recorder;
    const ImportResult r = f.run(recorder);
    QCOMPARE(r.summary.filesFound, 3);
    QCOMPARE(r.summary.filesRead, 2);
    QCOMPARE(f.abonNumbers(), QStringList({"1234567", "7654321"}));
    QCOMPARE(recorder.issues.size(), 1);
    // A byte that is not valid in the name appears as \x and two hex digits, so the user can still
    // tell which file is meant.
    QCOMPARE(recorder.issues.first().path, f.logs + QStringLiteral("/\\xef\\xeb\\xee\\xf5\\xee\\xe9.txt"));

    // The mask is matched on the names as text.
    f.settings.fileMask = QStringLiteral("ЗВОНКИ.*");
    // Emptied first, because the duplicate test would otherwise skip both files and nothing would
    // be stored.
    db::openCallsStore(f.data)->clear();
    QCOMPARE(f.run().summary.callsStored, 2);

    // Removed by their bytes, just as they were made. The folder goes last, since rmdir takes none
    // that still holds a file.
    for (const QByteArray &name : {calls, archive + '/' + calls, bad})
        QCOMPARE(::unlink(logs + '/' + name), 0);
    QCOMPARE(::rmdir(logs + '/' + archive), 0);
}

void TestImportRun::logsInUtf8AndUtf16AreReadInTheirEncoding()
{
    // The same log saved by an editor as UTF-8 (no byte-order mark) and as
    // UTF-16: the subscriber line is found by its Cyrillic text, the calls
    // keep their Cyrillic direction.
    Fixture f;
    const QString text = QStringList{kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"),
                                     kyivstarSubscriber("7654321"), kyivstarCall("02.03.2004 10:00:00")}
                             .join(QStringLiteral("\r\n"));
    test::writeFile(f.log("utf8.txt"), text.toUtf8());
    // The byte-order mark FF FE announces that the low byte comes first, and the loop writes each
    // character that way: "Т", U+0422, becomes 22 04.
    QByteArray utf16("\xFF\xFE");
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    // The subfolder fixes the order of reading. Side by side, utf16.txt would sort before
    // utf8.txt, and the UTF-8 copy would be the one skipped.
    QDir().mkpath(f.logs + "/2004");
    test::writeFile(f.log("2004/utf16.txt"), utf16);
    // The joined text has no line end after its last call, so without an old file time both files
    // could be taken as still being written.
    settle(f.log("utf8.txt"));
    settle(f.log("2004/utf16.txt"));

    const ImportResult r = f.run();
    QCOMPARE(r.summary.filesRead, 1);
    QCOMPARE(r.summary.filesSkipped, 1); // the same calls, found as such
    // The skipped copy adds its subscriber numbers too, so the pair appears twice.
    QCOMPARE(r.importedNumberList, QStringList({"1234567", "7654321", "1234567", "7654321"}));
    const QList<CallRecord> calls = test::storedCalls(f.data);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(1).abonNumber, QStringLiteral("7654321"));
    QVERIFY2(calls.at(1).direction.startsWith(QStringLiteral("Киевстар GSM")), qPrintable(calls.at(1).direction));

    // Read alone, the UTF-16 file stores the same calls.
    db::openCallsStore(f.data)->clear();
    QFile::remove(f.log("utf8.txt"));
    QCOMPARE(f.run().summary.callsStored, 2);
    QCOMPARE(test::storedCalls(f.data).at(0).abonNumber, QStringLiteral("1234567"));
}

void TestImportRun::rejectedLinesAreKeptWithTheirReasons_data()
{
    QTest::addColumn<int>("parseThreads");
    QTest::addColumn<int>("linesPerChunk");
    QTest::newRow("on the run's thread") << 0 << 8192;
    // The log below has ten lines. In chunks of 2 and of 3 the breaks fall in different places
    // between calls, subscriber lines and rejected lines, and the line numbers must still count on
    // through the whole file.
    QTest::newRow("in chunks of 2 lines") << 2 << 2;
    QTest::newRow("in chunks of 3 lines") << 3 << 3;
}

void TestImportRun::rejectedLinesAreKeptWithTheirReasons()
{
    QFETCH(int, parseThreads);
    QFETCH(int, linesPerChunk);
    Fixture f;
    const QString badDate = kyivstarCall("2004-03-02 08:00:00");
    const QString badPrice = kyivstarCall("03.03.2004 09:00:00", "0671112233", "Исходящий  GSM-GSM", "1.5.0");
    const QString badMonth = kyivstarCall("4.03.2004 09:00:00");
    const QString badTime = kyivstarCall("05.03.2004 29:00:00");
    writeLog(f.log("a.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 08:00:00"),
                              QStringLiteral("Итого;;;;;1,00;1,00"), badDate, badPrice, kyivstarSubscriber("7654321"),
                              badMonth, kyivstarCall("06.03.2004 10:00:00"), badTime, badDate});
    ImportRun run(f.settings, f.data);
    run.setParseThreads(parseThreads, linesPerChunk);
    Recorder recorder;
    const ImportSummary s = run.run(recorder).summary;
    QCOMPARE(s.callsStored, 2);
    QCOMPARE(s.filesRead, 1);
    QCOMPARE(s.linesRejected, 5);
    QVERIFY(s.issues.isEmpty());

    QList<std::tuple<qint64, LineFault, QString>> seen;
    for (const RejectedLine &r : s.rejectedLines) {
        QCOMPARE(r.path, displayFileName(f.log("a.txt")));
        seen.append({r.line, r.fault, r.text});
    }
    // In the order of the file, whichever thread parsed the line, and with the text as it was
    // written. The faulty month is again the missing zero: characters 4 and 5 of "4.03.2004" are
    // "3.".
    const QList<std::tuple<qint64, LineFault, QString>> expected = {
        {4, LineFault::DateUnreadable, badDate},   {5, LineFault::PriceUnreadable, badPrice},
        {7, LineFault::MonthUnreadable, badMonth}, {9, LineFault::TimeUnreadable, badTime},
        {10, LineFault::DateUnreadable, badDate},
    };
    QCOMPARE(seen, expected);
    QCOMPARE(s.rejectedByFault[size_t(LineFault::DateUnreadable)], 2);
    QCOMPARE(s.rejectedByFault[size_t(LineFault::PriceUnreadable)], 1);
    QCOMPARE(s.rejectedByFault[size_t(LineFault::Overlong)], 0);

    // Passed over as imported, the file rejects nothing.
    const ImportSummary again = f.run().summary;
    QCOMPARE(again.filesSkipped, 1);
    QVERIFY(again.rejectedLines.isEmpty());
    QCOMPARE(again.linesRejected, 0);
}

void TestImportRun::rejectedLinesKeptAreBounded()
{
    Fixture f;
    // Two files, together past the number kept: all are counted, the first kept.
    QStringList lines{kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 08:00:00")};
    for (int i = 0; i < 6000; ++i)
        lines << kyivstarCall(QStringLiteral("2004-03-01 08:00:%1").arg(i % 60, 2, 10, QChar(u'0')));
    writeLog(f.log("a.txt"), lines);
    // The first call has to differ from that of a.txt. Otherwise b.txt would be skipped as
    // imported and its 6000 rejected lines never counted.
    lines[1] = kyivstarCall("02.03.2004 08:00:00");
    writeLog(f.log("b.txt"), lines);
    const ImportSummary s = f.run().summary;
    QCOMPARE(s.callsStored, 2);
    QCOMPARE(s.linesRejected, 12000);
    QCOMPARE(s.rejectedByFault[size_t(LineFault::DateUnreadable)], 12000);
    QCOMPARE(s.rejectedLines.size(), ImportSummary::kRejectedLinesKept);
    QCOMPARE(s.rejectedLines.last().path, displayFileName(f.log("b.txt")));
    QCOMPARE(s.rejectedLines.last().line, ImportSummary::kRejectedLinesKept - 6000 + 2);
}

// A file fails as not recognised when it has lines that look like calls and not one of them reads.
// This is told apart from a file without such lines, which counts as read with nothing to store.
void TestImportRun::fileWithoutReadableCallsIsNotRecognised()
{
    Fixture f;
    // Written under another layout: the dates do not read under dd.mm.yyyy.
    const QString first = kyivstarCall("2004-03-01 08:00:00");
    writeLog(f.log("1-other.txt"), {kyivstarSubscriber("1234567"), QStringLiteral("Дата;Тип;Направление"), first,
                                    kyivstarCall("2004-03-01 09:00:00")});
    // Every call with a price that does not read.
    writeLog(f.log("2-prices.txt"), {kyivstarSubscriber("1234567"),
                                     kyivstarCall("02.03.2004 08:00:00", "067", "Исходящий  GSM-GSM", "1.2.3")});
    // No call-like line at all: read, nothing to store, as before.
    writeLog(f.log("3-heading.txt"), {kyivstarSubscriber("1234567"), QStringLiteral("Дата;Тип;Направление")});
    writeLog(f.log("4-good.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("03.03.2004 08:00:00")});

    Recorder recorder;
    const ImportSummary s = f.run(recorder).summary;
    QCOMPARE(s.filesFailed, 2);
    QCOMPARE(s.filesRead, 2);
    QCOMPARE(s.callsStored, 1);
    QCOMPARE(s.issues.size(), 2);
    const ImportIssue &other = s.issues.at(0);
    QCOMPARE(other.kind, ImportIssue::Kind::FileNotRecognised);
    QCOMPARE(other.path, displayFileName(f.log("1-other.txt")));
    QVERIFY2(other.reason.contains(QStringLiteral("строка 3")), qPrintable(other.reason));
    QVERIFY2(other.reason.contains(lineFaultText(LineFault::DateUnreadable)), qPrintable(other.reason));
    QVERIFY2(other.reason.contains(first), qPrintable(other.reason));
    QVERIFY2(other.reason.contains(f.settings.profile.operGSM), qPrintable(other.reason));
    QCOMPARE(s.issues.at(1).kind, ImportIssue::Kind::FileNotRecognised);
    QVERIFY2(s.issues.at(1).reason.contains(lineFaultText(LineFault::PriceUnreadable)),
             qPrintable(s.issues.at(1).reason));
    // Their lines are there to be looked at.
    QCOMPARE(s.linesRejected, 3);
    QCOMPARE(s.rejectedLines.first().text, first);
    QCOMPARE(recorder.outcomes.at(0).second, FileOutcome::Failed);
    QCOMPARE(recorder.outcomes.at(2).second, FileOutcome::Read);
}

void TestImportRun::fileGrowingWhileReadIsLeftForTheNextRun_data()
{
    QTest::addColumn<int>("parseThreads");
    QTest::newRow("on the run's thread") << 0;
    QTest::newRow("in chunks") << 2;
}

void TestImportRun::fileGrowingWhileReadIsLeftForTheNextRun()
{
    QFETCH(int, parseThreads);
    Fixture f;
    QStringList lines{kyivstarSubscriber("1234567")};
    // The index becomes minutes and seconds with leading zeros: 125 gives 08:02:05. With the
    // subscriber that is 301 lines, or several chunks of 64.
    for (int i = 0; i < 300; ++i)
        lines << kyivstarCall(
            QStringLiteral("01.03.2004 08:%1:%2").arg(i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0')));
    writeLog(f.log("a.txt"), lines);
    // Reads the file once with a new run, and if asked lets it grow in the middle. The interval of
    // 0 makes sure of a keep-alive turn, and so of the append, while the file is open.
    const auto runOnce = [&](bool append) {
        ImportRun run(f.settings, f.data);
        run.setKeepAliveInterval(0);
        run.setParseThreads(parseThreads, 64);
        Recorder recorder;
        if (append) {
            // The operator's program writes on while the file is read.
            recorder.duringRead = [&](const ImportProgress &) {
                QFile file(f.log("a.txt"));
                QVERIFY(file.open(QIODevice::Append));
                file.write(
                    *encodeWindows1251(kyivstarCall("02.03.2004 10:00:00", "067", "Исходящий  GSM-GSM", "4,56")) +
                    "\r\n");
            };
        }
        return run.run(recorder).summary;
    };

    const ImportSummary s = runOnce(true);
    // Postponed is a count of its own, apart from read, and none of the 300 calls is stored. Had
    // they been, the next run would skip the file by its first call and never take the added one.
    QCOMPARE(s.filesPostponed, 1);
    QCOMPARE(s.filesRead, 0);
    QCOMPARE(s.callsStored, 0);
    QCOMPARE(s.issues.size(), 1);
    QCOMPARE(s.issues.at(0).kind, ImportIssue::Kind::FileStillWritten);
    QCOMPARE(s.issues.at(0).path, displayFileName(f.log("a.txt")));
    QVERIFY(test::storedCalls(f.data).isEmpty());

    // Written through, the file is read whole the next time.
    const ImportSummary next = runOnce(false);
    QCOMPARE(next.filesRead, 1);
    // The 300 calls and the one added during the first run, which comes last; its "4,56" is stored
    // as 4.56.
    QCOMPARE(next.callsStored, 301);
    QCOMPARE(test::storedCalls(f.data).last().price, 4.56);
}

// A last line without a line end in a file just written may be half a line, even if it reads. The
// file is then left as a whole, including its complete first call, because that call alone would
// make the next run skip it. The files passed to settle() show the other case, where an old file
// time makes such an ending acceptable.
void TestImportRun::cutLastLineIsLeftForTheNextRun()
{
    Fixture f;
    const QByteArray head = *encodeWindows1251(kyivstarSubscriber("1234567")) + "\r\n" +
                            *encodeWindows1251(kyivstarCall("01.03.2004 08:00:00")) + "\r\n";
    const QByteArray last =
        *encodeWindows1251(kyivstarCall("02.03.2004 10:00:00", "067", "Исходящий  GSM-GSM", "4,56"));
    // Caught as the writer had got to "4,": the line reads, with a wrong price.
    test::writeFile(f.log("a.txt"), head + last.chopped(2));
    const ImportSummary s = f.run().summary;
    QCOMPARE(s.filesPostponed, 1);
    QCOMPARE(s.callsStored, 0);
    QCOMPARE(s.issues.size(), 1);
    QCOMPARE(s.issues.at(0).kind, ImportIssue::Kind::FileStillWritten);

    test::writeFile(f.log("a.txt"), head + last + "\r\n");
    const ImportSummary next = f.run().summary;
    QCOMPARE(next.filesRead, 1);
    QCOMPARE(next.callsStored, 2);
    QCOMPARE(test::storedCalls(f.data).last().price, 4.56);
}

void TestImportRun::rejectedLinesAsText_data()
{
    // The cells hold the text as it is in the log and as it must be written. A tab would start a
    // new column, so it becomes a backslash and "t"; a backslash is doubled, so that a text which
    // already had a backslash and a "t" can still be told from a tab.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "01.03.2004;x"
                           << "01.03.2004;x";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb";
    QTest::newRow("backslash") << "a\\t"
                               << "a\\\\t";
    // A spreadsheet takes a cell that begins with "=", "+", "-" or "@" as a formula. An apostrophe
    // in front makes it plain text. This concerns the first character alone, so "a=b" stays as it
    // is.
    QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                             << "'=HYPERLINK(\"x\")";
    QTest::newRow("plus") << "+7"
                          << "'+7";
    QTest::newRow("minus") << "-1"
                           << "'-1";
    QTest::newRow("at") << "@x"
                        << "'@x";
    QTest::newRow("equals inside") << "a=b"
                                   << "a=b";
    QTest::newRow("empty") << ""
                           << "";
}

void TestImportRun::rejectedLinesAsText()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    // A single line is written, and the whole output compared with it: the heading row, the
    // columns parted by tabs, "\n" after each row including the last, and UTF-8 for the Cyrillic.
    // The escapes are checked on the text column.
    const QByteArray tsv = rejectedLinesTsv({{QStringLiteral("logs/a.txt"), 12, LineFault::TooShort, text}});
    QCOMPARE(QString::fromUtf8(tsv), QStringLiteral("Файл\tСтрока\tПричина\tТекст\nlogs/a.txt\t12\t") +
                                         lineFaultText(LineFault::TooShort) + u'\t' + written + u'\n');
}

void TestImportRun::rejectedLinesAsATable()
{
    RejectedLinesModel model;
    model.setLines({{QStringLiteral("a.txt"), 3, LineFault::DateUnreadable, QStringLiteral("2004-03-01")},
                    {QStringLiteral("b.txt"), 7, LineFault::Overlong, {}}});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), int(RejectedLinesModel::ColumnCount));
    QCOMPARE(model.index(0, RejectedLinesModel::FileColumn).data().toString(), QStringLiteral("a.txt"));
    QCOMPARE(model.index(0, RejectedLinesModel::LineColumn).data().toLongLong(), 3);
    QCOMPARE(model.index(0, RejectedLinesModel::ReasonColumn).data().toString(),
             lineFaultText(LineFault::DateUnreadable));
    // The fault can also be had as a number through a role of its own, so code that needs to know
    // the fault does not have to compare the text shown in the cell.
    QCOMPARE(model.index(1, RejectedLinesModel::ReasonColumn).data(RejectedLinesModel::kFaultRole).toInt(),
             int(LineFault::Overlong));
    QCOMPARE(model.index(0, RejectedLinesModel::TextColumn).data().toString(), QStringLiteral("2004-03-01"));
    QCOMPARE(model.headerData(RejectedLinesModel::TextColumn, Qt::Horizontal).toString(),
             QStringLiteral("Текст строки"));
    // With two lines the rows are 0 and 1, so row 2 is already out of range and gives an invalid
    // index.
    QVERIFY(!model.index(2, 0).isValid());
}

// Supplies a main() without a GUI application, so the test runs where there is no display. The
// .moc file has to be included at the end because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestImportRun)
#include "test_importrun.moc"
