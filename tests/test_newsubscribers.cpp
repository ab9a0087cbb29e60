/*
 * Checks that phone numbers found in imported logs become subscribers, once each and in the order
 * they are met, and that numbers already stored are left alone. Fixture makes a temporary data
 * folder; the tests pass addNewSubscribers numbers from an import or a typed list, then read the
 * users table back. The result tells how many rows were added and which entries were passed over.
 * The last test runs the adding in a second thread against a held write lock, so there the order
 * of waiting, appending, committing and joining matters.
 */
#include "db/sqlite.h"
#include "db/sqlite/tablefiles.h"
#include "db/stores.h"
#include "db/tables.h"
#include "import/importrun.h"
#include "import/newsubscribers.h"
#include "importsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

using namespace telvoro;
using namespace telvoro::import;
using telvoro::test::kyivstarCall;
using telvoro::test::kyivstarSubscriber;
using telvoro::test::writeLog;

namespace {

struct Fixture
{
    // Has to stay ahead of data and logs: both take their paths from it, and members are
    // initialised in the order they are declared. The folder goes with it, so nothing passes from
    // one test to the next.
    QTemporaryDir tmp;
    QString data = tmp.filePath(QStringLiteral("Data"));
    QString logs = tmp.filePath(QStringLiteral("logs"));

    Fixture() { db::prepareDataFolder(data); }

    // Imports what lies in logs and returns the numbers met. Logs imported before still give their
    // numbers, so a second call is not empty.
    QStringList importLogs() const
    {
        ImportListener quiet;
        return ImportRun(test::kyivstarSettings(logs), data).run(quiet).importedNumberList;
    }
    QList<Subscriber> users() const { return db::openUsersStore(data)->all(); }
};

} // namespace

class TestNewSubscribers final : public QObject
{
    Q_OBJECT

private slots:
    void firstImportAddsEachNumberOnceInOrder();
    void namesCountFromOneInEveryUse();
    void numbersCompareAsNumbers();
    void numbersThatCannotBeStoredAreNamed();
    void deletedSubscriberComesBackFromAnImportedLog();
    void missingTableThrows();
    void numberAddedMeanwhileIsNotAddedAgain();
};

void TestNewSubscribers::firstImportAddsEachNumberOnceInOrder()
{
    Fixture f;
    // 1234567 stands twice here and once more in the next log, where the order is reversed. It
    // must give one row and, being met first, the name that ends in 1.
    writeLog(QDir(f.logs).filePath("calls_03.txt"),
             {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"), kyivstarSubscriber("7654321"),
              kyivstarCall("01.03.2004 11:00:00"), kyivstarSubscriber("1234567"), kyivstarCall("02.03.2004 10:00:00")});
    writeLog(QDir(f.logs).filePath("calls_04.txt"),
             {kyivstarSubscriber("7654321"), kyivstarCall("01.04.2004 10:00:00"), kyivstarSubscriber("1234567")});

    const NewSubscribers added = addNewSubscribers(f.data, f.importLogs());
    QCOMPARE(added.added, 2);
    QVERIFY(added.skipped.isEmpty());
    const QList<Subscriber> rows = f.users();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QStringLiteral("Абонент 1"));
    QCOMPARE(rows.at(0).numberTel, std::optional<qint64>(1234567));
    QCOMPARE(rows.at(1).name, QStringLiteral("Абонент 2"));
    QCOMPARE(rows.at(1).numberTel, std::optional<qint64>(7654321));
    for (const Subscriber &row : rows) {
        QCOMPARE(row.abonplata, 0.0);
        // The group is a stored 0, not an empty optional.
        QCOMPARE(row.groupId, std::optional<qint64>(0));
    }

    // The same logs again: nothing new.
    QCOMPARE(addNewSubscribers(f.data, f.importLogs()).added, 0);
    QCOMPARE(f.users().size(), 2);
}

void TestNewSubscribers::namesCountFromOneInEveryUse()
{
    Fixture f;
    addNewSubscribers(f.data, {"1111111"});
    // 1111111 is known by now and uses up no name, so 2222222 is called "Абонент 1" too. The count
    // starts afresh in each call, and names may repeat.
    addNewSubscribers(f.data, {"1111111", "2222222"});
    const QList<Subscriber> rows = f.users();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QStringLiteral("Абонент 1"));
    QCOMPARE(rows.at(1).name, QStringLiteral("Абонент 1"));
    QCOMPARE(rows.at(1).numberTel, std::optional<qint64>(2222222));
}

void TestNewSubscribers::numbersCompareAsNumbers()
{
    Fixture f;
    Subscriber known;
    known.name = QStringLiteral("Иванов");
    known.numberTel = 501234567;
    db::openUsersStore(f.data)->append(known);
    // A leading zero, space or plus sign makes no other number: all three read as 501234567.
    QCOMPARE(addNewSubscribers(f.data, {"0501234567", " 501234567", "+501234567"}).added, 0);
    QCOMPARE(f.users().size(), 1);
}

void TestNewSubscribers::numbersThatCannotBeStoredAreNamed()
{
    Fixture f;
    // "12a4567" comes twice but is named once. "123456 " is refused for its trailing space,
    // although a leading space is accepted in numbersCompareAsNumbers.
    const NewSubscribers added =
        addNewSubscribers(f.data, {"12a4567", "1234567", "3000000000", "", "123456 ", "12a4567", "7654321"});
    QCOMPARE(added.added, 2);
    // The empty entry (a subscriber line too short for its number) names
    // nobody and is passed over without a word.
    QCOMPARE(added.skipped.size(), 3);
    QCOMPARE(added.skipped.at(0).text, QStringLiteral("12a4567"));
    QCOMPARE(added.skipped.at(0).reason, SkippedNumber::Reason::NotWholeNumber);
    // All digits, and it would fit the qint64 of numberTel, yet it is refused as too large to
    // store.
    QCOMPARE(added.skipped.at(1).text, QStringLiteral("3000000000"));
    QCOMPARE(added.skipped.at(1).reason, SkippedNumber::Reason::TooLarge);
    QCOMPARE(added.skipped.at(2).text, QStringLiteral("123456 "));
    // The numbers after the ones passed over are still added.
    const QList<Subscriber> rows = f.users();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).numberTel, std::optional<qint64>(7654321));
    // Refused entries take no number from the count, so the second row added is 2 even though it
    // came last of seven entries.
    QCOMPARE(rows.at(1).name, QStringLiteral("Абонент 2"));
}

void TestNewSubscribers::deletedSubscriberComesBackFromAnImportedLog()
{
    Fixture f;
    writeLog(QDir(f.logs).filePath("calls.txt"), {kyivstarSubscriber("1234567"), kyivstarCall("01.03.2004 10:00:00"),
                                                  kyivstarSubscriber("7654321"), kyivstarCall("01.03.2004 11:00:00")});
    addNewSubscribers(f.data, f.importLogs());
    {
        // The block ends this connection before the next import and adding open the table.
        db::Database users(db::tablePath(f.data, db::Table::Users), db::Database::Mode::ReadWrite);
        users.exec("DELETE FROM Users WHERE NumberTel = 7654321");
    }
    // The file is passed over as imported, but its numbers still count.
    const NewSubscribers added = addNewSubscribers(f.data, f.importLogs());
    QCOMPARE(added.added, 1);
    QCOMPARE(f.users().last().numberTel, std::optional<qint64>(7654321));
}

void TestNewSubscribers::missingTableThrows()
{
    // A bare folder instead of a Fixture: prepareDataFolder has not run, so there is no users
    // table to open.
    QTemporaryDir tmp;
    QVERIFY_THROWS_EXCEPTION(db::DbError, addNewSubscribers(tmp.path(), {"1234567"}));
}

void TestNewSubscribers::numberAddedMeanwhileIsNotAddedAgain()
{
    // Another program holds the table's write lock and adds 1234567 while
    // the new subscribers wait for it.
    Fixture f;
    db::sqlite::UsersFile other(f.data);
    // An optional, so that the transaction can be ended by hand before the join. Declared after
    // other, it also goes before the connection it uses.
    std::optional<db::Transaction> lock;
    lock.emplace(other.database());

    // Set up before the thread starts, so that its first wait is counted.
    const test::SqliteLockWaits waits;
    NewSubscribers result;
    QString failure;
    // result and failure are written in this thread and read only after the join, so they need no
    // lock of their own.
    std::thread adding([&] {
        // An exception leaving the thread function would end the program, so a DbError is carried
        // out as text.
        try {
            result = addNewSubscribers(f.data, {"1234567", "7654321"});
        } catch (const db::DbError &e) {
            failure = e.message();
        }
    });
    // A check that fails below still lets the adding end.
    const auto letAddingEnd = qScopeGuard([&] {
        // The lock has to go first: a join while it is held would wait for a thread that is itself
        // waiting. Without the join, destroying the running std::thread would end the program.
        lock.reset();
        if (adding.joinable())
            adding.join();
    });
    // The append waits until the adding has met the lock. Otherwise the adding could start after
    // the commit and find 1234567 as an ordinary known number, and the race would go untested.
    QTRY_VERIFY(waits.count() > 0);
    other.append({0, 0, QStringLiteral("Петров"), 1234567, 0});
    lock->commit();
    lock.reset();
    adding.join();

    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The known numbers have to be read once the lock is held. Read before it, they would lack
    // 1234567, and the count would be 2 with a second row for that number.
    QCOMPARE(result.added, 1);
    QStringList rows;
    for (const Subscriber &s : f.users())
        rows << QStringLiteral("%1 %2").arg(s.name).arg(s.numberTel.value_or(-1));
    QCOMPARE(rows, QStringList({"Петров 1234567", "Абонент 1 7654321"}));
}

QTEST_GUILESS_MAIN(TestNewSubscribers)
#include "test_newsubscribers.moc"
