#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/tables.h"

#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace telvoro;
using namespace telvoro::db;

namespace {

// Rowids in stored order, read through one cursor per range.
QList<qint64> rowIdsOf(CallsStore &table, const RowIdRange &range = {})
{
    QList<qint64> ids;
    const std::unique_ptr<CallsCursor> cursor = table.cursor(range);
    while (cursor->next())
        ids << cursor->row().rowId;
    return ids;
}

} // namespace

class TestCallsTable : public QObject
{
    Q_OBJECT

private slots:
    void storedTextsAreReadByHand_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDate>("date");

        QTest::newRow("plain") << QByteArray("2004-03-05") << QDate(2004, 3, 5);
        QTest::newRow("leap day") << QByteArray("2004-02-29") << QDate(2004, 2, 29);
        QTest::newRow("leap day of 2000") << QByteArray("2000-02-29") << QDate(2000, 2, 29);
        QTest::newRow("no leap day in 1900") << QByteArray("1900-02-29") << QDate();
        QTest::newRow("no leap day in 2003") << QByteArray("2003-02-29") << QDate();
        QTest::newRow("31 April") << QByteArray("2004-04-31") << QDate();
        QTest::newRow("first year") << QByteArray("0001-01-01") << QDate(1, 1, 1);
        QTest::newRow("last year") << QByteArray("9999-12-31") << QDate(9999, 12, 31);
        QTest::newRow("year 0") << QByteArray("0000-01-01") << QDate();
        QTest::newRow("month 13") << QByteArray("2004-13-01") << QDate();
        QTest::newRow("day 0") << QByteArray("2004-03-00") << QDate();
        QTest::newRow("short month") << QByteArray("2004-3-05") << QDate();
        QTest::newRow("other separator") << QByteArray("2004/03/05") << QDate();
        QTest::newRow("leading blank") << QByteArray(" 2004-03-05") << QDate();
        QTest::newRow("sign") << QByteArray("+004-03-05") << QDate();
        QTest::newRow("empty") << QByteArray() << QDate();
    }

    void storedTextsAreReadByHand()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDate, date);
        const std::optional<qint64> day = readStoredDate(text);
        QCOMPARE(day.has_value(), date.isValid());
        if (day)
            QCOMPARE(QDate::fromJulianDay(*day), date);
    }

    void storedTimesAreReadByHand_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("msecs"); // -1: does not read

        QTest::newRow("midnight") << QByteArray("00:00:00") << 0;
        QTest::newRow("last second") << QByteArray("23:59:59") << 86399000;
        QTest::newRow("milliseconds") << QByteArray("14:22:05.250") << (14 * 3600 + 22 * 60 + 5) * 1000 + 250;
        QTest::newRow("hour 24") << QByteArray("24:00:00") << -1;
        QTest::newRow("minute 60") << QByteArray("12:60:00") << -1;
        QTest::newRow("second 60") << QByteArray("12:00:60") << -1;
        QTest::newRow("two-digit milliseconds") << QByteArray("12:00:00.25") << -1;
        QTest::newRow("comma before milliseconds") << QByteArray("12:00:00,250") << -1;
        QTest::newRow("one-digit hour") << QByteArray("1:02:03") << -1;
        QTest::newRow("no seconds") << QByteArray("12:00") << -1;
        QTest::newRow("letters") << QByteArray("12:0a:00") << -1;
    }

    void storedTimesAreReadByHand()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, msecs);
        QCOMPARE(readStoredTime(text), msecs < 0 ? std::nullopt : std::optional<int>(msecs));
    }

    void dateTextsRoundTripEveryDay()
    {
        // Every day of three centuries: the hand-made day numbers agree with
        // QDate's, and what is written reads back.
        char bytes[16];
        for (QDate d(1900, 1, 1); d.year() < 2200; d = d.addDays(1)) {
            const QByteArrayView text(bytes, writeDateText(d, bytes));
            if (text != d.toString(Qt::ISODate).toLatin1() || readStoredDate(text) != d.toJulianDay())
                QFAIL(qPrintable(d.toString(Qt::ISODate)));
        }
        QCOMPARE(dateText(QDate()), QString());
        QCOMPARE(timeText(QTime()), QString());
        QCOMPARE(timeText(QTime(0, 0, 1, 250)), QStringLiteral("00:00:01.250"));
        QCOMPARE(timeFromText(QStringLiteral("00:00:01.250")), QTime(0, 0, 1, 250));
    }

    void cursorKeepsEmptyFieldsApartFromZero()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        {
            Database raw(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite);
            raw.exec("INSERT INTO Calls VALUES ('2004-03-05', '14:22:05', 2, 'Киев - Киев', '1234567', '0440123',"
                     " 83, 1.5, 0.75, 3);"
                     "INSERT INTO Calls VALUES ('2004-03-06', '00:00:01.250', NULL, '', '', NULL, 0, 0, 0, 3);"
                     "INSERT INTO Calls VALUES (NULL, NULL, NULL, NULL, NULL, '', NULL, NULL, '', NULL);"
                     "INSERT INTO Calls VALUES ('5.3.2004', '2:00 PM', 'x', 'd', 'a', 'n', 'long', 'dear', '', 'May');");
        }
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
        const std::unique_ptr<CallsCursor> cursor = table->cursor();

        QVERIFY(cursor->next());
        const CallRow &r = cursor->row();
        QCOMPARE(r.rowId, 1);
        QVERIFY(r.hasCallDay);
        QCOMPARE(QDate::fromJulianDay(r.callDay), QDate(2004, 3, 5));
        QVERIFY(r.hasCallTime);
        QCOMPARE(r.callSecond, 14 * 3600 + 22 * 60 + 5);
        QCOMPARE(r.callMsec, 0);
        QVERIFY(r.hasType);
        QCOMPARE(r.type, 2);
        QCOMPARE(r.direction, QByteArrayView("Киев - Киев"));
        QCOMPARE(r.abonNumber, QByteArrayView("1234567"));
        QCOMPARE(r.numberTel, QByteArrayView("0440123"));
        QVERIFY(r.hasTimeCall && r.hasPrice && r.hasPriceTarif && r.hasMonth);
        QCOMPARE(r.timeCall, 83);
        QCOMPARE(r.price, 1.5);
        QCOMPARE(r.priceTarif, 0.75);
        QCOMPARE(r.month, 3);

        // Zeros and empty texts are values; NULL is not.
        QVERIFY(cursor->next());
        QCOMPARE(r.callMsec, 250);
        QVERIFY(!r.hasType);
        QVERIFY(r.hasDirection && r.direction.isEmpty());
        QVERIFY(r.hasAbonNumber && r.abonNumber.isEmpty());
        QVERIFY(!r.hasNumberTel);
        QVERIFY(r.hasTimeCall && r.hasPrice && r.hasPriceTarif);
        QCOMPARE(r.timeCall, 0);
        QCOMPARE(r.price, 0.0);

        // NULL everywhere, an empty text in a number column.
        QVERIFY(cursor->next());
        QVERIFY(!r.hasCallDay && !r.hasCallTime && !r.hasType && !r.hasDirection && !r.hasAbonNumber);
        QVERIFY(r.hasNumberTel && r.numberTel.isEmpty());
        QVERIFY(!r.hasTimeCall && !r.hasPrice && !r.hasPriceTarif && !r.hasMonth);
        QCOMPARE(r.toRecord(), CallRecord({QDate(), QTime(), std::nullopt, QString(), QString(), QString(), 0, 0, 0, 0}));

        // Texts that are not the stored forms or not numbers.
        QVERIFY(cursor->next());
        QVERIFY(!r.hasCallDay && !r.hasCallTime && !r.hasType);
        QVERIFY(!r.hasTimeCall && !r.hasPrice && !r.hasPriceTarif && !r.hasMonth);
        QCOMPARE(r.numberTel, QByteArrayView("n"));

        QVERIFY(!cursor->next());
        QVERIFY(!cursor->next());
    }

    void skippedColumnsComeEmpty()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        {
            Database raw(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite);
            raw.exec("INSERT INTO Calls VALUES ('2004-03-05', '14:22:05', 2, 'Киев', '1234567', '0440123',"
                     " 83, 1.5, 0.75, 3);");
        }
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
        const std::unique_ptr<CallsCursor> cursor =
            table->cursor({}, {.direction = true, .numberTel = true, .priceTarif = true});
        QVERIFY(cursor->next());
        const CallRow &r = cursor->row();
        QVERIFY(!r.hasDirection && !r.hasNumberTel && !r.hasPriceTarif);
        QCOMPARE(r.abonNumber, QByteArrayView("1234567"));
        QVERIFY(r.hasCallDay && r.hasCallTime && r.hasType && r.hasTimeCall && r.hasPrice && r.hasMonth);
        QCOMPARE(r.timeCall, 83);
        QCOMPARE(r.price, 1.5);
        QCOMPARE(r.month, 3);
        const std::unique_ptr<CallsCursor> some = table->cursor({}, {.numberTel = true});
        QVERIFY(some->next());
        QCOMPARE(some->row().direction, QByteArrayView("Киев"));
        QVERIFY(!some->row().hasNumberTel);
        QCOMPARE(some->row().priceTarif, 0.75);
    }

    void rangesCoverEveryRowOnce_data()
    {
        QTest::addColumn<int>("parts");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
        QTest::newRow("seven") << 7;
        QTest::newRow("more than rows") << 40;
    }

    void rangesCoverEveryRowOnce()
    {
        QFETCH(int, parts);
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        {
            const std::unique_ptr<CallsStore> table = openCallsStore(dir.path());
            QCOMPARE(table->rowIdBounds(), std::nullopt);
            QCOMPARE(rowIdsOf(*table), QList<qint64>());
            const std::unique_ptr<CallsWriter> writer = table->writer();
            for (int i = 0; i < 30; ++i)
                writer->write({QDate(2004, 3, 1 + i), QTime(12, 0), 1, {}, QString::number(i), {}, i, 0, 0, 3});
            writer->flush();
            // Gaps in the rowids, and rows far out at both ends.
            Database(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite).exec("DELETE FROM Calls WHERE rowid IN (2, 3, 17, 30);"
                                  "INSERT INTO Calls (rowid, AbonNumber) VALUES (-5, 'low'), (1000000, 'high');");
        }

        const std::unique_ptr<CallsStore> whole = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
        const QList<qint64> all = rowIdsOf(*whole);
        QCOMPARE(all.size(), 28);
        QCOMPARE(all.first(), -5);
        QCOMPARE(all.last(), 1000000);
        const auto bounds = whole->rowIdBounds();
        QVERIFY(bounds);
        QCOMPARE(bounds->first, -5);
        QCOMPARE(bounds->second, 1000000);

        // Each range on a thread and a connection of its own.
        const QList<RowIdRange> ranges = splitRowIds(bounds->first, bounds->second, parts);
        QVERIFY(ranges.size() <= parts);
        QVERIFY(!ranges.first().from && !ranges.last().to);
        std::vector<QList<qint64>> found(size_t(ranges.size()));
        std::vector<std::thread> threads;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            threads.emplace_back([&, i] {
                const std::unique_ptr<CallsStore> own = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
                found[size_t(i)] = rowIdsOf(*own, ranges.at(i));
            });
        }
        for (std::thread &t : threads)
            t.join();
        QList<qint64> joined;
        for (const QList<qint64> &part : found)
            joined << part;
        QCOMPARE(joined, all);
    }

    void rangeBoundsAreHalfOpen()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path());
        Database(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite)
            .exec("INSERT INTO Calls (rowid) VALUES (1), (2), (3), (4), (5)");
        QCOMPARE(rowIdsOf(*table, {2, 4}), QList<qint64>({2, 3}));
        QCOMPARE(rowIdsOf(*table, {4, std::nullopt}), QList<qint64>({4, 5}));
        QCOMPARE(rowIdsOf(*table, {std::nullopt, 2}), QList<qint64>({1}));
        QCOMPARE(rowIdsOf(*table, {3, 3}), QList<qint64>());
    }

    void readOnlyTableRefusesWrites()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
        QVERIFY_THROWS_EXCEPTION(DbError, table->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3}));
        QVERIFY(table->isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestCallsTable)
#include "test_callstable.moc"
