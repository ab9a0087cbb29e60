// The tables of a base: the files a data folder is given and what they
// hold, and the three small tables read and written alike in the table
// files and on a server (a throwaway cluster; those cases are skipped where
// the machine has no server programs).

#include "base/datetime.h"
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/sqlite/tablefiles.h"
#include "db/stores.h"
#include "db/tables.h"
#include "pgserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace telvoro;
using namespace telvoro::db;

// A fresh base of the data row's storage, prepared; a server row is skipped
// where the machine has no server programs.
#define FRESH_BASE(base)                                                                                               \
    const BaseLocation base = m_bases->fresh();                                                                        \
    do {                                                                                                               \
        if (base.dataFolder.isEmpty() && !base.onServer())                                                             \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));                 \
    } while (false)

namespace {

// The arguments come as number then group, while the aggregate takes group, name, number, so the
// two optionals are swapped on the way in. Both have the same type, and the compiler would not
// notice a mix-up. The name is read as UTF-8 because the tests pass Cyrillic literals.
Subscriber subscriber(const char *name, std::optional<qint64> number, std::optional<qint64> group, double fee)
{
    // The leading 0 is a placeholder for the row's key. A test that updates a row sets rowId
    // itself from what append() returned.
    return {0, group, QString::fromUtf8(name), number, fee};
}

// A transaction of no storage, to take another's place.
class NoOpen final : public WriteTransaction::Open
{
public:
    // Both do nothing, so when a NoOpen replaces a real transaction, whatever happens to the rows
    // is the work of the replaced one.
    void commit() override { }
    void rollback() noexcept override { }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot X once for each row that X_data adds. Tests
// that store something make their own temporary folder or fresh base, so they do not depend on one
// another's order; only m_bases is shared.
class TestTables : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::StorageBases> m_bases;


private slots:
    // Qt Test calls this slot once, before the first test, so m_bases is set by the time any
    // FRESH_BASE reads it.
    void initTestCase()
    {
        // Missing server programs do not fail here: the check below is passed over, and the server
        // rows are skipped later, one by one, with the reason the server gives.
        m_bases = std::make_unique<test::StorageBases>(QStringLiteral("tables"));
        // Where the server programs are installed, a cluster that does not
        // start is a fault.
        if (m_bases->server().programsFound())
            QVERIFY2(m_bases->server().isRunning(), qPrintable(m_bases->server().reason()));
    }

    void missingTablesAreCreatedWithTheirColumns()
    {
        QTemporaryDir dir;
        // The subfolder does not exist yet, so prepareDataFolder() has to make the folder as well
        // as the files in it.
        const QString data = dir.filePath(QStringLiteral("Data"));
        prepareDataFolder(data);

        // Order counts in this comparison, since the lists are compared element by element. Each
        // entry is a column's name and declared type.
        QCOMPARE(test::tableColumns(tablePath(data, Table::Calls), QStringLiteral("Calls")),
                 QStringList({"CallData TEXT", "CallTime TEXT", "Type INTEGER", "Direction TEXT", "AbonNumber TEXT",
                              "NumberTel TEXT", "TimeCall INTEGER", "Price REAL", "PriceTarif REAL", "Month INTEGER"}));
        QCOMPARE(test::tableColumns(tablePath(data, Table::Users), QStringLiteral("Users")),
                 QStringList({"GroupID INTEGER", "Name TEXT", "NumberTel INTEGER", "Abonplata REAL"}));
        // Key clauses do not show in this form: Ind appears as a plain INTEGER, though it is the
        // autoincremented key. The full text is checked in smallTablesKeepTheirStoredText().
        QCOMPARE(test::tableColumns(tablePath(data, Table::Groups), QStringLiteral("Groups")),
                 QStringList({"Ind INTEGER", "Name TEXT", "Kkk INTEGER"}));
        QCOMPARE(test::tableColumns(tablePath(data, Table::TelCodes), QStringLiteral("TelCodes")),
                 QStringList({"OneCode TEXT", "TwoCode TEXT", "Punkt TEXT", "Type INTEGER"}));
        QCOMPARE(test::rowCount(tablePath(data, Table::Calls), QStringLiteral("Calls")), 0);
        QCOMPARE(test::rowCount(tablePath(data, Table::Users), QStringLiteral("Users")), 0);

        // TelCodes holds the built-in reference, in its order.
        const QList<DialCodeEntry> reference = builtInDialCodes();
        // Without a lower bound, an empty built-in list would match an empty table and the next
        // comparison would prove nothing.
        QVERIFY(reference.size() > 1000);
        QCOMPARE(openTelCodesStore(data)->all(), reference);

        // Group numbers are assigned by the table.
        const auto groups = openGroupsStore(data);
        // append() returns the number the table gave, counting from 1 in a new file.
        QCOMPARE(groups->append(QStringLiteral("Бухгалтерия")), 1);
        QCOMPARE(groups->append(QStringLiteral("Склад")), 2);
    }

    // A new file holds the table text the first files were made with, so
    // that files of either age read alike.
    void smallTablesKeepTheirStoredText_data()
    {
        // The table travels as an int, which Qt Test can hold in a column without the enum being
        // registered as a metatype; the test casts it back.
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("sql");
        QTest::newRow("Users") << int(Table::Users)
                               << QStringLiteral("CREATE TABLE Users ( GroupID INTEGER, Name TEXT, NumberTel INTEGER, "
                                                 "Abonplata REAL)");
        QTest::newRow("Groups") << int(Table::Groups)
                                << QStringLiteral("CREATE TABLE Groups ( Ind INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                  "Name TEXT, Kkk INTEGER)");
        QTest::newRow("TelCodes") << int(Table::TelCodes)
                                  << QStringLiteral("CREATE TABLE TelCodes ( OneCode TEXT, TwoCode TEXT, Punkt TEXT, "
                                                    "Type INTEGER)");
    }

    // The comparison is exact down to the spaces, such as the one after the opening bracket. A
    // change to the layout of a CREATE statement therefore fails here even when the columns stay
    // the same.
    void smallTablesKeepTheirStoredText()
    {
        QFETCH(int, table);
        QFETCH(QString, sql);
        const Table t = Table(table);
        QTemporaryDir dir;
        // Only the table of this data row is made, not the whole folder.
        prepareTables(dir.path(), {t});
        Database db(tablePath(dir.path(), t), Database::Mode::ReadOnly);
        // SQLite keeps the text of the CREATE TABLE statement in sqlite_master, so this reads back
        // what the file was really made with, not a description rebuilt from its columns.
        Statement s(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
        s.bind(1, QString::fromLatin1(smallTable(t).name));
        QVERIFY(s.step());
        QCOMPARE(s.text(0), sql);
    }

    void builtInReferenceIsWellFormed()
    {
        const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
        // The star lets twoCode be empty, as it is in the entry looked for under 044; oneCode must
        // be exactly three digits.
        const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
        // The flags gather over the whole loop, so the three known entries may stand anywhere in
        // the list. They catch a list that is well formed but has lost or garbled its text.
        bool kyiv = false, belarus = false, moscow = false;
        for (const DialCodeEntry &e : builtInDialCodes()) {
            QVERIFY2(threeDigits.match(e.oneCode).hasMatch(), qPrintable(e.oneCode));
            QVERIFY2(digits.match(e.twoCode).hasMatch(), qPrintable(e.twoCode));
            QVERIFY(e.type == 1 || e.type == 3);
            QVERIFY(!e.punkt.isEmpty());
            kyiv |= e.oneCode == u"044" && e.twoCode.isEmpty() && e.type == 1 && e.punkt == u"Киев";
            belarus |= e.oneCode == u"375" && e.type == 3 && e.punkt == u"Беларусь";
            moscow |= e.oneCode == u"495" && e.type == 1 && e.punkt == u"Москва";
        }
        QVERIFY(kyiv && belarus && moscow);
    }

    void existingTablesAreKept()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        // The store is a temporary and is gone at the end of the statement, so the row is read
        // back later through a new one.
        openUsersStore(dir.path())->append({0, 3, QStringLiteral("Иванов"), 501234567, 25.5});
        {
            // The block closes this connection before the folder is prepared again. Emptying the
            // table leaves its file in place, and that is the case under test: a file that exists
            // but has no rows.
            Database codes(tablePath(dir.path(), Table::TelCodes), Database::Mode::ReadWrite);
            codes.exec("DELETE FROM TelCodes");
        }
        // The second preparation must find all the files present and change none: the subscriber
        // stays, and the emptied reference is not filled again.
        prepareDataFolder(dir.path());
        const QList<Subscriber> users = openUsersStore(dir.path())->all();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().name, QStringLiteral("Иванов"));
        QCOMPARE(users.first().numberTel, 501234567);
        // An existing reference is the user's own, even when empty.
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::TelCodes), QStringLiteral("TelCodes")), 0);
    }

    // A start killed while it fills the dialling-code reference: the next
    // start finds a whole reference.
    void killedFirstStartLeavesNoEmptyReference_data()
    {
        QTest::addColumn<int>("rowsBeforeKill");
        // Both counts lie below the size of the reference, which is over 1000 entries, so the kill
        // lands while rows are still being written.
        QTest::newRow("after the first row") << 1;
        QTest::newRow("after 500 rows") << 500;
    }
    void killedFirstStartLeavesNoEmptyReference()
    {
        QFETCH(int, rowsBeforeKill);
        QTemporaryDir dir;
        const QString codes = tablePath(dir.path(), Table::TelCodes);
        // The start runs in a child process because it has to die for real. The child has its own
        // copy of memory, so the hook set there does not reach the parent, which later prepares
        // the same folder undisturbed.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // SIGKILL cannot be caught, so no destructor runs and no rollback is made: the disk is
            // left just as it was at that row.
            setTelCodesRowHook([rowsBeforeKill](qsizetype rows) {
                if (rows == rowsBeforeKill)
                    ::kill(::getpid(), SIGKILL);
            });
            // An exception must not leave this block, or the child would go on as a second copy of
            // the test program.
            try {
                prepareDataFolder(dir.path());
            } catch (...) {
            }
            // _exit() runs no destructors, so the child does not remove the temporary folder the
            // parent still uses, nor flush the parent's buffered output a second time.
            _exit(0); // not killed: the test below fails
        }
        int status = 0;
        // Waiting for the child comes first: only then is the folder at rest and the way it ended
        // known.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Two outcomes are right after the kill: no file at its final path, or one with rows. The
        // existence check comes first so that rowCount() is not asked about a missing file.
        QVERIFY2(!QFileInfo::exists(codes) || test::rowCount(codes, QStringLiteral("TelCodes")) > 0,
                 "an empty reference stands in the way");

        prepareDataFolder(dir.path());
        QCOMPARE(test::rowCount(codes, QStringLiteral("TelCodes")), qint64(builtInDialCodes().size()));
        // The reference is built under another path, and neither that file nor the rollback
        // journal SQLite keeps beside it may outlast a completed start.
        QVERIFY(!QFileInfo::exists(telCodesBuildingPath(codes)));
        QVERIFY(!QFileInfo::exists(telCodesBuildingPath(codes) + QStringLiteral("-journal")));
    }

    // What a killed start left beside TelCodes.db, whatever it holds, is
    // made anew.
    void leftoverReferenceBesideItsPlaceIsMadeAnew_data()
    {
        QTest::addColumn<QByteArray>("leftover");
        // The two leftovers differ to SQLite: text is refused as no database, while a file of zero
        // bytes opens as a valid, empty one. Code that only reacted to a failed open would miss
        // the second.
        QTest::newRow("text") << QByteArray("not a table file\n");
        QTest::newRow("empty") << QByteArray();
    }
    void leftoverReferenceBesideItsPlaceIsMadeAnew()
    {
        QFETCH(QByteArray, leftover);
        QTemporaryDir dir;
        const QString codes = tablePath(dir.path(), Table::TelCodes);
        test::writeFile(telCodesBuildingPath(codes), leftover);
        prepareDataFolder(dir.path());
        QCOMPARE(test::rowCount(codes, QStringLiteral("TelCodes")), qint64(builtInDialCodes().size()));
        QVERIFY(!QFileInfo::exists(telCodesBuildingPath(codes)));
    }

    // Covers three failures: a file that is no table, a folder that cannot be made, and a table
    // that is absent. The first two must name the path in the message, so the user can tell which
    // file or folder is meant.
    void badFilesAreNamedAndLeftAlone()
    {
        QTemporaryDir dir;
        const QString users = tablePath(dir.path(), Table::Users);
        const QByteArray junk("this is not a table file, just text\n");
        test::writeFile(users, junk);
        try {
            prepareDataFolder(dir.path());
            QFAIL("a text file passed as a table");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(users), qPrintable(e.message()));
        }
        // Comparing the bytes shows that the failed start neither replaced nor altered the file.
        QCOMPARE(test::readFile(users), junk);
        QVERIFY_THROWS_EXCEPTION(DbError, openUsersStore(dir.path())->all());

        // A data folder that cannot be made.
        test::writeFile(dir.filePath(QStringLiteral("file")), "x");
        // A path that runs through a regular file cannot be created whatever the user's rights
        // are, so this fails even when the tests run as root.
        const QString impossible = dir.filePath(QStringLiteral("file/Data"));
        try {
            prepareDataFolder(impossible);
            QFAIL("a folder inside a file was made");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(impossible), qPrintable(e.message()));
        }

        // A table that is missing is an error when opened, not created.
        QVERIFY_THROWS_EXCEPTION(DbError, openCallsStore(dir.filePath(QStringLiteral("nowhere"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere/Calls.db"))));
    }

    void callsKeepTheirFieldsAndOrder()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        const std::unique_ptr<CallsStore> store = openCallsStore(dir.path());
        CallsStore &calls = *store;
        QVERIFY(calls.isEmpty());
        // The values follow the column order of Calls: date, time, type, direction, subscriber's
        // number, other number, duration, price, tariff, month.
        const CallRecord first{QDate(2004, 3, 5),
                               QTime(14, 22, 5),
                               2,
                               QStringLiteral("Киев - Киев"),
                               QStringLiteral("1234567"),
                               QStringLiteral("0440123"),
                               83,
                               1.5,
                               0.75,
                               3};
        // This record carries the edge cases: an absent type and number, null texts, zero amounts
        // and a time with milliseconds.
        CallRecord second{
            QDate(2004, 3, 6), QTime(0, 0, 1, 250), std::nullopt, QString(), QString(), std::nullopt, 0, 0, 0, 3};
        // The later call is stored first, so that the scan can show it returns rows in the order
        // they were written and not by date.
        calls.append(second);
        calls.append(first);
        QList<CallRecord> read;
        // The callback returns true after each record to go on to the next.
        calls.scan([&](const CallRecord &c) {
            read << c;
            return true;
        });
        QCOMPARE(read, QList<CallRecord>({second, first}));
        // The call is looked up by date, time and subscriber's number together; the next line
        // changes the number alone and must find nothing.
        QVERIFY(calls.contains(QDate(2004, 3, 5), QTime(14, 22, 5), QStringLiteral("1234567")));
        QVERIFY(!calls.contains(QDate(2004, 3, 5), QTime(14, 22, 5), QStringLiteral("7654321")));

        // The stored texts other tools read.
        Database raw(tablePath(dir.path(), Table::Calls), Database::Mode::ReadOnly);
        Statement s(raw, "SELECT CallData, CallTime, typeof(Type), typeof(NumberTel) FROM Calls ORDER BY rowid");
        QVERIFY(s.step());
        QCOMPARE(s.text(0), QStringLiteral("2004-03-06"));
        // Milliseconds are written only when there are any: 250 ms gives 00:00:01.250, while the
        // other call is stored as plain 14:22:05.
        QCOMPARE(s.text(1), QStringLiteral("00:00:01.250"));
        QCOMPARE(s.text(2), QStringLiteral("null"));
        QCOMPARE(s.text(3), QStringLiteral("null"));
        QVERIFY(s.step());
        QCOMPARE(s.text(1), QStringLiteral("14:22:05"));
    }

    void clearingCallsLeavesTheOtherTables()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        openCallsStore(dir.path())->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3});
        openUsersStore(dir.path())->append({0, 0, QStringLiteral("A"), 1234567, 0});
        openGroupsStore(dir.path())->append(QStringLiteral("G"));
        // Counted before clearing, so the check holds whatever the length of the reference.
        const qint64 codes = test::rowCount(tablePath(dir.path(), Table::TelCodes), QStringLiteral("TelCodes"));

        openCallsStore(dir.path())->clear();
        QVERIFY(openCallsStore(dir.path())->isEmpty());
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::Users), QStringLiteral("Users")), 1);
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::Groups), QStringLiteral("Groups")), 1);
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::TelCodes), QStringLiteral("TelCodes")), codes);
    }

    // What the program's logic writes comes back alike from either storage:
    // in stored order, a NULL as empty, the reference filled in.
    void smallTablesReadWhatWasWritten_data() { test::StorageBases::addStorageRows(); }
    void smallTablesReadWhatWasWritten()
    {
        // QSKIP leaves the function it is written in, so the macro has to stand in the test slot
        // itself and not in a helper. It also declares base.
        FRESH_BASE(base);
        QCOMPARE(openTelCodesStore(base)->all(), builtInDialCodes());

        const auto groups = openGroupsStore(base);
        QCOMPARE(groups->append(QStringLiteral("Бухгалтерия")), 1);
        QCOMPARE(groups->append(QStringLiteral("Склад")), 2);
        // Read through a newly opened store, so the rows come from storage and not from anything
        // the writing object might hold.
        const QList<SubscriberGroup> storedGroups = openGroupsStore(base)->all();
        QCOMPARE(storedGroups.size(), 2);
        QCOMPARE(storedGroups.at(1).ind, 2);
        QCOMPARE(storedGroups.at(1).name, QStringLiteral("Склад"));
        QVERIFY(!storedGroups.at(1).nameIsNull);

        const auto users = openUsersStore(base);
        const qint64 anna = users->append(subscriber("Анна", 501234567, 1, 25.5));
        const qint64 boris = users->append(subscriber("Борис", std::nullopt, std::nullopt, 0.1));
        QVERIFY(boris > anna);
        // The tab inside the name, the group 0 and the small fee 1e-3 are values a bulk write
        // could garble; they are checked one by one below.
        users->appendAll({subscriber("Вера", 931112233, 2, 0), subscriber("Галина\tс табуляцией", 445556677, 0, 1e-3)});
        Subscriber changed = subscriber("Борис Петрович", 677654321, 2, 12.5);
        // update() finds the row by rowId, so the key from append() replaces the helper's 0.
        changed.rowId = boris;
        users->update(changed);

        const QList<Subscriber> stored = openUsersStore(base)->all();
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.at(0).rowId, anna);
        QCOMPARE(stored.at(0).abonplata, 25.5);
        // The changed row must keep its place. PostgreSQL promises no order without ORDER BY, and
        // an updated row may come back later than its neighbours, so this holds only if the store
        // sorts.
        QCOMPARE(stored.at(1).rowId, boris);
        QCOMPARE(stored.at(1).name, QStringLiteral("Борис Петрович"));
        QCOMPARE(stored.at(1).numberTel, std::optional<qint64>(677654321));
        QCOMPARE(stored.at(1).groupId, std::optional<qint64>(2));
        QCOMPARE(stored.at(2).name, QStringLiteral("Вера"));
        QCOMPARE(stored.at(3).name, QStringLiteral("Галина\tс табуляцией"));
        QCOMPARE(stored.at(3).abonplata, 1e-3);
        // Group 0 stays a value of its own and does not turn into an absent group.
        QCOMPARE(stored.at(3).groupId, std::optional<qint64>(0));

        const QList<SubscriberFee> fees = users->fees();
        QCOMPARE(fees.size(), 4);
        QCOMPARE(fees.at(1).numberTel, std::optional<qint64>(677654321));
        QCOMPARE(fees.at(1).abonplata, std::optional<double>(12.5));
    }

    // A write transaction keeps what it wrote only when committed, also
    // once handed on; and it holds the table against another writer of it.
    void writeTransactionsCommitOrRollBack_data() { test::StorageBases::addStorageRows(); }
    void writeTransactionsCommitOrRollBack()
    {
        FRESH_BASE(base);
        const auto users = openUsersStore(base);
        {
            // Never committed: leaving the block destroys the transaction, and the row must go
            // with it.
            WriteTransaction left = users->beginWrite();
            users->append(subscriber("Не сохранён", 1, 0, 0));
        }
        {
            WriteTransaction first = users->beginWrite();
            // After the move only handedOn may end the transaction. It is destroyed first and the
            // emptied object after it, so that one must not undo the commit.
            WriteTransaction handedOn = std::move(first);
            users->append(subscriber("Сохранён", 2, 0, 0));
            handedOn.commit();
        }
        {
            WriteTransaction replaced = users->beginWrite();
            users->append(subscriber("Заменён", 3, 0, 0));
            // Taking another transaction's place gives up what this one wrote.
            replaced = WriteTransaction(std::make_unique<NoOpen>());
        }
        const QList<Subscriber> stored = openUsersStore(base)->all();
        // Of the three rows written, only the committed one is left.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).name, QStringLiteral("Сохранён"));
    }

    // A grid writes a row only as it read it: a row someone else changed,
    // emptied or deleted meanwhile is left as the other made it.
    void gridWritesOnlyTheRowAsRead_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("write");     // update, delete or group
        QTest::addColumn<QString>("meanwhile"); // what someone else did to the row
        QTest::addColumn<bool>("written");

        // Two storages, three writes and five events make 30 rows. The body does not fetch the
        // server column; the storage comes from FRESH_BASE.
        for (const bool server : {false, true}) {
            for (const char *write : {"update", "delete", "group"}) {
                const auto row = [&](const char *meanwhile, bool written) {
                    QTest::addRow("%s: %s, %s", server ? "server" : "files", write, meanwhile)
                        << server << QString::fromLatin1(write) << QString::fromLatin1(meanwhile) << written;
                };
                row("nothing", true);
                row("another row changed", true);
                row("fee changed", false);
                row("group emptied", false);
                row("deleted", false);
            }
        }
    }

    void gridWritesOnlyTheRowAsRead()
    {
        QFETCH(QString, write);
        QFETCH(QString, meanwhile);
        QFETCH(bool, written);
        FRESH_BASE(base);
        openUsersStore(base)->appendAll({subscriber("Анна", 501234567, 1, 25.5), subscriber("Борис", 677654321, 2, 0)});

        const std::unique_ptr<UsersStore> grid = openUsersStore(base);
        // The row must be read before the other program acts; read later, it would already hold
        // the change and there would be no conflict to test.
        const GridRow asRead = grid->gridRows().at(0);

        // The other program, over its own connection.
        const std::unique_ptr<UsersStore> other = openUsersStore(base);
        QList<Subscriber> rows = other->all();
        if (meanwhile == u"another row changed") {
            rows[1].abonplata = 99;
            other->update(rows[1]);
        } else if (meanwhile == u"fee changed") {
            rows[0].abonplata = 99;
            other->update(rows[0]);
        } else if (meanwhile == u"group emptied") {
            rows[0].groupId = std::nullopt;
            other->update(rows[0]);
        } else if (meanwhile == u"deleted") {
            QVERIFY(other->deleteGridRow(other->gridRows().at(0)));
        }
        // Taken after the other program's change and before the grid's write, so any difference
        // from it is the grid's doing.
        const QList<Subscriber> before = other->all();

        // A copy with a new name; asRead itself stays as it was read, since the write compares the
        // stored row with it.
        QVariantList fields = asRead.fields;
        fields[int(UsersGridField::Name)] = QStringLiteral("Анна Б.");
        bool done = false;
        if (write == u"update")
            done = grid->updateGridRow(asRead, fields);
        else if (write == u"delete")
            done = grid->deleteGridRow(asRead);
        else
            done = grid->assignGroup(asRead, 7);
        QCOMPARE(done, written);

        const QList<Subscriber> after = other->all();
        // Each refused write would show in one of these: a deletion in the size, an update in the
        // name, a group change in groupId.
        if (!written) {
            QCOMPARE(after.size(), before.size());
            for (qsizetype i = 0; i < after.size(); ++i) {
                QCOMPARE(after.at(i).name, before.at(i).name);
                QCOMPARE(after.at(i).groupId, before.at(i).groupId);
            }
        } else if (write == u"update") {
            QCOMPARE(after.at(0).name, QStringLiteral("Анна Б."));
            QCOMPARE(after.at(0).numberTel, std::optional<qint64>(501234567)); // the other fields stay
        } else if (write == u"delete") {
            QCOMPARE(after.size(), 1);
            QCOMPARE(after.at(0).name, QStringLiteral("Борис"));
        } else {
            QCOMPARE(after.at(0).groupId, std::optional<qint64>(7));
            QCOMPARE(after.at(0).name, QStringLiteral("Анна"));
        }
        // After a deletion only one row is left, so index 1 would be out of range. Where the other
        // program set the second row's fee to 99, that 99 must still be there.
        if (written && write != u"delete")
            QCOMPARE(after.at(1).abonplata, before.at(1).abonplata); // no other row is touched
    }

    // A grid row holds its key and its fields as stored: NULL apart from an
    // empty text or a zero, and a new row's key is the one it is read with.
    void gridRowsKeepTheirFields_data() { test::StorageBases::addStorageRows(); }
    void gridRowsKeepTheirFields()
    {
        FRESH_BASE(base);
        const std::unique_ptr<UsersStore> users = openUsersStore(base);
        // Grid fields come in the order name, number, group, fee, not in that of the table's
        // columns. QString() is a null string and stands for NULL, while the empty literal in the
        // next row is a real, empty text.
        const qint64 empty = users->insertGridRow({QString(), QVariant(), QVariant(), QVariant()});
        const qint64 full = users->insertGridRow({QStringLiteral(""), qint64(0), qint64(3), 0.5});
        const QList<GridRow> rows = users->gridRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).key, empty);
        QCOMPARE(rows.at(1).key, full);
        QCOMPARE(openUsersStore(base)->all().at(1).rowId, full);
        for (const QVariant &field : rows.at(0).fields)
            QVERIFY(field.isNull());
        // Checked apart from the text, because Qt holds a null and an empty string to be equal and
        // the comparison below would pass for either.
        QVERIFY(!rows.at(1).fields.at(int(UsersGridField::Name)).isNull());
        QCOMPARE(rows.at(1).fields.at(int(UsersGridField::Name)).toString(), QString());
        QCOMPARE(rows.at(1).fields.at(int(UsersGridField::NumberTel)).toLongLong(), 0);
        QCOMPARE(rows.at(1).fields.at(int(UsersGridField::GroupId)).toLongLong(), 3);
        QCOMPARE(rows.at(1).fields.at(int(UsersGridField::Abonplata)).toDouble(), 0.5);
        // NULL and an empty text are told apart when a row is found again.
        QVERIFY(users->updateGridRow(rows.at(0), rows.at(1).fields));
        // rows.at(0) still describes the row as all NULL, but the update has just given it an
        // empty name and zeros, so the old image no longer matches and nothing is deleted.
        QVERIFY(!users->deleteGridRow(rows.at(0)));

        const std::unique_ptr<GroupsStore> groups = openGroupsStore(base);
        // A group's grid row has the name as its only field; the number is the key, assigned by
        // the table and returned.
        const qint64 ind = groups->insertGridRow({QStringLiteral("Склад")});
        QCOMPARE(ind, 1);
        QCOMPARE(groups->gridRows().at(0).key, ind);
        QVERIFY(groups->updateGridRow(groups->gridRows().at(0), {QStringLiteral("Склад №2")}));
        QCOMPARE(openGroupsStore(base)->all().at(0).name, QStringLiteral("Склад №2"));
        QCOMPARE(openGroupsStore(base)->all().at(0).ind, ind);
    }

    // A file made by hand may hold a text where a number belongs; a grid
    // reads it as that text and still finds the row by it.
    void gridRowOfAFileKeepsATextInANumberColumn()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        // The file store is used directly, as only SQLite allows this case: a REAL column there
        // keeps text that does not read as a number, whereas PostgreSQL refuses it.
        sqlite::UsersFile users(dir.path());
        users.database().exec("INSERT INTO Users (GroupID, Name, NumberTel, Abonplata) VALUES (1, 'a', 5, 'много')");
        const GridRow row = users.gridRows().at(0);
        QCOMPARE(row.fields.at(int(UsersGridField::Abonplata)).typeId(), QMetaType::QString);
        // The row is found by its old fields, the text among them. Had the fee been read as a
        // number, the comparison would miss the row.
        QVERIFY(users.assignGroup(row, 2));
        Statement s(users.database(), "SELECT typeof(Abonplata), Abonplata, GroupID FROM Users");
        QVERIFY(s.step());
        QCOMPARE(s.text(0), QStringLiteral("text"));
        QCOMPARE(s.text(1), QStringLiteral("много"));
        QCOMPARE(s.integer(2), 2);
    }

    void dayCounts_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QDateTime>("value");
        QTest::newRow("epoch") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("noon") << 0.5 << QDateTime(QDate(1899, 12, 30), QTime(12, 0));
        QTest::newRow("start date") << 37895.0 << QDateTime(QDate(2003, 10, 1), QTime(0, 0));
        QTest::newRow("end date") << 37925.0 << QDateTime(QDate(2003, 10, 31), QTime(0, 0));
        QTest::newRow("with time") << 38051.25 << QDateTime(QDate(2004, 3, 5), QTime(6, 0));
        // Below zero the whole part counts days back and the fraction still counts forward from
        // midnight: -1 gives 29 December, .25 gives 06:00. Plain subtraction would give 18:00 on
        // the 28th.
        QTest::newRow("before epoch") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    }

    // Each row is checked both ways. The fractions used, .5 and .25, are exact in binary, so
    // rounding plays no part.
    void dayCounts()
    {
        QFETCH(double, days);
        QFETCH(QDateTime, value);
        QCOMPARE(fromDayCount(days), value);
        QCOMPARE(toDayCount(value), days);
    }
};

// The guiless main sets up a QCoreApplication, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
