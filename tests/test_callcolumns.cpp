// The compact copy of the call table beside Calls.db: a read-only store's
// cursors give through it exactly the rows the table gives, odd values and
// gaps in the rowids included; a change another program makes to the table
// file is never read past; a damaged or cut copy is passed over and made
// again; and a report gives the same hand-overs with the copy as without.

#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/sqlite/callcolumns.h"
#include "db/sqlite/filecalls.h"
#include "db/tables.h"
#include "reportsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using namespace telvoro;
using namespace telvoro::db;

namespace {

// Everything a cursor gives of a row, the bits of unreadable and inexact
// fields included.
QString rowText(const db::CallRow &r)
{
    const auto text = [](bool has, QByteArrayView v) {
        return has ? u'"' + QString::fromUtf8(v) + u'"' : QStringLiteral("-");
    };
    const auto number = [](bool has, auto v) { return has ? QString::number(v) : QStringLiteral("-"); };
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
    Database db(tablePath(data, Table::Calls), Database::Mode::ReadOnly);
    FileCallsCursor cursor(db, range, skipped);
    return rowsOf(cursor);
}

// The rows through a read-only store, which reads the copy when it matches.
QStringList storeRows(const QString &data, const RowIdRange &range = {}, const SkippedCallColumns &skipped = {})
{
    const std::unique_ptr<CallsStore> store = openCallsStore(data, CallsStore::Access::ReadOnly);
    const std::unique_ptr<CallsCursor> cursor = store->cursor(range, skipped);
    return rowsOf(*cursor);
}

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
    Database db(callsPath(data), Database::Mode::ReadOnly);
    return CallColumns::open(db, callsPath(data)) != nullptr;
}

void execSql(const QString &data, const char *sql)
{
    Database db(callsPath(data), Database::Mode::ReadWrite);
    db.exec(sql);
}

// Regular calls of a few subscribers, then rows the columns cannot hold as
// read, and rowids far apart so that the copy has several blocks, some empty.
void fillOddTable(const QString &data)
{
    prepareDataFolder(data);
    Database db(callsPath(data), Database::Mode::ReadWrite);
    db.exec("BEGIN");
    {
        Statement s(db, "INSERT INTO Calls (rowid, CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                        " TimeCall, Price, PriceTarif, Month) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < 3000; ++i) {
            const qint64 rowId = i < 2000 ? i + 1 : 150000 + i;
            s.bind(1, rowId);
            s.bind(2, QDate(2003, 10, 1).addDays(i % 40).toString(Qt::ISODate));
            s.bind(3, QTime(0, 0)
                          .addSecs(i * 37)
                          .addMSecs(i % 3 == 0 ? 250 : 0)
                          .toString(i % 3 == 0 ? u"HH:mm:ss.zzz" : u"HH:mm:ss"));
            s.bind(4, qint64(1 + i % 9));
            if (i % 7 == 0)
                s.bindNull(5);
            else
                s.bind(5, i % 2 ? QStringLiteral("Киев") : QString());
            s.bind(6, QString::number(5000000 + i / 50));
            if (i % 5 == 0)
                s.bindNull(7);
            else
                s.bind(7, QStringLiteral("067%1").arg(i % 11 ? i : 0));
            s.bind(8, qint64(i % 600));
            s.bind(9, double(i % 500) / 100.0);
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
        const QByteArray sql = "INSERT INTO Calls (rowid, AbonNumber, CallData) VALUES (" +
                               QByteArray::number(400000 + i) + ", '5000009', " +
                               (i % 10 ? QByteArray("NULL") : QByteArray("'2003-10-05'")) + ')';
        db.exec(sql.constData());
    }
    db.exec("COMMIT");
}

QString sqlite3Shell()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

} // namespace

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
        const SkippedCallColumns summary{
            .rowId = true, .type = true, .direction = true, .numberTel = true, .priceTarif = true};
        QTest::newRow("whole table") << RowIdRange{} << none;
        QTest::newRow("whole table, summary columns") << RowIdRange{} << summary;
        QTest::newRow("numbers only skipped") << RowIdRange{} << SkippedCallColumns{.numberTel = true};
        QTest::newRow("inside one block") << RowIdRange{100, 1200} << none;
        QTest::newRow("over the odd rows") << RowIdRange{2499, 2510} << none;
        QTest::newRow("across empty blocks") << RowIdRange{1500, 152000} << summary;
        QTest::newRow("to the end") << RowIdRange{152500, std::nullopt} << none;
        QTest::newRow("up to the first") << RowIdRange{std::nullopt, 1} << none;
        QTest::newRow("mostly odd block") << RowIdRange{399990, 400100} << none;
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
        QVERIFY(copyMatches(dir.path()));
        const QStringList expected = tableRows(dir.path(), range, skipped);
        QCOMPARE(storeRows(dir.path(), range, skipped), expected);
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
        if (shell.isEmpty())
            QSKIP("no sqlite3 shell");
        QTemporaryDir dir;
        fillOddTable(dir.path());
        if (sql == "VACUUM") {
            execSql(dir.path(), "DELETE FROM Calls WHERE rowid BETWEEN 20 AND 30");
        }
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        const QStringList before = storeRows(dir.path());

        QProcess process;
        process.start(shell, {callsPath(dir.path()), QString::fromUtf8(sql)});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);

        QVERIFY(!copyMatches(dir.path()));
        const QStringList after = tableRows(dir.path());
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
        QVERIFY(size > 4096);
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
            QVERIFY(copy.resize(0));
            copy.write(QByteArray(int(size), 'x'));
        }
        copy.close();

        const QStringList expected = tableRows(dir.path());
        QCOMPARE(storeRows(dir.path()), expected);
        QCOMPARE(storeRows(dir.path(), {}, {.direction = true, .numberTel = true}),
                 tableRows(dir.path(), {}, {.direction = true, .numberTel = true}));
        prepare(dir.path());
        QVERIFY(copyMatches(dir.path()));
        QCOMPARE(storeRows(dir.path()), expected);
    }

    void copyIsNotMadeOfAnEmptyOrWalTable()
    {
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        prepare(dir.path());
        QVERIFY(!QFile::exists(callColumnsPath(callsPath(dir.path()))));

        fillOddTable(dir.path());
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
        control.keepAlive = [&] {
            offThread = offThread || std::this_thread::get_id() != caller;
            if (++turns == 2)
                control.requestStop();
        };
        const ReportOutcome outcome = runReport(request, sink, control);
        QVERIFY(turns >= 2);
        QVERIFY(!offThread);
        QCOMPARE(outcome.end, ReportEnd::Stopped);
        const QString copyPath = callColumnsPath(callsPath(f.dataFolder()));
        QVERIFY(!QFile::exists(copyPath));
        QVERIFY(QDir(f.dataFolder()).entryList({QFileInfo(copyPath).fileName() + u'*'}, QDir::Files).isEmpty());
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
            f.addUser(5000000 + s, s % 4 ? std::optional<double>(s * 1.25) : std::nullopt);
            lines << test::tickedLine(QString::number(5000000 + s));
        }
        f.commit();
        fillOddTable(f.dataFolder());
        ReportRequest request = f.request(lines);
        request.criteria.to = QDate(2003, 11, 30);
        request.criteria.detail = detail;
        request.criteria.abon = true;
        request.criteria.countBalancePrice = true;
        request.criteria.numberFilter = numberFilter;
        request.threads = threads;
        request.rangeRows = 700;

        const QString copyPath = callColumnsPath(callsPath(f.dataFolder()));
        const auto run = [&] {
            test::RecordingSink sink;
            ReportControl control;
            const ReportOutcome outcome = runReport(request, sink, control);
            return QStringList(sink.events) << outcome.statusText;
        };
        // A folder in the copy's place keeps the report on the table.
        QVERIFY(QDir(f.dataFolder()).mkdir(QFileInfo(copyPath).fileName()));
        const QStringList without = run();
        QVERIFY(QFileInfo(copyPath).isDir());
        QVERIFY(QDir(f.dataFolder()).rmdir(QFileInfo(copyPath).fileName()));
        QVERIFY(without.size() > 20);
        QVERIFY(without.last().contains(u"Не прочитано"));

        QCOMPARE(run(), without); // makes the copy
        QVERIFY(copyMatches(f.dataFolder()));
        QCOMPARE(run(), without); // reads it
    }
};

QTEST_GUILESS_MAIN(TestCallColumns)
#include "test_callcolumns.moc"
