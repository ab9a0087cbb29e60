#include "base/datetime.h"
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/tables.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::db;

class TestTables : public QObject
{
    Q_OBJECT

private slots:
    void missingTablesAreCreatedWithTheirColumns()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("Data"));
        prepareDataFolder(data);

        QCOMPARE(test::tableColumns(tablePath(data, Table::Calls), QStringLiteral("Calls")),
                 QStringList({"CallData TEXT", "CallTime TEXT", "Type INTEGER", "Direction TEXT", "AbonNumber TEXT",
                              "NumberTel TEXT", "TimeCall INTEGER", "Price REAL", "PriceTarif REAL",
                              "Month INTEGER"}));
        QCOMPARE(test::tableColumns(tablePath(data, Table::Users), QStringLiteral("Users")),
                 QStringList({"GroupID INTEGER", "Name TEXT", "NumberTel INTEGER", "Abonplata REAL"}));
        QCOMPARE(test::tableColumns(tablePath(data, Table::Groups), QStringLiteral("Groups")),
                 QStringList({"Ind INTEGER", "Name TEXT", "Kkk INTEGER"}));
        QCOMPARE(test::tableColumns(tablePath(data, Table::TelCodes), QStringLiteral("TelCodes")),
                 QStringList({"OneCode TEXT", "TwoCode TEXT", "Punkt TEXT", "Type INTEGER"}));
        QCOMPARE(test::rowCount(tablePath(data, Table::Calls), QStringLiteral("Calls")), 0);
        QCOMPARE(test::rowCount(tablePath(data, Table::Users), QStringLiteral("Users")), 0);

        // TelCodes holds the built-in reference, in its order.
        const QList<DialCodeEntry> reference = builtInDialCodes();
        QVERIFY(reference.size() > 1000);
        QCOMPARE(TelCodesTable(data).all(), reference);

        // Group numbers are assigned by the table.
        GroupsTable groups(data);
        QCOMPARE(groups.append(QStringLiteral("Бухгалтерия")), 1);
        QCOMPARE(groups.append(QStringLiteral("Склад")), 2);
    }

    // A new file holds the table text the first files were made with, so
    // that files of either age read alike.
    void smallTablesKeepTheirStoredText_data()
    {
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

    void smallTablesKeepTheirStoredText()
    {
        QFETCH(int, table);
        QFETCH(QString, sql);
        const Table t = Table(table);
        QTemporaryDir dir;
        prepareTables(dir.path(), {t});
        Database db(tablePath(dir.path(), t), Database::Mode::ReadOnly);
        Statement s(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
        s.bind(1, QString::fromLatin1(smallTable(t).name));
        QVERIFY(s.step());
        QCOMPARE(s.text(0), sql);
    }

    void builtInReferenceIsWellFormed()
    {
        const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
        const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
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
        UsersTable(dir.path()).append({0, 3, QStringLiteral("Иванов"), 501234567, 25.5});
        {
            Database codes(tablePath(dir.path(), Table::TelCodes), Database::Mode::ReadWrite);
            codes.exec("DELETE FROM TelCodes");
        }
        prepareDataFolder(dir.path());
        const QList<Subscriber> users = UsersTable(dir.path()).all();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().name, QStringLiteral("Иванов"));
        QCOMPARE(users.first().numberTel, 501234567);
        // An existing reference is the user's own, even when empty.
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::TelCodes), QStringLiteral("TelCodes")), 0);
    }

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
        QCOMPARE(test::readFile(users), junk);
        QVERIFY_THROWS_EXCEPTION(DbError, UsersTable(dir.path()).all());

        // A data folder that cannot be made.
        test::writeFile(dir.filePath(QStringLiteral("file")), "x");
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
        const CallRecord first{QDate(2004, 3, 5), QTime(14, 22, 5), 2, QStringLiteral("Киев - Киев"),
                               QStringLiteral("1234567"), QStringLiteral("0440123"), 83, 1.5, 0.75, 3};
        CallRecord second{QDate(2004, 3, 6), QTime(0, 0, 1, 250), std::nullopt, QString(), QString(),
                          std::nullopt, 0, 0, 0, 3};
        calls.append(second);
        calls.append(first);
        QList<CallRecord> read;
        calls.scan([&](const CallRecord &c) { read << c; return true; });
        QCOMPARE(read, QList<CallRecord>({second, first}));
        QVERIFY(calls.contains(QDate(2004, 3, 5), QTime(14, 22, 5), QStringLiteral("1234567")));
        QVERIFY(!calls.contains(QDate(2004, 3, 5), QTime(14, 22, 5), QStringLiteral("7654321")));

        // The stored texts other tools read.
        Database raw(tablePath(dir.path(), Table::Calls), Database::Mode::ReadOnly);
        Statement s(raw, "SELECT CallData, CallTime, typeof(Type), typeof(NumberTel) FROM Calls ORDER BY rowid");
        QVERIFY(s.step());
        QCOMPARE(s.text(0), QStringLiteral("2004-03-06"));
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
        UsersTable(dir.path()).append({0, 0, QStringLiteral("A"), 1234567, 0});
        GroupsTable(dir.path()).append(QStringLiteral("G"));
        const qint64 codes = test::rowCount(tablePath(dir.path(), Table::TelCodes), QStringLiteral("TelCodes"));

        openCallsStore(dir.path())->clear();
        QVERIFY(openCallsStore(dir.path())->isEmpty());
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::Users), QStringLiteral("Users")), 1);
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::Groups), QStringLiteral("Groups")), 1);
        QCOMPARE(test::rowCount(tablePath(dir.path(), Table::TelCodes), QStringLiteral("TelCodes")), codes);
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
        QTest::newRow("before epoch") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    }

    void dayCounts()
    {
        QFETCH(double, days);
        QFETCH(QDateTime, value);
        QCOMPARE(fromDayCount(days), value);
        QCOMPARE(toDayCount(value), days);
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
