// The compact copy of the call table beside Calls.db: a read-only store's
// cursors give through it exactly the rows the table gives, odd values and
// gaps in the rowids included; a change another program makes to the table
// file is never read past; a damaged or cut copy is passed over and made
// again; and a report gives the same hand-overs with the copy as without.
// An import that only appends calls extends the copy, never past a change it
// did not make, and a copy that cannot be written is not tried again and
// again.

#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/sqlite/callcolumns.h"
#include "db/sqlite/filecalls.h"
#include "db/tables.h"
#include "import/importrun.h"
#include "importsupport.h"
#include "reportsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace telvoro;
using namespace telvoro::db;

namespace {

// Everything a cursor gives of a row, the bits of unreadable and inexact
// fields included.
QString rowText(const db::CallRow &r)
{
    // Text goes in quotes and an absent field becomes a bare dash, so an empty string ("") and a
    // missing value (-) never compare as equal.
    const auto text = [](bool has, QByteArrayView v) {
        return has ? u'"' + QString::fromUtf8(v) + u'"' : QStringLiteral("-");
    };
    // The value is looked at only when its flag is set; what a cursor leaves in an absent field
    // cannot make two rows differ.
    const auto number = [](bool has, auto v) { return has ? QString::number(v) : QStringLiteral("-"); };
    // The order of the parts matters: commitOfAnotherConnectionIsNeverMissed picks the price out
    // as part 8, counted from zero. Time is joined into milliseconds, so 111 s and 250 ms read
    // 111250. Seventeen significant digits tell any two different finite doubles apart, so a price
    // the copy rounded would show up as a difference.
    return QStringList{QString::number(r.rowId),
                       number(r.hasCallDay, r.callDay),
                       number(r.hasCallTime, r.callSecond * 1000 + r.callMsec),
                       number(r.hasType, r.type),
                       text(r.hasDirection, r.direction),
                       text(r.hasAbonNumber, r.abonNumber),
                       text(r.hasNumberTel, r.numberTel),
                       number(r.hasTimeCall, r.timeCall),
                       r.hasPrice ? QString::number(r.price, 'g', 17) : QStringLiteral("-"),
                       r.hasPriceTarif ? QString::number(r.priceTarif, 'g', 17) : QStringLiteral("-"),
                       number(r.hasMonth, r.month),
                       QString::number(r.unreadable),
                       QString::number(r.inexact)}
        .join(u'|');
}

// Each row is turned into a string of its own before the cursor moves on, so nothing here keeps
// the byte views of a CallRow past the next call of next().
QStringList rowsOf(CallsCursor &cursor)
{
    QStringList rows;
    while (cursor.next())
        rows << rowText(cursor.row());
    return rows;
}

// The rows as the table itself gives them, past any copy.
QStringList tableRows(const QString &data, const RowIdRange &range = {}, const SkippedCallColumns &skipped = {})
{
    // The cursor is built straight on the database, without a store, which makes this the
    // yardstick that storeRows is measured against.
    Database db(tablePath(data, Table::Calls), Database::Mode::ReadOnly);
    FileCallsCursor cursor(db, range, skipped);
    return rowsOf(cursor);
}

// The rows through a read-only store, which reads the copy when it matches.
QStringList storeRows(const QString &data, const RowIdRange &range = {}, const SkippedCallColumns &skipped = {})
{
    // The cursor is declared after the store and so is destroyed before it. The result is the same
    // whether the copy or the table was read, so tests that mean the copy check copyMatches first.
    const std::unique_ptr<CallsStore> store = openCallsStore(data, CallsStore::Access::ReadOnly);
    const std::unique_ptr<CallsCursor> cursor = store->cursor(range, skipped);
    return rowsOf(*cursor);
}

// Goes through a read-only store, as a scan does, and makes the copy where none matches. The store
// is a temporary and is gone when this returns, so later checks open the files afresh.
void prepare(const QString &data)
{
    openCallsStore(data, CallsStore::Access::ReadOnly)->prepareScans(3);
}

QString callsPath(const QString &data)
{
    return tablePath(data, Table::Calls);
}

// Whether a copy is there that names the table file as it is.
bool copyMatches(const QString &data)
{
    // A fresh connection is used each time, so the answer depends on the files as they are now and
    // not on what an earlier connection had seen.
    Database db(callsPath(data), Database::Mode::ReadOnly);
    return CallColumns::open(db, callsPath(data)) != nullptr;
}

// Changes the table through a bare connection, not through a store's write transaction, so nothing
// extends the copy along with the change.
void execSql(const QString &data, const char *sql)
{
    Database db(callsPath(data), Database::Mode::ReadWrite);
    db.exec(sql);
}

// Regular calls of a few subscribers, then rows the columns cannot hold as
// read, and rowids far apart so that the copy has several blocks, some empty.
void fillOddTable(const QString &data)
{
    // Leaves 3048 rows: 3000 regular ones, 8 odd ones and 40 in the last group. Several tests
    // count on that number, on the rowids and on the prices worked out below, so a change here has
    // to be carried over to them.
    prepareDataFolder(data);
    Database db(callsPath(data), Database::Mode::ReadWrite);
    db.exec("BEGIN");
    {
        // The statement lives in a scope of its own and is finished before the plain SQL and the
        // COMMIT that follow.
        Statement s(db, "INSERT INTO Calls (rowid, CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                        " TimeCall, Price, PriceTarif, Month) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < 3000; ++i) {
            // The first 2000 calls get rowids 1 to 2000; the others start at 150000 + 2000 =
            // 152000 and end at 152999. The wide gap between them gives the empty blocks, and the
            // odd rows 2500 to 2506 lie inside it.
            const qint64 rowId = i < 2000 ? i + 1 : 150000 + i;
            s.bind(1, rowId);
            // The dates run over 40 days, from 2003-10-01 to 2003-11-09, and then start again.
            s.bind(2, QDate(2003, 10, 1).addDays(i % 40).toString(Qt::ISODate));
            // Every third call carries milliseconds, the others whole seconds. QTime wraps at
            // midnight: i = 2336 gives 86432 seconds, which is stored as 00:00:32.
            s.bind(3, QTime(0, 0)
                          .addSecs(i * 37)
                          .addMSecs(i % 3 == 0 ? 250 : 0)
                          .toString(i % 3 == 0 ? u"HH:mm:ss.zzz" : u"HH:mm:ss"));
            s.bind(4, qint64(1 + i % 9));
            // The direction is NULL for every seventh call; of the others, odd ones carry Cyrillic
            // text, which takes more than one byte a letter in UTF-8.
            if (i % 7 == 0)
                s.bindNull(5);
            else
                s.bind(5, i % 2 ? QStringLiteral("Киев") : QString());
            // Fifty calls to a subscriber: 5000000 for i = 0 to 49, up to 5000059 for the last.
            // The report test adds users for just these 60 numbers.
            s.bind(6, QString::number(5000000 + i / 50));
            // Every fifth number is NULL. Of the rest, multiples of 11 share 0670, so the column
            // has repeated values beside the distinct ones.
            if (i % 5 == 0)
                s.bindNull(7);
            else
                s.bind(7, QStringLiteral("067%1").arg(i % 11 ? i : 0));
            s.bind(8, qint64(i % 600));
            // Kopecks mostly, some below zero, a negative zero, and a run of
            // prices no number of decimals gives back exactly.
            const double price = i >= 2100 && i < 2200 ? double(i) / 3.0
                                 : i == 500            ? -0.0
                                 : i % 97 == 0         ? -1.25
                                                       : double(i % 500) / 100.0;
            // The cases are tried in order, so i = 2134 gives a third of itself although it is a
            // multiple of 97. For i = 2101 the price is 700.33 and on without end; for i = 9,
            // which is rowid 10, it is 0.09.
            s.bind(9, price);
            // Taken from the ordinary price even where the price itself is a special case; the
            // product with 0.8 often is not a whole number of kopecks.
            s.bind(10, double(i % 500) / 100.0 * 0.8);
            s.bind(11, qint64(10 + i % 2));
            s.run();
        }
    }
    // Empty and unreadable fields, fractions in integer columns, values
    // wider than the columns keep, a negative rowid.
    db.exec("INSERT INTO Calls (rowid, CallData, CallTime, Type, Direction, AbonNumber, NumberTel, TimeCall, Price,"
            " PriceTarif, Month) VALUES"
            " (-7, '2003-10-02', '10:00:00', 2, 'd', '5000001', '1', 60, 1.5, 1.2, 10),"
            "(2500, NULL, '10:00:00', 2, 'd', '5000001', '1', 60, 1.5, 1.2, 10),"
            "(2501, '2.10.2003', '10:00:00', 2, 'd', '5000001', '1', 60, 1.5, 1.2, 10),"
            "(2502, '2003-10-02', '25:00:00', 2.7, 'd', '5000001', '1', 60, 1.5, 1.2, 10),"
            "(2503, '2003-10-02', '10:00:00', 300, 'd', NULL, '1', 60, 1.5, 1.2, 10),"
            "(2504, '2003-10-02', '10:00:00', 2, 'd', '5000001', '1', 'long', 'dear', '', 'May'),"
            "(2505, '2003-10-02', '10:00:00', 2, 'd', '5000001', '1', 5000000000, 1e300, NULL, 10.5),"
            "(2506, '2003-10-02', '10:00:00', NULL, NULL, '', '', NULL, NULL, NULL, NULL)");
    // A block all but wholly of odd rows.
    for (int i = 0; i < 40; ++i) {
        // Rowids 400000 to 400039, of which just four (400000, 400010, 400020 and 400030) have a
        // call date. 400039 is the highest rowid of the table, so calls appended later follow it.
        const QByteArray sql = "INSERT INTO Calls (rowid, AbonNumber, CallData) VALUES (" +
                               QByteArray::number(400000 + i) + ", '5000009', " +
                               (i % 10 ? QByteArray("NULL") : QByteArray("'2003-10-05'")) + ')';
        db.exec(sql.constData());
    }
    db.exec("COMMIT");
}

// Writes count calls of a few subscribers; every fiftieth has no call date,
// a row the copy leaves to the table (too many make a block all of them).
void appendCalls(CallsWriter &writer, int count, int seed)
{
    // The seed shifts subscribers, days and times, so that runs of calls differ: with seed 300 the
    // first subscriber is 6000003, with seed 0 it is 6000000.
    for (int i = 0; i < count; ++i) {
        // The row keeps just views of these two arrays, so they have to live until writeRow has
        // returned.
        const QByteArray abon = QByteArray::number(6000000 + (seed + i) / 97);
        const QByteArray number = QByteArray::number(380670000000 + i);
        CallRow row;
        // Calls 3, 53, 103 and so on lack the date. The day is still filled in on the next line,
        // and the flag alone decides whether it counts.
        row.hasCallDay = i % 50 != 3;
        // Days are Julian day numbers here, not text; the 60 days run from 2004-01-01 to
        // 2004-02-29, past the dates of fillOddTable.
        row.callDay = QDate(2004, 1, 1).toJulianDay() + (seed + i) % 60;
        row.hasCallTime = true;
        row.callSecond = (seed * 13 + i * 7) % 86400;
        row.hasType = true;
        row.type = 1 + i % 9;
        row.hasDirection = i % 5 != 0;
        row.direction = i % 2 ? QByteArrayView("Львов") : QByteArrayView("Киев");
        row.hasAbonNumber = true;
        row.abonNumber = abon;
        row.hasNumberTel = i % 11 != 0;
        row.numberTel = number;
        row.hasTimeCall = row.hasPrice = row.hasPriceTarif = row.hasMonth = true;
        row.timeCall = i % 900;
        row.price = double(i % 321) / 100.0;
        row.priceTarif = row.price * 0.5;
        row.month = 1 + i % 2;
        writer.writeRow(row);
    }
    // Flushed here so that a caller may commit right after, even while the writer still exists.
    writer.flush();
}

// Appends count calls in one transaction of a read-write store, as the
// import stores a file.
void appendInTransaction(const QString &data, int count, int seed)
{
    // Goes through the store's own transaction, whose commit is what extends a matching copy;
    // execSql, by contrast, goes round it.
    const std::unique_ptr<CallsStore> store = openCallsStore(data);
    WriteTransaction transaction = store->beginWrite();
    {
        // The writer is gone before the commit, so no row can still be waiting in it.
        const std::unique_ptr<CallsWriter> writer = store->writer();
        appendCalls(*writer, count, seed);
    }
    transaction.commit();
}

QString sqlite3Shell()
{
    // Empty when the shell is not installed; the tests that need it then skip themselves.
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

} // namespace

// QTest hands columns over as metatypes, so both types are declared here, at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(telvoro::db::RowIdRange)
Q_DECLARE_METATYPE(telvoro::db::SkippedCallColumns)

class TestCallColumns : public QObject
{
    Q_OBJECT

private slots:
    void cursorsGiveTheTableRows_data()
    {
        QTest::addColumn<RowIdRange>("range");
        QTest::addColumn<SkippedCallColumns>("skipped");
        const SkippedCallColumns none;
        // Skipped columns are a promise not to look at them. The expected rows are read with the
        // same skips, so both cursors have to treat a skipped field alike.
        const SkippedCallColumns summary{
            .rowId = true, .type = true, .direction = true, .numberTel = true, .priceTarif = true};
        QTest::newRow("whole table") << RowIdRange{} << none;
        QTest::newRow("whole table, summary columns") << RowIdRange{} << summary;
        QTest::newRow("numbers only skipped") << RowIdRange{} << SkippedCallColumns{.numberTel = true};
        QTest::newRow("inside one block") << RowIdRange{100, 1200} << none;
        // Takes in rows 2500 to 2506, whose fields are empty, unreadable or too wide for the
        // columns.
        QTest::newRow("over the odd rows") << RowIdRange{2499, 2510} << none;
        // Starts among the regular calls and runs over the gap up to where the far group begins at
        // 152000.
        QTest::newRow("across empty blocks") << RowIdRange{1500, 152000} << summary;
        QTest::newRow("to the end") << RowIdRange{152500, std::nullopt} << none;
        QTest::newRow("up to the first") << RowIdRange{std::nullopt, 1} << none;
        QTest::newRow("mostly odd block") << RowIdRange{399990, 400100} << none;
        // Both ends are the same rowid: the case of a range without width.
        QTest::newRow("nothing") << RowIdRange{600, 600} << none;
        QTest::newRow("beyond the last") << RowIdRange{900000, std::nullopt} << none;
    }

    void cursorsGiveTheTableRows()
    {
        QFETCH(RowIdRange, range);
        QFETCH(SkippedCallColumns, skipped);
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        // Without this check the test would prove nothing if the copy were not made: the store
        // would fall back to the table and the rows would agree anyway.
        QVERIFY(copyMatches(dir.path()));
        const QStringList expected = tableRows(dir.path(), range, skipped);
        QCOMPARE(storeRows(dir.path(), range, skipped), expected);
        // The count guards against both sides being wrong alike. It holds for the cases without
        // bounds, whatever columns they skip.
        if (!range.from && !range.to)
            QCOMPARE(expected.size(), 3000 + 8 + 40);
    }

    void changesOfAnotherProgramAreNeverMissed_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("insert") << QByteArray("INSERT INTO Calls (AbonNumber, CallData, CallTime, Type, TimeCall,"
                                              " Price, PriceTarif, Month) VALUES ('5000001', '2003-10-09',"
                                              " '09:00:00', 1, 10, 0.5, 0.4, 10)");
        QTest::newRow("one price") << QByteArray("UPDATE Calls SET Price = 4.25 WHERE rowid = 1234");
        // Row 10 goes from 0.09 to 0.08, so neither the number of rows nor the length of the row
        // tells of the change.
        QTest::newRow("one price to the same size") << QByteArray("UPDATE Calls SET Price = 0.08 WHERE rowid = 10");
        QTest::newRow("delete") << QByteArray("DELETE FROM Calls WHERE rowid = 77");
        QTest::newRow("delete one far out") << QByteArray("DELETE FROM Calls WHERE rowid = 152999");
        // The rows stay, their pages move.
        QTest::newRow("vacuum") << QByteArray("VACUUM");
    }

    void changesOfAnotherProgramAreNeverMissed()
    {
        QFETCH(QByteArray, sql);
        const QString shell = sqlite3Shell();
        // The change has to come from another process with its own SQLite connection, so there is
        // nothing to test without the shell.
        if (shell.isEmpty())
            QSKIP("no sqlite3 shell");
        QTemporaryDir dir;
        fillOddTable(dir.path());
        // The rows are deleted before the copy is made, so that VACUUM finds room to close up and
        // really moves pages, while the copy starts out matching.
        if (sql == "VACUUM") {
            execSql(dir.path(), "DELETE FROM Calls WHERE rowid BETWEEN 20 AND 30");
        }
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        const QStringList before = storeRows(dir.path());

        QProcess process;
        process.start(shell, {callsPath(dir.path()), QString::fromUtf8(sql)});
        // The shell has to be finished and to have succeeded before the checks, or they would look
        // at a table not yet changed.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);

        // The old copy is still on disk but no longer names this state of the table, and the store
        // has to read the table itself from here on.
        QVERIFY(!copyMatches(dir.path()));
        const QStringList after = tableRows(dir.path());
        // Makes sure the SQL hit a row that exists; an UPDATE without a match would leave nothing
        // to miss. VACUUM is left out because its rows stay the same.
        if (sql != "VACUUM")
            QVERIFY(after != before);
        QCOMPARE(storeRows(dir.path()), after);
        // The next scan makes the copy anew, and reads the change through it.
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        QCOMPARE(storeRows(dir.path()), after);
    }

    void damagedCopyIsPassedOverAndMadeAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut in half") << QStringLiteral("cut");
        QTest::newRow("emptied") << QStringLiteral("empty");
        QTest::newRow("header byte") << QStringLiteral("header");
        QTest::newRow("column byte") << QStringLiteral("column");
        QTest::newRow("directory byte") << QStringLiteral("directory");
        QTest::newRow("another file") << QStringLiteral("other");
    }

    void damagedCopyIsPassedOverAndMadeAgain()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        const QString path = callColumnsPath(callsPath(dir.path()));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadWrite));
        const qint64 size = copy.size();
        // Keeps the three places that are flipped apart: byte 50, a third of the size, which is
        // then past byte 1364, and 40 bytes before the end.
        QVERIFY(size > 4096);
        // Turns over a single bit and keeps the file's length, so the damage cannot be told from
        // the size. Reading the byte moves the position, hence the second seek before writing it
        // back.
        const auto flip = [&](qint64 at) {
            QVERIFY(copy.seek(at));
            char c = 0;
            QVERIFY(copy.getChar(&c));
            QVERIFY(copy.seek(at));
            QVERIFY(copy.putChar(char(c ^ 0x10)));
        };
        if (damage == u"cut")
            QVERIFY(copy.resize(size / 2));
        else if (damage == u"empty")
            QVERIFY(copy.resize(0));
        else if (damage == u"header")
            flip(50);
        else if (damage == u"column")
            flip(size / 3);
        else if (damage == u"directory")
            flip(size - 40);
        else {
            // The file gets its old length back but holds nothing except the letter x, so the size
            // alone would still fit.
            QVERIFY(copy.resize(0));
            copy.write(QByteArray(int(size), 'x'));
        }
        // Closed before the store opens the path, so that the damage is in the file and not in a
        // buffer of this object.
        copy.close();

        const QStringList expected = tableRows(dir.path());
        QCOMPARE(storeRows(dir.path()), expected);
        // Read once more with columns skipped, since a cursor that skips the damaged part may go
        // another way through the copy; its rows must be right as well.
        QCOMPARE(storeRows(dir.path(), {}, {.direction = true, .numberTel = true}),
                 tableRows(dir.path(), {}, {.direction = true, .numberTel = true}));
        // The damaged file is still in its place here, so this also shows that a new copy can take
        // the place of a bad one.
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        QCOMPARE(storeRows(dir.path()), expected);
    }

    void copyIsNotMadeOfAnEmptyOrWalTable()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        // The table exists but has no calls yet, and a scan of it leaves no file behind.
        prepare(dir.path());
        QVERIFY(!QFile::exists(callColumnsPath(callsPath(dir.path()))));

        fillOddTable(dir.path());
        // The journal mode is kept in the database file, so the connections opened afterwards find
        // the table in WAL mode too.
        execSql(dir.path(), "PRAGMA journal_mode = WAL");
        prepare(dir.path());
        QVERIFY(!QFile::exists(callColumnsPath(callsPath(dir.path()))));
        QCOMPARE(storeRows(dir.path()), tableRows(dir.path()));
    }

    void stopWhileTheCopyIsMadeLeavesNone()
    {
        // Enough calls that making the copy takes many of the hook's turns.
        test::ReportFixture f;
        f.addUser(1234567, 10.0);
        // The remainder keeps the times between second 1 and second 86000, inside one day of 86400
        // seconds.
        for (int i = 0; i < 300000; ++i)
            f.add({.time = QTime(0, 0).addSecs(1 + i % 86000).toString(u"HH:mm:ss"), .timeCall = i % 500});
        ReportRequest request = f.request({test::tickedLine(QStringLiteral("1234567"))});
        request.threads = 2;
        test::RecordingSink sink;
        ReportControl control;
        int turns = 0;
        bool offThread = false;
        const std::thread::id caller = std::this_thread::get_id();
        control.keepAliveMs = 1;
        // Counts the turns and asks for the stop exactly once, at the second. It also notes the
        // thread it runs on, since the hook belongs on the thread that called runReport even while
        // others do the work.
        control.keepAlive = [&] {
            offThread = offThread || std::this_thread::get_id() != caller;
            if (++turns == 2)
                control.requestStop();
        };
        const ReportOutcome outcome = runReport(request, sink, control);
        // With fewer than two turns no stop was asked for, and the checks below would say nothing
        // about stopping.
        QVERIFY(turns >= 2);
        QVERIFY(!offThread);
        QCOMPARE(outcome.end, ReportEnd::Stopped);
        const QString copyPath = callColumnsPath(callsPath(f.dataFolder()));
        QVERIFY(!QFile::exists(copyPath));
        // The pattern also finds files whose names merely begin with the copy's, so a half-made
        // one under a longer name would be noticed.
        QVERIFY(QDir(f.dataFolder()).entryList({QFileInfo(copyPath).fileName() + u'*'}, QDir::Files).isEmpty());
    }

    void appendedCallsExtendTheCopy_data()
    {
        // Five calls fit into a block that is there already, 70000 need several new ones, and 40
        // times 300 make 12000 calls in small steps.
        QTest::addColumn<int>("transactions");
        QTest::addColumn<int>("calls");
        QTest::newRow("a few calls") << 1 << 5;
        QTest::newRow("calls over several blocks") << 1 << 70000;
        QTest::newRow("many small imports") << 40 << 300;
    }

    void appendedCallsExtendTheCopy()
    {
        QFETCH(int, transactions);
        QFETCH(int, calls);
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        // Kept to compare with the count after the appends; the connection used for it is closed
        // again before the writing starts.
        std::size_t blocksBefore = 0;
        {
            Database db(callsPath(dir.path()), Database::Mode::ReadOnly);
            blocksBefore = CallColumns::open(db, callsPath(dir.path()))->blocks().size();
        }
        for (int t = 0; t < transactions; ++t) {
            // The seed goes on where the last transaction stopped, so 40 transactions of 300 calls
            // continue the run of subscribers instead of starting it again.
            appendInTransaction(dir.path(), calls, t * calls);
            // Extended by the commit: no scan made it anew.
            QVERIFY2(copyMatches(dir.path()), qPrintable(QString::number(t)));
        }
        const QStringList expected = tableRows(dir.path());
        QCOMPARE(expected.size(), 3048 + transactions * calls);
        // Agreement alone could come from the table; it counts for the copy because copyMatches
        // held after the last transaction.
        QCOMPARE(storeRows(dir.path()), expected);
        const SkippedCallColumns summary{.direction = true, .numberTel = true, .priceTarif = true};
        QCOMPARE(storeRows(dir.path(), {}, summary), tableRows(dir.path(), {}, summary));
        // Begins within the mostly odd rows, which end at 400039, and goes on into the appended
        // calls, so it reads across the joint between old and new.
        QCOMPARE(storeRows(dir.path(), RowIdRange{400030, 400500}), tableRows(dir.path(), RowIdRange{400030, 400500}));
        // Small appends are gathered into few blocks, the new rows in columns.
        Database db(callsPath(dir.path()), Database::Mode::ReadOnly);
        const std::vector<CallColumns::Block> blocks = CallColumns::open(db, callsPath(dir.path()))->blocks();
        // Forty transactions may add eight blocks at most. A copy that got a new block for each
        // import would fail here.
        QVERIFY(blocks.size() <= blocksBefore + 8);
        // (A few calls join the block of odd rows before them.)
        QVERIFY(calls < 300 || !blocks.back().fromTable);
    }

    void importOfLogsExtendsTheCopy()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("Data"));
        const QString logs = dir.filePath(QStringLiteral("logs"));
        prepareDataFolder(data);
        // Writes a log of one subscriber with calls 61 seconds apart. Even 500 of them, from 8:00
        // on, end before 16:30 of the same day.
        const auto log = [&](const QString &name, const QString &subscriber, int calls) {
            QStringList lines{test::kyivstarSubscriber(subscriber)};
            for (int i = 0; i < calls; ++i)
                lines << test::kyivstarCall(
                    QDateTime(QDate(2004, 2, 1), QTime(8, 0)).addSecs(i * 61).toString(u"dd.MM.yyyy HH:mm:ss"),
                    QStringLiteral("067%1").arg(1000000 + i));
            test::writeLog(QDir(logs).filePath(name), lines);
        };
        log(QStringLiteral("a.txt"), QStringLiteral("0501111111"), 300);
        import::ImportRun(test::kyivstarSettings(logs), data).run(*std::make_unique<import::ImportListener>());
        // The first import had no copy to extend, so the copy is made here; the second import then
        // has one to add to.
        prepare(data);
        QVERIFY(copyMatches(data));
        log(QStringLiteral("b.txt"), QStringLiteral("0502222222"), 500);
        const import::ImportResult result =
            import::ImportRun(test::kyivstarSettings(logs), data).run(*std::make_unique<import::ImportListener>());
        // The first log is still in the folder, and 500 shows that its 300 calls were not stored a
        // second time.
        QCOMPARE(result.summary.callsStored, 500);
        // Checked before any further prepare, so a match can come from nothing but the import
        // itself.
        QVERIFY(copyMatches(data));
        QCOMPARE(storeRows(data).size(), 800);
        QCOMPARE(storeRows(data), tableRows(data));
    }

    void importWithoutCopyMakesNone()
    {
        QTemporaryDir dir;
        fillOddTable(dir.path());
        // Appending extends a copy but does not start one; the first copy is left to a scan.
        appendInTransaction(dir.path(), 100, 0);
        QVERIFY(!QFile::exists(callColumnsPath(callsPath(dir.path()))));
    }

    void transactionThatChangesMoreIsNotExtended_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("an old price") << QByteArray("UPDATE Calls SET Price = 7.5 WHERE rowid = 12");
        QTest::newRow("an old call deleted") << QByteArray("DELETE FROM Calls WHERE rowid = 40");
        // The next rowid is the deleted one's again.
        QTest::newRow("the last call deleted")
            << QByteArray("DELETE FROM Calls WHERE rowid = (SELECT max(rowid) FROM Calls)");
        // Rowid 3000 lies between 2506 and 152000, so the new row belongs in the middle of the
        // copy and not after its end.
        QTest::newRow("a call put in a gap") << QByteArray("INSERT INTO Calls (rowid, AbonNumber) VALUES (3000, '1')");
        // No SQL stands for store->clear(), which the test calls instead.
        QTest::newRow("cleared") << QByteArray();
    }

    void transactionThatChangesMoreIsNotExtended()
    {
        QFETCH(QByteArray, sql);
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        {
            const std::unique_ptr<CallsStore> store = openCallsStore(dir.path());
            // The change and the appended calls share one transaction. The appended rows by
            // themselves could extend the copy; the change before them must prevent it.
            WriteTransaction transaction = store->beginWrite();
            if (sql.isEmpty())
                store->clear();
            else
                static_cast<FileCallsStore &>(*store).database().exec(sql.constData());
            const std::unique_ptr<CallsWriter> writer = store->writer();
            appendCalls(*writer, 50, 1);
            transaction.commit();
        }
        // A copy extended by just the new rows would still hold the old price or the deleted call,
        // so no copy may claim to match.
        QVERIFY(!copyMatches(dir.path()));
        const QStringList expected = tableRows(dir.path());
        QCOMPARE(storeRows(dir.path()), expected);
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        QCOMPARE(storeRows(dir.path()), expected);
    }

    void commitOfAnotherConnectionIsNeverMissed_data()
    {
        QTest::addColumn<bool>("whileWriting"); // else between the commit and the extension
        QTest::addColumn<bool>("shell");        // else a second connection of this process
        QTest::newRow("after the commit, the sqlite3 shell") << false << true;
        QTest::newRow("after the commit, another connection") << false << false;
        QTest::newRow("while the blocks are written, the sqlite3 shell") << true << true;
        QTest::newRow("while the blocks are written, another connection") << true << false;
    }

    void commitOfAnotherConnectionIsNeverMissed()
    {
        QFETCH(bool, whileWriting);
        QFETCH(bool, shell);
        if (shell && sqlite3Shell().isEmpty())
            QSKIP("no sqlite3 shell");
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        const QString path = callsPath(dir.path());
        // A price of a call the copy holds: nothing but its value changes.
        const auto otherCommit = [&] {
            // Row 1500 was written with i = 1499, so its price goes from 4.99 to 9.75. It lies far
            // before the appended calls, where an extension has no cause to look again.
            const char *sql = "UPDATE Calls SET Price = 9.75 WHERE rowid = 1500";
            if (shell) {
                QProcess process;
                process.start(sqlite3Shell(), {path, QString::fromLatin1(sql)});
                return process.waitForFinished(30000) && process.exitCode() == 0;
            }
            Database other(path, Database::Mode::ReadWrite);
            other.exec(sql);
            return true;
        };
        bool committed = false;
        {
            Database db(path, Database::Mode::ReadWrite);
            FileCallsStore store(db);
            // These steps stand in for the store's own transaction so that the test can get
            // between COMMIT and extend. IMMEDIATE takes the write lock at once, so no other
            // connection can change the table between begin() and the commit.
            db.exec("BEGIN IMMEDIATE");
            const std::unique_ptr<CallColumns::Appending> appending = CallColumns::Appending::begin(db, path);
            // Null would mean that there is no copy to extend, and the rest of the test would have
            // no object to work on.
            QVERIFY(appending);
            {
                const std::unique_ptr<CallsWriter> writer = store.writer();
                // Enough calls for several blocks, so that the BlockWritten step comes up and the
                // other commit can fall in the midst of the writing.
                appendCalls(*writer, 70000, 0);
            }
            // Has to come before COMMIT, while the transaction still holds the write lock; after
            // it another connection may commit at any moment.
            appending->beforeCommit();
            db.exec("COMMIT");
            if (!whileWriting)
                committed = otherCommit();
            // extend has to say no in both cases. The step function may be called for many blocks,
            // and committed keeps the other connection's change to a single one.
            QVERIFY(!appending->extend(2, [&](CallColumns::Appending::Step step) {
                if (whileWriting && step == CallColumns::Appending::Step::BlockWritten && !committed)
                    committed = otherCommit();
            }));
        }
        // Shows that the other commit really went through; extend might also have failed for a
        // reason of its own.
        QVERIFY(committed);
        QVERIFY(!copyMatches(dir.path()));
        const QStringList expected = tableRows(dir.path());
        QCOMPARE(storeRows(dir.path()), expected);
        // Part 8 of rowText is the price. Naming the value shows that the change itself arrives,
        // not merely that two readings agree.
        QCOMPARE(storeRows(dir.path(), RowIdRange{1500, 1501}).value(0).section(u'|', 8, 8), QStringLiteral("9.75"));
    }

    void fullDiskWhileExtendingLeavesNoCopy()
    {
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        const QString path = callsPath(dir.path());
        Database db(path, Database::Mode::ReadWrite);
        FileCallsStore store(db);
        db.exec("BEGIN IMMEDIATE");
        const std::unique_ptr<CallColumns::Appending> appending = CallColumns::Appending::begin(db, path);
        QVERIFY(appending);
        {
            const std::unique_ptr<CallsWriter> writer = store.writer();
            appendCalls(*writer, 70000, 0);
        }
        // The table is complete and committed before the limit is set, so the limit bears on the
        // writing of the copy and not on the calls.
        appending->beforeCommit();
        db.exec("COMMIT");
        // No file of this process grows past the copy's size and a little.
        struct rlimit limit
        { };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const struct rlimit full
        {
            // Just the soft limit is lowered. The hard one stays as it was, since without
            // privileges a lowered hard limit could not be raised again.
            rlim_t(QFileInfo(callColumnsPath(path)).size() + 4096), limit.rlim_max
        };
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that extend can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool extended = appending->extend(2);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Limit and handler are put back before the result is checked: a failed check leaves the
        // function at once and would otherwise leave the limit on for the tests after it.
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!extended);
        // The copy was there before, so extend has to take it away when it fails, not leave it
        // half extended.
        QVERIFY(!QFile::exists(callColumnsPath(path)));
        QCOMPARE(storeRows(dir.path()), tableRows(dir.path()));
    }

    void killWhileExtendingLeavesNoWrongCopy_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("after a block") << int(CallColumns::Appending::Step::BlockWritten);
        QTest::newRow("after the directory") << int(CallColumns::Appending::Step::DirectoryWritten);
        QTest::newRow("after the header") << int(CallColumns::Appending::Step::HeaderWritten);
    }

    void killWhileExtendingLeavesNoWrongCopy()
    {
        QFETCH(int, step);
        QTemporaryDir dir;
        fillOddTable(dir.path());
        prepare(dir.path());
        const QString path = callsPath(dir.path());
        // No connection is open at this point. SQLite connections must not be carried over a fork,
        // so parent and child each open their own afterwards.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only connections of its own; gone at the chosen step.
            Database db(path, Database::Mode::ReadWrite);
            FileCallsStore store(db);
            db.exec("BEGIN IMMEDIATE");
            const std::unique_ptr<CallColumns::Appending> appending = CallColumns::Appending::begin(db, path);
            // The exit codes tell the parent what happened: 0 for the chosen step, 2 for no copy
            // to extend, 3 for an extension that ended without reaching the step.
            if (!appending)
                ::_exit(2);
            {
                const std::unique_ptr<CallsWriter> writer = store.writer();
                appendCalls(*writer, 70000, 0);
            }
            appending->beforeCommit();
            db.exec("COMMIT");
            appending->extend(2, [&](CallColumns::Appending::Step at) {
                // _exit runs no destructors, so the child tidies nothing up and leaves the files
                // as a kill at this step would.
                if (int(at) == step)
                    ::_exit(0);
            });
            ::_exit(3);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        const QStringList expected = tableRows(dir.path());
        // The child commits before it extends, so the 70000 calls are in the table whichever step
        // it stopped at.
        QCOMPARE(expected.size(), 3048 + 70000);
        // The header makes the extended copy valid. Stopped before it, the file must not pass for
        // a match; stopped after it, the copy is complete and may be used.
        QCOMPARE(copyMatches(dir.path()), step == int(CallColumns::Appending::Step::HeaderWritten));
        QCOMPARE(storeRows(dir.path()), expected);
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        QCOMPARE(storeRows(dir.path()), expected);
    }

    void copyThatCannotBeWrittenIsNotTriedAgain_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("writing fails") << QStringLiteral("write");
        QTest::newRow("a folder in the copy's place") << QStringLiteral("folder");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
    }

    void copyThatCannotBeWrittenIsNotTriedAgain()
    {
        QFETCH(QString, obstacle);
        // Root is not held back by the folder's permissions, so the obstacle would not be one.
        if (obstacle == u"read-only" && ::geteuid() == 0)
            QSKIP("a read-only folder takes files from root");
        QTemporaryDir dir;
        fillOddTable(dir.path());
        const QString path = callsPath(dir.path());
        const QString copyPath = callColumnsPath(path);
        // Each attempt opens a new connection, so whatever is remembered of a failed attempt has
        // to outlast the connection.
        const auto build = [&] {
            Database db(path, Database::Mode::ReadOnly);
            return CallColumns::build(db, path, 2);
        };
        if (obstacle == u"write") {
            // Files may grow to a few KB: the copy's first block is larger.
            struct rlimit limit
            { };
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            const struct rlimit small
            {
                4096, limit.rlim_max
            };
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            // The result is stored and compared after the limit is lifted, so that a failed
            // comparison cannot leave it in force.
            const CallColumns::Built first = build();
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, oldHandler);
            QCOMPARE(first, CallColumns::Built::Failed);
            // The same state of the table is not read again; a new one is.
            QCOMPARE(build(), CallColumns::Built::Refused);
            // A scan must hold to the refusal too and leave no file, although by now there is
            // nothing to stop the writing.
            prepare(dir.path());
            QVERIFY(!QFile::exists(copyPath));
            // Any change of the table ends the refusal: the price of row 5 makes it a new state,
            // and the build goes through.
            execSql(dir.path(), "UPDATE Calls SET Price = 1 WHERE rowid = 5");
            QCOMPARE(build(), CallColumns::Built::Made);
        } else if (obstacle == u"folder") {
            QVERIFY(QDir().mkdir(copyPath));
            // Refused already at the first attempt, not Failed. The refusal goes away with the
            // folder, without any change of the table.
            QCOMPARE(build(), CallColumns::Built::Refused);
            QVERIFY(QDir().rmdir(copyPath));
            QCOMPARE(build(), CallColumns::Built::Made);
        } else {
            // The execute right stays, since without it the table inside the folder could not be
            // opened either.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            QCOMPARE(build(), CallColumns::Built::Refused);
            QCOMPARE(storeRows(dir.path()), tableRows(dir.path()));
            // The write right is needed for the build that follows, and for the temporary folder
            // to be cleared away at the end.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QCOMPARE(build(), CallColumns::Built::Made);
        }
        QVERIFY(copyMatches(dir.path()));
    }

    void reportsGiveTheSameWithAndWithoutTheCopy_data()
    {
        QTest::addColumn<bool>("detail");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("numberFilter");
        QTest::newRow("summary, one thread") << false << 1 << QString();
        QTest::newRow("summary, four threads") << false << 4 << QString();
        QTest::newRow("summary, number filter") << false << 3 << QStringLiteral("1");
        QTest::newRow("detail, one thread") << true << 1 << QString();
        QTest::newRow("detail, four threads") << true << 4 << QString();
    }

    void reportsGiveTheSameWithAndWithoutTheCopy()
    {
        QFETCH(bool, detail);
        QFETCH(int, threads);
        QFETCH(QString, numberFilter);
        test::ReportFixture f;
        QList<SubscriberLine> lines;
        for (int s = 0; s < 60; ++s) {
            // Every fourth user gets no value for the second argument, so the reports meet both
            // kinds of user. The numbers are those that fillOddTable gives its calls.
            f.addUser(5000000 + s, s % 4 ? std::optional<double>(s * 1.25) : std::nullopt);
            lines << test::tickedLine(QString::number(5000000 + s));
        }
        // Committed before fillOddTable opens a connection of its own and starts its transaction.
        f.commit();
        fillOddTable(f.dataFolder());
        ReportRequest request = f.request(lines);
        // Past the last regular call date, 2003-11-09, so this end of the period cuts none of the
        // regular calls off.
        request.criteria.to = QDate(2003, 11, 30);
        request.criteria.detail = detail;
        request.criteria.abon = true;
        request.criteria.countBalancePrice = true;
        request.criteria.numberFilter = numberFilter;
        request.threads = threads;
        request.rangeRows = 700;

        const QString copyPath = callColumnsPath(callsPath(f.dataFolder()));
        // Takes down what the sink received, in order, followed by the status text, so that a
        // hand-over out of order counts as a difference as well.
        const auto run = [&] {
            test::RecordingSink sink;
            ReportControl control;
            const ReportOutcome outcome = runReport(request, sink, control);
            return QStringList(sink.events) << outcome.statusText;
        };
        // A folder in the copy's place keeps the report on the table.
        QVERIFY(QDir(f.dataFolder()).mkdir(QFileInfo(copyPath).fileName()));
        const QStringList without = run();
        // The folder is still in place, so the first run cannot have made or read a copy.
        QVERIFY(QFileInfo(copyPath).isDir());
        QVERIFY(QDir(f.dataFolder()).rmdir(QFileInfo(copyPath).fileName()));
        // These two checks keep the comparison from being an empty one: the report handed over a
        // fair number of events, and its status text, the last entry, speaks of what was not read.
        QVERIFY(without.size() > 20);
        QVERIFY(without.last().contains(u"Не прочитано"));

        QCOMPARE(run(), without); // makes the copy
        QVERIFY(copyMatches(f.dataFolder()));
        // Run again with the copy already in place; the run before may have differed in how it got
        // its rows, since it had to make the copy first.
        QCOMPARE(run(), without); // reads it
    }
};

// Runs the slots above without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestCallColumns)
#include "test_callcolumns.moc"
