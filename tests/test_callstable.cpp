// The call table through its store, on both storages: the stored text
// forms, what a cursor reads back (empty values apart from zeros), skipped
// columns, ranges of rowids, rows written as read, the duplicate test, and
// a clear that gives the table's space back.
// The server rows run against a throwaway cluster of the test's own; they are
// skipped where the machine has no PostgreSQL server programs.

#include "db/callsstore.h"
#include "db/postgres.h"
#include "db/postgres/servercalls.h"
#include "db/sqlite/filecalls.h"
#include "db/sqlite.h"
#include "db/tables.h"
#include "pgserver.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

using namespace telvoro;
using namespace telvoro::db;

namespace {

// Rowids in stored order, read through one cursor per range.
QList<qint64> rowIdsOf(CallsStore &table, const RowIdRange &range = {})
{
    QList<qint64> ids;
    // The cursor dies with this function, which matters on the server, where a connection reads
    // one cursor at a time.
    const std::unique_ptr<CallsCursor> cursor = table.cursor(range);
    // next() comes before the first row() too: it moves onto a row and returns false once none is
    // left, so an empty table gives an empty list.
    while (cursor->next())
        ids << cursor->row().rowId;
    return ids;
}

// A row as read, every value with its emptiness, so that an empty value
// and a 0 or an empty text stay apart.
QString rowText(const CallRow &r)
{
    // Builds one comparable line: a missing day or time shows as -1, other missing values as a
    // bare dash, and texts stand in quotes, so an empty text is "" and a missing one is -. A time
    // is counted in milliseconds: 14:22:05.250 is 51725 * 1000 + 250 = 51725250. 17 significant
    // digits keep two different doubles from giving the same text. The rowid is left out, so rows
    // of different tables can be compared.
    return QStringList{QString::number(r.hasCallDay ? r.callDay : -1),
                       QString::number(r.hasCallTime ? r.callSecond * 1000 + r.callMsec : -1),
                       r.hasType ? QString::number(r.type) : QStringLiteral("-"),
                       r.hasDirection ? u'"' + QString::fromUtf8(r.direction) + u'"' : QStringLiteral("-"),
                       r.hasAbonNumber ? u'"' + QString::fromUtf8(r.abonNumber) + u'"' : QStringLiteral("-"),
                       r.hasNumberTel ? u'"' + QString::fromUtf8(r.numberTel) + u'"' : QStringLiteral("-"),
                       r.hasTimeCall ? QString::number(r.timeCall) : QStringLiteral("-"),
                       r.hasPrice ? QString::number(r.price, 'g', 17) : QStringLiteral("-"),
                       r.hasPriceTarif ? QString::number(r.priceTarif, 'g', 17) : QStringLiteral("-"),
                       r.hasMonth ? QString::number(r.month) : QStringLiteral("-")}
        .join(u'|');
}

// The rows are turned into texts while the cursor stands on them, since the next step refills the
// same row. The list can therefore outlive the cursor and be held against another table's.
QStringList rowTextsOf(CallsStore &table)
{
    QStringList rows;
    const std::unique_ptr<CallsCursor> cursor = table.cursor();
    while (cursor->next())
        rows << rowText(cursor->row());
    return rows;
}

} // namespace

// Tests that run on both storages get their data rows from addStorageRows() and their base from
// m_bases->fresh(), so a test body does not name the storage it runs on. A base with neither a
// data folder nor a server connection means that the storage of this data row is not to be had,
// and the test skips itself. Tests about the table file alone work in a temporary folder and need
// no cluster.
class TestCallsTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_bases = std::make_unique<test::StorageBases>(QStringLiteral("calls"));
        // A machine without the server programs passes here and its server rows are skipped later.
        // Where the programs exist but the cluster did not start, this check fails, and Qt Test
        // then runs none of the test functions, so a broken cluster does not pass for a missing
        // one.
        if (m_bases->server().programsFound())
            QVERIFY2(m_bases->server().isRunning(), qPrintable(m_bases->server().reason()));
    }

    void storedTextsAreReadByHand_data()
    {
        QTest::addColumn<QByteArray>("text");
        // An invalid date stands for a text that must not be read.
        QTest::addColumn<QDate>("date");

        QTest::newRow("plain") << QByteArray("2004-03-05") << QDate(2004, 3, 5);
        QTest::newRow("leap day") << QByteArray("2004-02-29") << QDate(2004, 2, 29);
        // 2000 is divisible by 400 and keeps its leap day; 1900 in the next row is divisible by
        // 100 but not by 400 and has none. A reader that tested for division by 4 alone would fail
        // on 1900.
        QTest::newRow("leap day of 2000") << QByteArray("2000-02-29") << QDate(2000, 2, 29);
        QTest::newRow("no leap day in 1900") << QByteArray("1900-02-29") << QDate();
        QTest::newRow("no leap day in 2003") << QByteArray("2003-02-29") << QDate();
        QTest::newRow("31 April") << QByteArray("2004-04-31") << QDate();
        // Years 1 and 9999 are the ends of the accepted range; year 0 below is well formed but
        // refused.
        QTest::newRow("first year") << QByteArray("0001-01-01") << QDate(1, 1, 1);
        QTest::newRow("last year") << QByteArray("9999-12-31") << QDate(9999, 12, 31);
        QTest::newRow("year 0") << QByteArray("0000-01-01") << QDate();
        QTest::newRow("month 13") << QByteArray("2004-13-01") << QDate();
        QTest::newRow("day 0") << QByteArray("2004-03-00") << QDate();
        // The form has a fixed width of ten characters, so a month without its leading zero is
        // refused rather than padded.
        QTest::newRow("short month") << QByteArray("2004-3-05") << QDate();
        QTest::newRow("other separator") << QByteArray("2004/03/05") << QDate();
        QTest::newRow("leading blank") << QByteArray(" 2004-03-05") << QDate();
        // Ten characters with both separators in place: the length and the dashes are right, and
        // the sign has to be caught by looking at the digits themselves. A general number parser
        // would take +004 for 4.
        QTest::newRow("sign") << QByteArray("+004-03-05") << QDate();
        QTest::newRow("empty") << QByteArray() << QDate();
    }

    void storedTextsAreReadByHand()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDate, date);
        const std::optional<qint64> day = readStoredDate(text);
        // First whether the text reads at all, then, if it does, which day it gives. The result is
        // a Julian day number, as QDate counts them.
        QCOMPARE(day.has_value(), date.isValid());
        if (day)
            QCOMPARE(QDate::fromJulianDay(*day), date);
    }

    void storedTimesAreReadByHand_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Midnight is 0 milliseconds, a proper value, so a time that does not read needs a mark
        // outside the range of a day.
        QTest::addColumn<int>("msecs"); // -1: does not read

        QTest::newRow("midnight") << QByteArray("00:00:00") << 0;
        // 23:59:59 is 86399 seconds, times 1000.
        QTest::newRow("last second") << QByteArray("23:59:59") << 86399000;
        // 14 * 3600 + 22 * 60 + 5 = 51725 seconds, so the expected value is 51725250.
        QTest::newRow("milliseconds") << QByteArray("14:22:05.250") << (14 * 3600 + 22 * 60 + 5) * 1000 + 250;
        QTest::newRow("hour 24") << QByteArray("24:00:00") << -1;
        QTest::newRow("minute 60") << QByteArray("12:60:00") << -1;
        QTest::newRow("second 60") << QByteArray("12:00:60") << -1;
        // The fraction is three digits or absent. Reading .25 as 25 or as 250 would be a guess, so
        // the whole text is refused.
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
        // The -1 of the data row becomes an empty optional here, so one comparison covers both the
        // texts that read and those that do not.
        QCOMPARE(readStoredTime(text), msecs < 0 ? std::nullopt : std::optional<int>(msecs));
    }

    void dateTextsRoundTripEveryDay()
    {
        // Every day of three centuries: the hand-made day numbers agree with
        // QDate's, and what is written reads back.
        char bytes[16];
        // From 1 January 1900 to 31 December 2199, 109573 days. The span holds both kinds of
        // century year: 2000 with a leap day, 1900 and 2100 without.
        for (QDate d(1900, 1, 1); d.year() < 2200; d = d.addDays(1)) {
            // writeDateText() returns the number of bytes written, and the view takes its length
            // from that, so no closing zero is needed. The buffer is reused for the next day, so
            // the view is good for one round of the loop.
            const QByteArrayView text(bytes, writeDateText(d, bytes));
            // An empty optional is unequal to any day number, so a text that fails to read back
            // ends the test just as a wrong day does.
            if (text != d.toString(Qt::ISODate).toLatin1() || readStoredDate(text) != d.toJulianDay())
                QFAIL(qPrintable(d.toString(Qt::ISODate)));
        }
        // An invalid date or time is written as an empty text, not as a made-up day or as
        // midnight.
        QCOMPARE(dateText(QDate()), QString());
        QCOMPARE(timeText(QTime()), QString());
        QCOMPARE(timeText(QTime(0, 0, 1, 250)), QStringLiteral("00:00:01.250"));
        QCOMPARE(timeFromText(QStringLiteral("00:00:01.250")), QTime(0, 0, 1, 250));
    }

    void cursorKeepsEmptyFieldsApartFromZero_data() { test::StorageBases::addStorageRows(); }
    void cursorKeepsEmptyFieldsApartFromZero()
    {
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        // Three rows: one with every value set, one with zeros and empty texts beside two NULLs,
        // and one of NULLs with a single empty text. The order matters, as the checks below step
        // through them with one cursor.
        insertValues(base, "('2004-03-05', '14:22:05', 2, 'Киев - Киев', '1234567', '0440123', 83, 1.5, 0.75, 3),"
                           "('2004-03-06', '00:00:01.250', NULL, '', '', NULL, 0, 0, 0, 3),"
                           "(NULL, NULL, NULL, NULL, NULL, '', NULL, NULL, NULL, NULL)");
        const std::unique_ptr<CallsStore> table = openCallsStore(base, CallsStore::Access::ReadOnly);
        const std::unique_ptr<CallsCursor> cursor = table->cursor();

        QVERIFY(cursor->next());
        // The reference is taken once and read again after later next() calls: the cursor refills
        // the same row. Values of an earlier row are gone after a step, and anything needed longer
        // must be copied.
        const CallRow &r = cursor->row();
        QCOMPARE(r.rowId, 1);
        QVERIFY(r.hasCallDay);
        QCOMPARE(QDate::fromJulianDay(r.callDay), QDate(2004, 3, 5));
        QVERIFY(r.hasCallTime);
        QCOMPARE(r.callSecond, 14 * 3600 + 22 * 60 + 5);
        // The stored time has no fraction, which reads as 0 milliseconds; the next row,
        // 00:00:01.250, gives 250.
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

        // NULL everywhere but an empty number text.
        QVERIFY(cursor->next());
        QVERIFY(!r.hasCallDay && !r.hasCallTime && !r.hasType && !r.hasDirection && !r.hasAbonNumber);
        QVERIFY(r.hasNumberTel && r.numberTel.isEmpty());
        QVERIFY(!r.hasTimeCall && !r.hasPrice && !r.hasPriceTarif && !r.hasMonth);
        // A record keeps less than a row does. Missing numbers become 0 and missing direction and
        // subscriber number become empty texts, while the type stays an empty optional. The last
        // text is the number that was stored as '', so it is present and empty.
        QCOMPARE(r.toRecord(),
                 CallRecord({QDate(), QTime(), std::nullopt, QString(), QString(), QString(), 0, 0, 0, 0}));

        QVERIFY(!cursor->next());
        // Asked again past the end, the cursor must go on saying false, not start over or fail.
        QVERIFY(!cursor->next());
    }

    void fileTextsOutsideTheStoredFormsComeEmpty()
    {
        // A table file holds any value in any column: other tools may have
        // written one the program never writes.
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        {
            // The raw connection is closed at the end of this block, before the store opens the
            // same file.
            Database raw(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite);
            // No column list is given, so the values go by position. In the first row the two
            // empty texts fall on the sixth column, NumberTel, and the ninth, the number column
            // PriceTarif.
            raw.exec(
                "INSERT INTO Calls VALUES (NULL, NULL, NULL, NULL, NULL, '', NULL, NULL, '', NULL);"
                "INSERT INTO Calls VALUES ('5.3.2004', '2:00 PM', 'x', 'd', 'a', 'n', 'long', 'dear', '', 'May');");
        }
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
        const std::unique_ptr<CallsCursor> cursor = table->cursor();
        // Bound before the first next(), which is fine as long as nothing is read from it until
        // the cursor stands on a row.
        const CallRow &r = cursor->row();

        // An empty text in a number column.
        QVERIFY(cursor->next());
        QVERIFY(!r.hasTimeCall && !r.hasPrice && !r.hasPriceTarif && !r.hasMonth);

        // Texts that are not the stored forms or not numbers.
        QVERIFY(cursor->next());
        QVERIFY(!r.hasCallDay && !r.hasCallTime && !r.hasType);
        QVERIFY(!r.hasTimeCall && !r.hasPrice && !r.hasPriceTarif && !r.hasMonth);
        // The text columns take any text as it is, so one bad row still gives its readable values
        // and does not stop the cursor.
        QCOMPARE(r.numberTel, QByteArrayView("n"));
        QVERIFY(!cursor->next());
    }

    void skippedColumnsComeEmpty_data() { test::StorageBases::addStorageRows(); }
    void skippedColumnsComeEmpty()
    {
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        insertValues(base, "('2004-03-05', '14:22:05', 2, 'Киев', '1234567', '0440123', 83, 1.5, 0.75, 3)");
        const std::unique_ptr<CallsStore> table = openCallsStore(base, CallsStore::Access::ReadOnly);
        {
            // A flag set to true leaves its column out. The three chosen here lie apart, with read
            // columns between and after them, so the checks on abonNumber, price and month would
            // show a value landing in its neighbour's field.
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
        }
        // A server connection reads one cursor at a time.
        const std::unique_ptr<CallsCursor> some = table->cursor({}, {.numberTel = true});
        QVERIFY(some->next());
        QCOMPARE(some->row().direction, QByteArrayView("Киев"));
        QVERIFY(!some->row().hasNumberTel);
        QCOMPARE(some->row().priceTarif, 0.75);
    }

    void rangesCoverEveryRowOnce_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<int>("parts");
        // Each number of parts is tried on both storages, eight data rows in all. 40 parts are
        // more than the 28 rows the test leaves in the table.
        for (const bool server : {false, true}) {
            const char *storage = server ? "server" : "table files";
            QTest::addRow("%s, one", storage) << server << 1;
            QTest::addRow("%s, three", storage) << server << 3;
            QTest::addRow("%s, seven", storage) << server << 7;
            QTest::addRow("%s, more than rows", storage) << server << 40;
        }
    }

    void rangesCoverEveryRowOnce()
    {
        QFETCH(int, parts);
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        {
            const std::unique_ptr<CallsStore> table = openCallsStore(base);
            // An empty table has no lowest or highest rowid, which is told by an empty optional
            // and not by a pair of zeros.
            QCOMPARE(table->rowIdBounds(), std::nullopt);
            QCOMPARE(rowIdsOf(*table), QList<qint64>());
            const std::unique_ptr<CallsWriter> writer = table->writer();
            // i runs from 0 to 29, so the dates stay within March and the rows get the rowids 1 to
            // 30 that the deletes below count on.
            for (int i = 0; i < 30; ++i)
                writer->write({QDate(2004, 3, 1 + i), QTime(12, 0), 1, {}, QString::number(i), {}, i, 0, 0, 3});
            writer->flush();
        }
        // Gaps in the rowids, and rows far out at both ends.
        deleteRowIds(base, "2, 3, 17, 30");
        insertWithRowIds(base, "(-5, 'low'), (1000000, 'high')");

        const std::unique_ptr<CallsStore> whole = openCallsStore(base, CallsStore::Access::ReadOnly);
        const QList<qint64> all = rowIdsOf(*whole);
        // 30 rows written, 4 deleted, 2 inserted: 28.
        QCOMPARE(all.size(), 28);
        QCOMPARE(all.first(), -5);
        QCOMPARE(all.last(), 1000000);
        const auto bounds = whole->rowIdBounds();
        QVERIFY(bounds);
        QCOMPARE(bounds->first, -5);
        QCOMPARE(bounds->second, 1000000);

        // Each range on a thread and a connection of its own.
        const QList<RowIdRange> ranges = splitRowIds(bounds->first, bounds->second, parts);
        // Fewer ranges than asked for are allowed, more are not. These checks stand before the
        // threads start on purpose: a failing check returns from the function, and destroying a
        // thread that has not been joined ends the program.
        QVERIFY(ranges.size() <= parts);
        // The first range has no lower bound and the last no upper one, so a row outside the
        // measured bounds would still belong to a range.
        QVERIFY(!ranges.first().from && !ranges.last().to);
        // Sized in full before any thread starts. Each thread writes its own element and the
        // vector does not grow meanwhile, so no lock is needed.
        std::vector<QList<qint64>> found(size_t(ranges.size()));
        std::vector<std::thread> threads;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            // i is captured by value because the loop goes on changing it while the threads run;
            // the rest is captured by reference and outlives them, as they are joined below.
            threads.emplace_back([&, i] {
                const std::unique_ptr<CallsStore> own = openCallsStore(base, CallsStore::Access::ReadOnly);
                found[size_t(i)] = rowIdsOf(*own, ranges.at(i));
            });
        }
        // Joining comes before the first read of found: it guarantees that the lists are complete
        // and visible here.
        for (std::thread &t : threads)
            t.join();
        QList<qint64> joined;
        for (const QList<qint64> &part : found)
            joined << part;
        // The lists are put together in the order of the ranges, not of the threads' finishing.
        // Equality with the single pass rules out a lost row, a row read twice and ranges out of
        // order in one comparison.
        QCOMPARE(joined, all);
    }

    void rangeBoundsAreHalfOpen_data() { test::StorageBases::addStorageRows(); }
    void rangeBoundsAreHalfOpen()
    {
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        insertWithRowIds(base, "(1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')");
        const std::unique_ptr<CallsStore> table = openCallsStore(base);
        // The lower bound is included and the upper one is not: {2, 4} gives 2 and 3. Neighbouring
        // ranges can thus share a bound without sharing a row, and {3, 3} below is empty.
        QCOMPARE(rowIdsOf(*table, {2, 4}), QList<qint64>({2, 3}));
        QCOMPARE(rowIdsOf(*table, {4, std::nullopt}), QList<qint64>({4, 5}));
        QCOMPARE(rowIdsOf(*table, {std::nullopt, 2}), QList<qint64>({1}));
        QCOMPARE(rowIdsOf(*table, {3, 3}), QList<qint64>());
    }

    void rowsWrittenAsReadKeepTheirEmptyValues_data() { test::StorageBases::addStorageRows(); }
    void rowsWrittenAsReadKeepTheirEmptyValues()
    {
        // How a base is copied between the storages: each row as the other
        // storage's cursor read it, between calls written as records.
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        CallRow full;
        full.callDay = QDate(2004, 2, 29).toJulianDay();
        full.hasCallDay = true;
        full.callSecond = 23 * 3600 + 59 * 60 + 59;
        full.callMsec = 999;
        full.hasCallTime = true;
        full.type = 7;
        full.hasType = true;
        // A tab and a backslash followed by N are the column separator and the NULL mark of
        // PostgreSQL's COPY text format. Here they are ordinary characters of a value and must
        // come back unchanged.
        full.direction = "tab\there and \\N";
        full.hasDirection = true;
        full.abonNumber = "380671234567";
        full.hasAbonNumber = true;
        // Present but empty, as the flag on the next line says. The zero in timeCall is a value in
        // the same way; the flag decides, not the content.
        full.numberTel = "";
        full.hasNumberTel = true;
        full.timeCall = 0;
        full.hasTimeCall = true;
        // -0.1 has no exact binary form, so any rounding on the way through the storage would show
        // in the 17 digits of rowText().
        full.price = -0.1;
        full.hasPrice = true;
        full.priceTarif = 1e-4;
        full.hasPriceTarif = true;
        full.month = 2;
        full.hasMonth = true;
        const CallRow empty; // every value missing
        const CallRecord record{QDate(2004, 3, 5),
                                QTime(1, 2, 3),
                                1,
                                QStringLiteral("Киев"),
                                QStringLiteral("1234567"),
                                std::nullopt,
                                60,
                                1.5,
                                0.75,
                                3};

        const std::unique_ptr<CallsStore> table = openCallsStore(base);
        {
            WriteTransaction transaction = table->beginWrite();
            const std::unique_ptr<CallsWriter> writer = table->writer();
            // Records wait in a table file's batch: the rows after them must
            // still be stored after them.
            writer->write(record);
            writer->writeRow(full);
            writer->write(record);
            writer->writeRow(empty);
            // The flush has to come before the commit: rows still waiting in the writer would
            // otherwise not be part of the transaction.
            writer->flush();
            transaction.commit();
        }
        // A second store reads the rows, so what it sees was committed and does not come from the
        // writing one.
        const std::unique_ptr<CallsStore> other = openCallsStore(base, CallsStore::Access::ReadOnly);
        QStringList recordText;
        {
            // The record as read, from a fresh table file of its own.
            QTemporaryDir dir;
            prepareDataFolder(dir.path());
            // On a server data row this sets a record read from a table file against the same
            // record read from the server, so both storages must give back the same values.
            const std::unique_ptr<CallsStore> alone = openCallsStore(dir.path());
            alone->append(record);
            recordText = rowTextsOf(*alone);
        }
        // Four rows in the order of writing: record, full, record, empty. The record appears twice
        // because it was written on both sides of the full row.
        QCOMPARE(rowTextsOf(*other),
                 recordText + QStringList{rowText(full)} + recordText + QStringList{rowText(empty)});
    }

    void duplicateTestAndDiscard_data() { test::StorageBases::addStorageRows(); }
    void duplicateTestAndDiscard()
    {
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        const std::unique_ptr<CallsStore> table = openCallsStore(base);
        QVERIFY(table->isEmpty());
        const CallRecord stored{
            QDate(2004, 3, 5), QTime(14, 22, 5, 250), 2, {}, QStringLiteral("1234567"), {}, 1, 0, 0, 3};
        const CallRecord undated{QDate(), QTime(), 2, {}, QStringLiteral("1234567"), {}, 1, 0, 0, 3};
        table->append(stored);
        table->append(undated);
        QCOMPARE(table->count(), 2);
        QVERIFY(table->contains(stored.callData, stored.callTime, stored.abonNumber));
        // A missing date and time must match a row that lacks them. In SQL a plain = with NULL is
        // not true, so the duplicate test has to treat the missing values specially.
        QVERIFY(table->contains(QDate(), QTime(), stored.abonNumber));
        QVERIFY(!table->contains(stored.callData, stored.callTime, QStringLiteral("7654321")));
        // Differs from the stored time by its 250 milliseconds alone, which is enough to make it
        // another call.
        QVERIFY(!table->contains(stored.callData, QTime(14, 22, 5), stored.abonNumber));
        QVERIFY(!table->contains(stored.callData.addDays(1), stored.callTime, stored.abonNumber));

        // A file that is not stored leaves nothing, though more rows than a
        // batch were written before it was given up.
        {
            WriteTransaction transaction = table->beginWrite();
            const std::unique_ptr<CallsWriter> writer = table->writer();
            CallRecord call = stored;
            for (int i = 0; i < 1000; ++i) {
                // One call for each second from 00:00:00 to 00:16:39, none of them at the stored
                // 14:22:05.250.
                call.callTime = QTime(0, 0).addSecs(i);
                writer->write(call);
            }
            // Drops what still waits in the writer. The block then ends without a commit, which
            // takes back the batches already sent to the table, so both halves are needed for the
            // count to stay at 2.
            writer->discard();
        }
        QCOMPARE(table->count(), 2);
        QVERIFY(!table->contains(stored.callData, QTime(0, 0), stored.abonNumber));
        table->clear();
        QVERIFY(table->isEmpty());
        QVERIFY(!table->rowIdBounds());
    }

    // A cleared table takes about the room of an empty one, and goes on
    // taking rows, numbered from the start again on either storage.
    void clearGivesTheSpaceBack_data() { test::StorageBases::addStorageRows(); }
    void clearGivesTheSpaceBack()
    {
        const BaseLocation base = m_bases->fresh();
        if (base.dataFolder.isEmpty() && !base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        // Measured on the fresh base before anything is written, as the yardstick for the cleared
        // size.
        const qint64 emptySize = storedSize(base);
        const std::unique_ptr<CallsStore> table = openCallsStore(base);
        {
            WriteTransaction transaction = table->beginWrite();
            const std::unique_ptr<CallsWriter> writer = table->writer();
            CallRecord call{QDate(2004, 3, 5),
                            QTime(),
                            2,
                            QStringLiteral("Москва, междугородная связь"),
                            QStringLiteral("1234567"),
                            QStringLiteral("84951234567"),
                            60,
                            1.5,
                            1.25,
                            3};
            for (int i = 0; i < 60000; ++i) {
                // With 60000 rows the remainder is i itself and the quotient below is 0: the calls
                // run from 00:00:00 to 16:39:59 on one day. The date would move on from row 86400.
                call.callTime = QTime(0, 0).addSecs(i % 86400);
                call.callData = QDate(2004, 3, 5).addDays(i / 86400);
                writer->write(call);
            }
            writer->flush();
            transaction.commit();
        }
        const qint64 fullSize = storedSize(base);
        // The table must first have grown by more than 4 MiB, about 70 bytes a row. Without this a
        // clear that gave nothing back could still pass the next check.
        QVERIFY2(fullSize > emptySize + 4 * 1024 * 1024, qPrintable(QString::number(fullSize)));

        table->clear();
        const qint64 clearedSize = storedSize(base);
        // Room for a page or two of the storage's own (Calls.db: 64 KiB pages).
        QVERIFY2(
            clearedSize <= emptySize + 2 * 65536,
            qPrintable(QStringLiteral("empty %1, full %2, cleared %3").arg(emptySize).arg(fullSize).arg(clearedSize)));
        QVERIFY(table->isEmpty());
        table->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, QStringLiteral("1234567"), {}, 1, 0, 0, 3});
        QCOMPARE(table->count(), 1);
        // Lowest and highest rowid are both 1, so the numbering did not go on from 60001.
        QCOMPARE(table->rowIdBounds(), std::make_optional(std::pair<qint64, qint64>(1, 1)));
    }

    // Inside a transaction of the caller's the file cannot be written anew:
    // the rows still go, with the transaction.
    void clearInsideATransactionRemovesTheRows()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        // The store is a temporary and is gone at the end of this statement, before the second
        // connection below takes the write lock.
        openCallsStore(dir.path())->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3});
        Database file(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite);
        // IMMEDIATE takes SQLite's write lock at once instead of at the first write.
        file.exec("BEGIN IMMEDIATE");
        // Built on the connection that is already open, so its work falls inside the transaction
        // begun above. openCallsStore() would open the file anew and stand outside it.
        FileCallsStore table(file);
        table.clear();
        QVERIFY(table.isEmpty());
        file.exec("COMMIT");
        // A new store confirms after the commit that the rows are gone from the file and not just
        // from this connection's sight.
        QVERIFY(openCallsStore(dir.path())->isEmpty());
    }

    // A role that may delete the calls but does not own the tables clears
    // them as before: TRUNCATE is the owner's.
    void serverClearByARoleThatMayOnlyDelete_data()
    {
        // The column has the name the two-storage tests use, but there is a single row: roles and
        // their rights have no counterpart in a table file.
        QTest::addColumn<bool>("server");
        QTest::newRow("server") << true;
    }
    void serverClearByARoleThatMayOnlyDelete()
    {
        const BaseLocation base = m_bases->fresh();
        if (!base.onServer())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_bases->server().reason()));
        pg::Connection owner(base.connInfo);
        // The role cannot log in; a connection takes it on with SET ROLE. SELECT is granted beside
        // DELETE because isEmpty() has to read the table.
        owner.exec("CREATE ROLE calls_clerk NOLOGIN;"
                   "GRANT USAGE ON SCHEMA telvoro TO calls_clerk;"
                   "GRANT SELECT, DELETE ON telvoro.\"Calls\" TO calls_clerk");
        openCallsStore(base)->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3});
        // A connection of its own, so that the owner's keeps its rights for the clean-up at the
        // end.
        pg::Connection clerk(base.connInfo);
        clerk.exec("SET ROLE calls_clerk");
        pg::ServerCallsStore table(clerk);
        table.clear();
        QVERIFY(table.isEmpty());
        clerk.exec("RESET ROLE");
        // Roles belong to the whole cluster, not to one database, so this one would outlast the
        // base and make a later CREATE ROLE fail. PostgreSQL refuses to drop a role that still
        // holds rights, hence the two REVOKEs first.
        owner.exec("REVOKE ALL ON SCHEMA telvoro FROM calls_clerk;"
                   "REVOKE ALL ON telvoro.\"Calls\" FROM calls_clerk;"
                   "DROP ROLE calls_clerk");
        QVERIFY(openCallsStore(base)->isEmpty());
    }

    void readOnlyTableRefusesWrites()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path(), CallsStore::Access::ReadOnly);
        // The refusal must come as a DbError from append() itself; the check after it makes sure
        // that nothing was stored before the error.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 table->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3}));
        QVERIFY(table->isEmpty());
    }

private:
    // The statements as another program would run them, on the base's own
    // storage: the same values go into either.
    static void runSql(const BaseLocation &base, const QByteArray &fileSql, const QByteArray &serverSql)
    {
        if (base.onServer()) {
            // The connection lives for this one call, so the statement is finished and committed
            // before a test opens its store.
            pg::Connection server(base.connInfo);
            server.exec(serverSql.constData());
            return;
        }
        Database file(tablePath(base.dataFolder, Table::Calls), Database::Mode::ReadWrite);
        file.exec(fileSql.constData());
    }

    // Rows of all ten columns, as "(...), (...)".
    static void insertValues(const BaseLocation &base, const char *rows)
    {
        // Both statements take the same values. They differ in the table's name and in the column
        // names, which callsColumnNames() gives for the file with false and for the server with
        // true.
        runSql(base, "INSERT INTO Calls (" + callsColumnNames(false) + ") VALUES " + rows,
               "INSERT INTO telvoro.\"Calls\" (" + callsColumnNames(true) + ") VALUES " + rows);
    }

    // Rows of a rowid and a subscriber number, as "(rowid, 'number'), ...".
    static void insertWithRowIds(const BaseLocation &base, const char *rows)
    {
        // A table file takes a chosen rowid as it is. On the server Id is numbered by the
        // database, and OVERRIDING SYSTEM VALUE is what lets a given number into such a column.
        // The columns not named stay empty.
        runSql(base, QByteArray("INSERT INTO Calls (rowid, AbonNumber) VALUES ") + rows,
               QByteArray("INSERT INTO telvoro.\"Calls\" (\"Id\", \"AbonNumber\") OVERRIDING SYSTEM VALUE VALUES ") +
                   rows);
    }

    static void deleteRowIds(const BaseLocation &base, const char *rowIds)
    {
        runSql(base, QByteArray("DELETE FROM Calls WHERE rowid IN (") + rowIds + ')',
               QByteArray("DELETE FROM telvoro.\"Calls\" WHERE \"Id\" IN (") + rowIds + ')');
    }

    // What the call table takes in its storage: the file, or the table with
    // its index on the server.
    static qint64 storedSize(const BaseLocation &base)
    {
        // A new QFileInfo for each call asks the file system again; one kept between calls could
        // answer with a remembered size.
        if (!base.onServer())
            return QFileInfo(tablePath(base.dataFolder, Table::Calls)).size();
        pg::Connection server(base.connInfo);
        return server.query("SELECT pg_total_relation_size('telvoro.\"Calls\"')").integer(0, 0);
    }

    // Made once in initTestCase() and shared by the tests, since starting a cluster for each would
    // be slow. What keeps them apart is that they take a fresh() base.
    std::unique_ptr<test::StorageBases> m_bases;
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCallsTable)
#include "test_callstable.moc"
