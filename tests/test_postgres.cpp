// The server base: connection strings, the tables made on first use, the
// layout version, COPY's text form. Runs against a throwaway cluster of its
// own; skipped where the machine has no PostgreSQL server programs.

#include "clisupport.h"
#include "db/callsstore.h"
#include "db/copybase.h"
#include "db/postgres.h"
#include "db/postgres/servercalls.h"
#include "db/stores.h"
#include "db/tables.h"
#include "pgserver.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QtTest>

#include <sqlite3.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace telvoro;
using namespace telvoro::db;

// Every slot but the connection string checks needs the one cluster started in initTestCase, and
// nearly all of them take a new empty database from freshBase, so no test sees rows another left.
// The tests go from connection strings and table layout, through the COPY encoding, to the call
// store's writer, cursor and locks, and end with whole-base copies between a folder and the
// server. Results are mostly checked by reading the same data back by a second path, such as plain
// SQL or the table files.
class TestPostgres final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others, and a skip or failure here keeps the rest
    // from running. The other slots can therefore use m_server without testing it.
    void initTestCase();
    // Qt Test pairs this slot with connInfoChecks by the _data suffix and runs the check once for
    // each row; renaming one of the two without the other breaks the pair.
    void connInfoChecks_data();
    void connInfoChecks();
    void refusesPasswordBeforeConnecting();
    void firstUseMakesTablesAndCodes();
    void secondPrepareKeepsRows();
    void concurrentPreparesMakeOneBase();
    void newerLayoutIsLeftAlone();
    void copyFieldsRoundTrip();
    void unreachableServerIsNamed();
    void callsReadBackAsFromTableFile();
    void callRangesAndBounds();
    void cursorLeftEarly();
    void duplicateTestAndDiscard();
    void fileLockMakesSecondImporterWait();
    void copyBaseThereAndBack();
    void directoryTablesOnServer();
    void copyFromServerIsWholeOrNothing();
    void copyToServerRefusesWhatItCannotHold_data();
    void copyToServerRefusesWhatItCannotHold();
    void copyFromServerKeepsWhatFilesCannotRead();

private:
    QString freshBase();

    // Made in initTestCase and held until the test object goes, so the cluster outlives every
    // connection the slots open on it.
    std::unique_ptr<test::PgServer> m_server;
    // Databases made so far. It only grows, which keeps the names from freshBase distinct within
    // the cluster.
    int m_bases = 0;
};

void TestPostgres::initTestCase()
{
    // Kept in the member before anything is checked, because both the skip and the failure text
    // below are read from it through reason().
    m_server = std::make_unique<test::PgServer>();
    if (!m_server->programsFound())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_server->reason()));
    // Programs that are present but give no running server are a failure, not a skip; otherwise a
    // broken start would pass as a machine without PostgreSQL.
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->reason()));
}

// Makes a new database and returns the connection string for it. The database has none of the
// telvoro tables yet, so a caller that needs them runs prepareBase first or leaves that to the
// command under test.
QString TestPostgres::freshBase()
{
    // The counter is raised before use: the first call gives base1, the next base2.
    const QString name = QStringLiteral("base%1").arg(++m_bases);
    // QVERIFY returns without a value and so cannot stand in a function that returns a QString.
    // Failure to make the database ends the whole run instead, since no caller could go on.
    if (!m_server->createDatabase(name))
        qFatal("%s", qPrintable(m_server->reason()));
    return m_server->conninfo(name);
}

void TestPostgres::connInfoChecks_data()
{
    QTest::addColumn<QString>("connInfo");
    // An empty start means the string must be accepted; otherwise it is the beginning of the
    // expected refusal. Only the beginning is compared, so what follows it in the message may
    // vary.
    QTest::addColumn<QString>("problemStart");

    QTest::newRow("keywords") << "host=db.example dbname=calls sslmode=require"
                              << "";
    QTest::newRow("uri") << "postgresql://db.example/calls?sslmode=verify-full"
                         << "";
    QTest::newRow("uri with user") << "postgresql://anna@db.example:5433/calls"
                                   << "";
    // The password is looked for in each form a connection string allows: as a keyword, in the
    // user part of a URI and among the URI's query parameters. A search for the word "password"
    // alone would miss the second form.
    QTest::newRow("password keyword") << "host=db dbname=calls password=secret"
                                      << "Строка подключения содержит пароль";
    QTest::newRow("password in uri") << "postgresql://anna:secret@db/calls"
                                     << "Строка подключения содержит пароль";
    QTest::newRow("password in uri query") << "postgresql://db/calls?password=secret"
                                           << "Строка подключения содержит пароль";
    // The keyword is there but its value is empty, so there is no secret to refuse. The check has
    // to go by the parsed value, not by the presence of the keyword.
    QTest::newRow("empty password is none") << "host=db password=''"
                                            << "";
    // Strings that do not parse get a refusal of their own, different from the one about
    // passwords.
    QTest::newRow("unknown keyword") << "host=db colour=blue"
                                     << "Строка подключения не разбирается";
    QTest::newRow("unterminated quote") << "host='db"
                                        << "Строка подключения не разбирается";
}

void TestPostgres::connInfoChecks()
{
    QFETCH(QString, connInfo);
    QFETCH(QString, problemStart);
    const QString problem = pg::connInfoProblem(connInfo);
    // On the accepted branch the problem text itself becomes the failure message, so a wrong
    // refusal shows its reason in the test log.
    if (problemStart.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.startsWith(problemStart), qPrintable(problem));
    // The secret itself never shows in what is said about it.
    QVERIFY(!problem.contains(QStringLiteral("secret")));
}

void TestPostgres::refusesPasswordBeforeConnecting()
{
    // Even a reachable server is not asked when the string carries a password.
    const QString withPassword = m_server->conninfo(QStringLiteral("postgres")) + QStringLiteral(" password=secret");
    // The base string points at a running server, so without the check the connection could well
    // succeed. The refusal has to come from the constructor as a DbError that speaks of the
    // password, which a plain connection error would not do.
    try {
        pg::Connection connection(withPassword);
        QFAIL("a connection string with a password was used");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains(QStringLiteral("содержит пароль")));
        QVERIFY(!e.message().contains(QStringLiteral("secret")));
    }
}

// Prepares an empty database and then reads the result from the server's own catalogue instead of
// through the stores, so a change of column name, order, type or key shows here even if the stores
// were changed along with it.
void TestPostgres::firstUseMakesTablesAndCodes()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, builtInDialCodes());

    // Each table becomes one row with its columns joined in the order they were declared, for
    // example "Groups:Ind,Name,Kkk". Without the ORDER BY inside string_agg the order of the names
    // would be left to the server.
    const auto columns = connection.query(
        "SELECT table_name, string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns "
        "WHERE table_schema = 'telvoro' GROUP BY table_name ORDER BY table_name");
    QStringList layout;
    for (int r = 0; r < columns.rows(); ++r)
        layout << columns.text(r, 0) + u':' + columns.text(r, 1);
    QCOMPARE(layout,
             QStringList({QStringLiteral("Calls:Id,CallData,CallTime,Type,Direction,AbonNumber,NumberTel,TimeCall,"
                                         "Price,PriceTarif,Month"),
                          QStringLiteral("Groups:Ind,Name,Kkk"), QStringLiteral("Meta:Name,Value"),
                          QStringLiteral("TelCodes:Id,OneCode,TwoCode,Punkt,Type"),
                          QStringLiteral("Users:Id,GroupID,Name,NumberTel,Abonplata")}));

    // The small tables' types and identity columns, as the first servers
    // were given them.
    const auto types = connection.query(
        "SELECT table_name, string_agg(column_name || ' ' || data_type || coalesce(' ' || identity_generation, ''), "
        "',' ORDER BY ordinal_position) FROM information_schema.columns "
        "WHERE table_schema = 'telvoro' AND table_name IN ('Users', 'Groups', 'TelCodes') "
        "GROUP BY table_name ORDER BY table_name");
    QStringList typed;
    for (int r = 0; r < types.rows(); ++r)
        typed << types.text(r, 0) + u':' + types.text(r, 1);
    // BY DEFAULT lets an INSERT give its own "Ind", which a copy needs to keep group numbers.
    // ALWAYS makes the server refuse a given "Id" unless the statement overrides it explicitly.
    QCOMPARE(typed, QStringList({QStringLiteral("Groups:Ind bigint BY DEFAULT,Name text,Kkk bigint"),
                                 QStringLiteral("TelCodes:Id bigint ALWAYS,OneCode text,TwoCode text,Punkt text,"
                                                "Type integer"),
                                 QStringLiteral("Users:Id bigint ALWAYS,GroupID bigint,Name text,NumberTel bigint,"
                                                "Abonplata double precision")}));
    // Each key column adds one entry, so a key over two columns would name its table twice and
    // fail the comparison below.
    const auto keys =
        connection.query("SELECT string_agg(tc.table_name || '.' || ku.column_name, ',' ORDER BY tc.table_name) "
                         "FROM information_schema.table_constraints tc JOIN information_schema.key_column_usage ku "
                         "ON ku.constraint_name = tc.constraint_name AND ku.table_schema = tc.table_schema "
                         "WHERE tc.table_schema = 'telvoro' AND tc.constraint_type = 'PRIMARY KEY' "
                         "AND tc.table_name IN ('Users', 'Groups', 'TelCodes')");
    QCOMPARE(keys.text(0, 0), QStringLiteral("Groups.Ind,TelCodes.Id,Users.Id"));

    // The dialling codes arrive whole and in the reference's order.
    const QList<DialCodeEntry> reference = builtInDialCodes();
    // "Id" is handed out by the server as rows are inserted, so sorting by it gives the order in
    // which the codes were stored, and row r can be compared with entry r of the reference.
    const auto codes = connection.query(
        "SELECT \"OneCode\", \"TwoCode\", \"Punkt\", \"Type\" FROM telvoro.\"TelCodes\" ORDER BY \"Id\"");
    QCOMPARE(codes.rows(), int(reference.size()));
    for (int r = 0; r < codes.rows(); ++r) {
        const DialCodeEntry stored{codes.text(r, 0), codes.text(r, 1), codes.text(r, 2), int(codes.integer(r, 3))};
        QCOMPARE(stored, reference.at(r));
    }
}

// Preparing runs again on a base already in use, so it has to be repeatable: it may make what is
// missing but must not fill or empty tables that hold the user's data.
void TestPostgres::secondPrepareKeepsRows()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, builtInDialCodes());
    connection.exec("INSERT INTO telvoro.\"Groups\" (\"Name\") VALUES ('Бухгалтерия')");
    // Leaves the codes with numbers 1 to 10. Were the codes filled in on every preparation, or
    // whenever some are missing, the count after the second one would differ from 10.
    connection.exec("DELETE FROM telvoro.\"TelCodes\" WHERE \"Id\" > 10");
    pg::prepareBase(connection, builtInDialCodes());
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"Groups\"").integer(0, 0), 1);
    // Codes a user has edited are not put back.
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"TelCodes\"").integer(0, 0), 10);
}

// Four clients prepare the same empty database at once. Each could find the tables missing and try
// to make them, so the preparation has to let one do the work and the others find it done, without
// an error in any of them.
void TestPostgres::concurrentPreparesMakeOneBase()
{
    const QString base = freshBase();
    QStringList failures;
    std::mutex guard;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            try {
                // Every thread opens its own connection, because one PostgreSQL connection cannot
                // serve several threads at the same time.
                pg::Connection connection(base);
                pg::prepareBase(connection, builtInDialCodes());
            } catch (const DbError &e) {
                std::lock_guard lock(guard);
                failures << e.message();
            }
        });
    }
    for (auto &t : threads)
        t.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    pg::Connection connection(base);
    // Exactly one set of codes must be there. Two clients that both filled the table would leave
    // twice the number without either reporting an error.
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"TelCodes\"").integer(0, 0),
             qint64(builtInDialCodes().size()));
}

void TestPostgres::newerLayoutIsLeftAlone()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, builtInDialCodes());
    // Raises the stored version by one over what this program knows, so the base looks as if a
    // later program had laid it out.
    connection.query("UPDATE telvoro.\"Meta\" SET \"Value\" = $1 WHERE \"Name\" = 'SchemaVersion'",
                     {QByteArray::number(pg::SchemaVersion + 1)});
    // Serves as a probe. If prepareBase made missing tables before it looked at the version,
    // "Users" would be back when the test checks for it at the end.
    connection.exec("DROP TABLE telvoro.\"Users\"");
    try {
        pg::prepareBase(connection, builtInDialCodes());
        QFAIL("a base of a newer layout was prepared");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("более новой версией")), qPrintable(e.message()));
    }
    // Nothing was made or changed in it.
    QCOMPARE(connection.query("SELECT to_regclass('telvoro.\"Users\"') IS NULL").text(0, 0), QStringLiteral("t"));
}

// Sends values through appendCopyField and COPY and reads them back with an ordinary query. In
// COPY's text form a tab ends a field, a line break ends a row and a backslash starts an escape,
// so each of these has to be escaped inside a value.
void TestPostgres::copyFieldsRoundTrip()
{
    pg::Connection connection(freshBase());
    connection.exec("CREATE TABLE t (n integer, v text)");
    // The fourth value holds a backslash and an N as plain characters and must not turn into NULL,
    // which COPY writes in just that way. The empty text and the missing value stand side by side
    // because they must stay different.
    const QList<std::optional<QByteArray>> values = {
        QByteArray("plain"),           QByteArray("tab\there"), QByteArray("line\nbreak\r"),
        QByteArray("back\\slash \\N"), QByteArray(""),          std::nullopt,
        QByteArray("Київ — Одеса"),
    };
    connection.copyBegin("COPY t (n, v) FROM STDIN");
    QByteArray rows;
    for (int i = 0; i < values.size(); ++i) {
        // The index holds only digits and needs no escaping, so it is written directly. It is
        // stored so that the rows can be read back in the order of the list, since a table has no
        // order of its own.
        rows += QByteArray::number(i) + '\t';
        pg::appendCopyField(rows, values.at(i));
        rows += '\n';
    }
    connection.copySend(rows);
    // Ends the COPY. The connection takes no ordinary query while a COPY is still open, so this
    // has to come before the SELECT.
    connection.copyEnd();
    const auto stored = connection.query("SELECT v FROM t ORDER BY n");
    QCOMPARE(stored.rows(), int(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        // NULL is compared first, on its own, since the bytes of a NULL and of an empty value
        // could look alike.
        QCOMPARE(stored.isNull(i, 0), !values.at(i).has_value());
        if (values.at(i))
            QCOMPARE(stored.bytes(i, 0), *values.at(i));
    }
}

void TestPostgres::unreachableServerIsNamed()
{
    try {
        // A host that begins with a slash is taken as a folder of Unix sockets, so no name lookup
        // or network is involved. The timeout bounds the wait should the attempt hang.
        pg::Connection connection(QStringLiteral("host=/nonexistent-socket-folder port=5999 connect_timeout=2"));
        QFAIL("connected to nothing");
    } catch (const DbError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось подключиться к серверу базы данных:")),
                 qPrintable(e.message()));
    }
}

namespace {

// Calls with every kind of value the import can store, empty ones included.
QList<CallRecord> sampleCalls()
{
    QList<CallRecord> calls;
    CallRecord c;
    c.callData = QDate(2003, 10, 1);
    c.callTime = QTime(23, 59, 59);
    c.type = 1;
    c.direction = QStringLiteral("Киев");
    c.abonNumber = QStringLiteral("380501234567");
    c.numberTel = QStringLiteral("0442345678");
    c.timeCall = 83;
    c.price = 1.2;
    // Like 1.2 and -0.1, a value with no exact binary form, so a store that rounds on the way
    // through text is found out.
    c.priceTarif = 1.005;
    c.month = 10;
    calls << c;
    c.callTime = QTime(0, 0, 1, 250); // milliseconds kept
    c.type.reset();                   // a type text the import did not know
    c.numberTel.reset();
    // Holds the characters that COPY treats specially, together with a literal backslash-N and a
    // comma, so the text tests the writer's escaping as well as the field limits.
    c.direction = QStringLiteral("tab\there\\ and \\N,\r\nnext line");
    c.price = -0.1;
    calls << c;
    c.callData = QDate(); // a date that did not read
    c.callTime = QTime();
    c.abonNumber = QString();
    c.numberTel = QString(); // empty, not missing
    c.timeCall = 0;
    c.price = 0;
    c.priceTarif = 1e-4;
    c.month = 0;
    calls << c;
    for (int i = 0; i < 50; ++i) {
        // Starts on a leap day and runs 49 days further, to 18 April 2004, so the calls cross two
        // month ends. The month below is taken from the date and goes through 2, 3 and 4.
        c.callData = QDate(2004, 2, 29).addDays(i);
        c.callTime = QTime(12, 0).addSecs(i * 61);
        // Only three numbers, 380670 to 380672, come up in turn, so many calls share a subscriber
        // while their dates and times differ.
        c.abonNumber = QStringLiteral("38067%1").arg(i % 3);
        c.type = 1 + i % 9;
        c.timeCall = i * 7;
        c.price = i * 0.37;
        c.month = c.callData.month();
        calls << c;
    }
    return calls;
}

// Turns a row into one text so that rows from the two kinds of store can be compared and a
// difference read in the log. A missing day or time shows as -1 and other missing values as "-",
// so a missing text stays apart from an empty one.
QString rowText(const CallRow &r)
{
    return QStringList{QString::number(r.hasCallDay ? r.callDay : -1),
                       QString::number(r.hasCallTime ? r.callSecond * 1000 + r.callMsec : -1),
                       r.hasType ? QString::number(r.type) : QStringLiteral("-"),
                       r.hasDirection ? QString::fromUtf8(r.direction) : QStringLiteral("-"),
                       r.hasAbonNumber ? QString::fromUtf8(r.abonNumber) : QStringLiteral("-"),
                       r.hasNumberTel ? QString::fromUtf8(r.numberTel) : QStringLiteral("-"),
                       r.hasTimeCall ? QString::number(r.timeCall) : QStringLiteral("-"),
                       r.hasPrice ? QString::number(r.price, 'g', 17) : QStringLiteral("-"),
                       r.hasPriceTarif ? QString::number(r.priceTarif, 'g', 17) : QStringLiteral("-"),
                       r.hasMonth ? QString::number(r.month) : QStringLiteral("-")}
        .join(u'|');
}

} // namespace

// Writes the same calls to a table file and to the server and asks for equal rows from both. The
// file store is the measure here: the test does not say how an empty date is read, only that both
// must read it the same way.
void TestPostgres::callsReadBackAsFromTableFile()
{
    const QList<CallRecord> calls = sampleCalls();

    QTemporaryDir dir;
    prepareDataFolder(dir.path());
    QStringList fromFile;
    {
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path());
        const std::unique_ptr<CallsWriter> writer = table->writer();
        for (const auto &c : calls)
            writer->write(c);
        // Flushed before the cursor opens, so that rows the writer may still hold are in the table
        // when it is read.
        writer->flush();
        const std::unique_ptr<CallsCursor> cursor = table->cursor();
        while (cursor->next())
            fromFile << rowText(cursor->row());
    }

    pg::Connection connection(freshBase());
    // No dialling codes are passed, since only the calls table matters here and an empty list
    // saves filling the other.
    pg::prepareBase(connection, {});
    pg::ServerCallsStore table(connection);
    QVERIFY(table.isEmpty());
    {
        pg::ServerCallsWriter writer(table);
        for (const auto &c : calls)
            writer.write(c);
        writer.flush();
    }
    QCOMPARE(table.count(), qint64(calls.size()));
    QStringList fromServer;
    qint64 lastId = 0;
    pg::ServerCallsCursor cursor(table);
    while (cursor.next()) {
        // Starting from 0, this asks for positive numbers that strictly grow. Reading in the order
        // of storing is also what makes the row by row comparison below valid.
        QVERIFY(cursor.row().rowId > lastId);
        lastId = cursor.row().rowId;
        fromServer << rowText(cursor.row());
    }
    QCOMPARE(fromServer, fromFile);
}

void TestPostgres::callRangesAndBounds()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, {});
    pg::ServerCallsStore table(connection);
    // An empty table has no first and last number, so the bounds come back unset and not as a pair
    // of zeros. A caller must test them before splitting, as is done below.
    QVERIFY(!table.rowIdBounds());
    const QList<CallRecord> calls = sampleCalls();
    {
        pg::ServerCallsWriter writer(table);
        for (const auto &c : calls)
            writer.write(c);
        writer.flush();
    }
    const auto bounds = table.rowIdBounds();
    QVERIFY(bounds);
    // Ranges split as for a table file cover every row once, in order, and
    // more rows than one fetch brings.
    QList<qint64> seen;
    for (const RowIdRange &range : splitRowIds(bounds->first, bounds->second, 4)) {
        pg::ServerCallsCursor cursor(table, range);
        while (cursor.next())
            seen << cursor.row().rowId;
    }
    QCOMPARE(seen.size(), calls.size());
    // The three checks work together. Sorted with no equal neighbours means no row came twice,
    // even where two ranges meet; with the count equal to that of the stored calls, none was left
    // out either.
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
}

// A cursor may be dropped while the server still has rows to send. Its destructor must bring the
// connection back to rest, or the next statement on it would fail or read rows that belong to the
// old query.
void TestPostgres::cursorLeftEarly()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, {});
    pg::ServerCallsStore table(connection);
    const QList<CallRecord> calls = sampleCalls();
    constexpr int kCopies = 2000; // far more than the server sends at once
    {
        pg::ServerCallsWriter writer(table);
        for (int i = 0; i < kCopies; ++i) {
            for (const auto &c : calls)
                writer.write(c);
        }
        writer.flush();
    }
    // 2000 copies of the 53 sample calls make 106000 rows.
    const qint64 stored = qint64(kCopies) * calls.size();
    // A cursor left after a few rows leaves the connection ready for the
    // next statement and the next cursor, which reads every row.
    for (const bool whole : {true, false}) {
        {
            const RowIdRange range = whole ? RowIdRange{} : RowIdRange{qint64(5), qint64(stored - 5)};
            pg::ServerCallsCursor cursor(table, range);
            for (int i = 0; i < 3; ++i)
                QVERIFY(cursor.next());
        }
        // The first statement after the abandoned cursor, and so the one that would meet any
        // results left unread on the connection.
        QCOMPARE(table.count(), stored);
        qint64 read = 0;
        pg::ServerCallsCursor cursor(table);
        while (cursor.next())
            ++read;
        QCOMPARE(read, stored);
    }
}

void TestPostgres::duplicateTestAndDiscard()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, {});
    pg::ServerCallsStore table(connection);
    const QList<CallRecord> calls = sampleCalls();
    {
        pg::ServerCallsWriter writer(table);
        for (const auto &c : calls)
            writer.write(c);
        writer.flush();
    }
    QVERIFY(table.contains(calls.at(0).callData, calls.at(0).callTime, calls.at(0).abonNumber));
    QVERIFY(table.contains(calls.at(1).callData, calls.at(1).callTime, calls.at(1).abonNumber));
    // Finds the third sample call, which has neither date, time nor number. SQL's plain = is not
    // true for NULL, so a search has to treat missing values as equal for such a call to be found.
    QVERIFY(table.contains(QDate(), QTime(), QString()));
    QVERIFY(!table.contains(calls.at(0).callData, calls.at(0).callTime, QStringLiteral("380990000000")));
    // One second off the stored 23:59:59. Date, time and number all have to agree, so a call that
    // differs in just one of them is no duplicate.
    QVERIFY(!table.contains(calls.at(0).callData, QTime(23, 59, 58), calls.at(0).abonNumber));

    // A file that is not stored leaves nothing, though its rows were sent.
    connection.exec("BEGIN");
    {
        pg::ServerCallsWriter writer(table);
        // Goes round the 53 sample calls until 20000 rows are written, enough that a good part of
        // them leaves the writer before the discard.
        for (int i = 0; i < 20000; ++i)
            writer.write(calls.at(i % calls.size()));
        // The discard has to leave the connection able to take a statement, since the ROLLBACK
        // right after it goes over the same one. The rollback is what removes the rows already
        // sent.
        writer.discard();
    }
    connection.exec("ROLLBACK");
    QCOMPARE(table.count(), qint64(calls.size()));
    table.clear();
    QVERIFY(table.isEmpty());
}

// Two importers that start on the same file must not both find it missing and store it twice. The
// order is therefore lock, look, store, commit: the lock is held until the transaction ends, and
// the second importer's look comes after the first one's rows can be seen.
void TestPostgres::fileLockMakesSecondImporterWait()
{
    const QString base = freshBase();
    pg::Connection first(base);
    pg::prepareBase(first, {});
    pg::ServerCallsStore firstTable(first);
    const CallRecord call = sampleCalls().at(0);

    first.exec("BEGIN");
    firstTable.lockFileStart(call.callData, call.callTime, call.abonNumber);

    // Written by the second thread while the main thread may read them, hence atomic.
    std::atomic<bool> secondSawStored{false};
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        pg::Connection connection(base);
        pg::ServerCallsStore table(connection);
        connection.exec("BEGIN");
        table.lockFileStart(call.callData, call.callTime, call.abonNumber);
        // Under PostgreSQL's default isolation each statement sees what was committed before it
        // began. This one begins only once the lock is granted, so it can see the first importer's
        // rows although the transaction was opened earlier.
        secondSawStored = table.contains(call.callData, call.callTime, call.abonNumber);
        connection.exec("COMMIT");
        secondDone = true;
    });
    // A check that fails below still lets the second importer through.
    const auto letSecondEnd = qScopeGuard([&] {
        if (second.joinable()) {
            first.exec("ROLLBACK");
            second.join();
        }
    });
    // The server shows the second importer's lock request waiting.
    pg::Connection watcher(base);
    // Polls for up to ten seconds instead of sleeping for a fixed time. The cluster belongs to
    // this test alone, so the one ungranted advisory lock can only be the second importer's.
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.query("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted").integer(0, 0),
        qint64(1), 10000);
    // Taken before the COMMIT, while the lock is still held, but checked only after the join. Read
    // any later, it could be false merely because the second importer had been let through.
    const bool waited = !secondDone;
    {
        pg::ServerCallsWriter writer(firstTable);
        writer.write(call);
        writer.flush();
    }
    first.exec("COMMIT");
    second.join();
    QVERIFY(waited);
    // The second importer looked only after the first had stored the file.
    QVERIFY(secondSawStored);
}

namespace {

// Every row of a table file in stored order, each value with its type, so
// an empty value and a 0 stay apart.
QStringList fileRowsOf(const QString &dataFolder, db::Table table, const char *name)
{
    db::Database file(db::tablePath(dataFolder, table), db::Database::Mode::ReadOnly);
    // The table name is joined into the statement because SQLite cannot bind names as parameters;
    // callers pass only fixed names.
    db::Statement s(file, (QByteArray("SELECT * FROM ") + name + " ORDER BY rowid").constData());
    QStringList rows;
    while (s.step()) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(s.handle()); ++c)
            values << (s.isNull(c) ? QStringLiteral("NULL")
                                   : QString::number(sqlite3_column_type(s.handle(), c)) + u':' + s.text(c));
        rows << values.join(u'|');
    }
    return rows;
}

} // namespace

// Takes an imported folder to the server and back into a new folder and asks for the same rows
// with the same value types. Along the way it checks that a copy into a base that already has rows
// is refused in both directions.
void TestPostgres::copyBaseThereAndBack()
{
    const test::CliFixture f;
    const QString &data = f.data;
    QCOMPARE(f.run({QStringLiteral("settings"), QStringLiteral("--operator"), QStringLiteral("Киевстар"),
                    QStringLiteral("--folder"), QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar")})
                 .exitCode,
             0);
    QCOMPARE(f.run({QStringLiteral("import")}).exitCode, 0);
    QCOMPARE(f.run({QStringLiteral("groups"), QStringLiteral("add"), QStringLiteral("Бухгалтерия")}).exitCode, 0);
    QCOMPARE(f.run({QStringLiteral("groups"), QStringLiteral("add"), QStringLiteral("Склад")}).exitCode, 0);
    {
        // Values a hand may have left: an empty price, time and month, a
        // subscriber without a fee.
        db::Database calls(db::tablePath(data, db::Table::Calls), db::Database::Mode::ReadWrite);
        calls.exec("UPDATE Calls SET Price = NULL, TimeCall = NULL WHERE rowid = 3;"
                   "UPDATE Calls SET Month = NULL, NumberTel = NULL WHERE rowid = 5");
        db::Database groups(db::tablePath(data, db::Table::Groups), db::Database::Mode::ReadWrite);
        // Removes group 1 and leaves group 2 alone, making a gap in the numbers. A copy that
        // numbered groups afresh would make it 1 and cut off the subscriber put into group 2 just
        // below.
        groups.exec("DELETE FROM Groups WHERE Name = 'Бухгалтерия'");
        db::Database users(db::tablePath(data, db::Table::Users), db::Database::Mode::ReadWrite);
        users.exec("UPDATE Users SET Abonplata = NULL, GroupID = 2 WHERE rowid = 2");
    }

    const QString server = freshBase();
    const auto there = f.run({QStringLiteral("copy-base"), QStringLiteral("--to"), server});
    QVERIFY2(there.exitCode == 0, qPrintable(there.err));
    QVERIFY2(there.out.contains(QStringLiteral("звонков: 14, абонентов: 3, групп: 1")), qPrintable(there.out));

    // Never merged: a second copy into the same base is refused and adds nothing.
    const auto again = f.run({QStringLiteral("copy-base"), QStringLiteral("--to"), server});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("уже не пуста (звонков: 14")), qPrintable(again.err));

    const QString back = f.tmp.filePath(QStringLiteral("Back"));
    const auto home =
        f.run({QStringLiteral("copy-base"), QStringLiteral("--from"), server, QStringLiteral("--to"), back});
    QVERIFY2(home.exitCode == 0, qPrintable(home.err));
    for (const auto &[table, name] :
         {std::pair{db::Table::Calls, "Calls"}, std::pair{db::Table::Users, "Users"},
          std::pair{db::Table::Groups, "Groups"}, std::pair{db::Table::TelCodes, "TelCodes"}})
        QCOMPARE(fileRowsOf(back, table, name), fileRowsOf(data, table, name));

    // A group made on the server after the copy does not take a copied number.
    pg::Connection connection(server);
    const auto made = connection.query("INSERT INTO telvoro.\"Groups\" (\"Name\") VALUES ('Новая') RETURNING \"Ind\"");
    // Explicit values do not move an identity column's counter, so the copy has to set it past the
    // highest copied number, here 2. Left alone, the server would hand out 1.
    QCOMPARE(made.integer(0, 0), 3);

    // The target is the original folder, which still has its own calls, so the refusal has to come
    // from the folder side this time.
    const auto intoFull =
        f.run({QStringLiteral("copy-base"), QStringLiteral("--from"), server, QStringLiteral("--to"), data});
    QCOMPARE(intoFull.exitCode, 1);
    QVERIFY2(intoFull.err.contains(QStringLiteral("уже не пуста")), qPrintable(intoFull.err));

    const auto secret =
        f.run({QStringLiteral("copy-base"), QStringLiteral("--to"), server + QStringLiteral(" password=x")});
    QCOMPARE(secret.exitCode, 1);
    QVERIFY2(secret.err.contains(QStringLiteral("содержит пароль")), qPrintable(secret.err));
}

void TestPostgres::directoryTablesOnServer()
{
    // Only the connection string is filled in and the first member stays empty, so the same open
    // functions that serve a folder elsewhere give stores on the server here.
    const BaseLocation base{{}, freshBase()};
    prepareBase(base);
    const auto groups = openGroupsStore(base);
    QCOMPARE(groups->append(QStringLiteral("Бухгалтерия")), 1);
    QCOMPARE(groups->append(QStringLiteral("Склад")), 2);
    QCOMPARE(groups->all().size(), 2);
    QCOMPARE(groups->all().at(1).name, QStringLiteral("Склад"));

    const auto users = openUsersStore(base);
    Subscriber anna;
    anna.groupId = 2;
    anna.name = QStringLiteral("Анна");
    anna.numberTel = 380501234567;
    anna.abonplata = 25.5;
    // The number returned by append is kept in the record, so the later update can tell which row
    // it is to change.
    anna.rowId = users->append(anna);
    Subscriber nobody;
    nobody.name = QStringLiteral("Абонент 1");
    const qint64 second = users->append(nobody);
    QVERIFY(second > anna.rowId);
    anna.name = QStringLiteral("Анна Петровна");
    users->update(anna);
    const QList<Subscriber> rows = users->all();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QStringLiteral("Анна Петровна"));
    QCOMPARE(rows.at(0).groupId, std::optional<qint64>(2));
    QCOMPARE(rows.at(0).numberTel, std::optional<qint64>(380501234567));
    QCOMPARE(rows.at(0).abonplata, 25.5);
    // The second subscriber was stored without a number and must come back without one; a 0 in its
    // place would be taken for a real value.
    QVERIFY(!rows.at(1).numberTel);
    const QList<SubscriberFee> fees = users->fees();
    QCOMPARE(fees.at(0).abonplata, std::optional<double>(25.5));
    QVERIFY(!fees.at(1).numberTel);

    // A write transaction left without commit keeps nothing.
    {
        // The transaction object decides by its lifetime: destroyed without commit(), it takes
        // back what was written since beginWrite. Inside the block the same connection already
        // sees the new row, hence 3 there and 2 after it.
        auto transaction = users->beginWrite();
        users->append(nobody);
        QCOMPARE(users->all().size(), 3);
    }
    QCOMPARE(users->all().size(), 2);
    {
        auto transaction = users->beginWrite();
        users->append(nobody);
        transaction.commit();
    }
    QCOMPARE(users->all().size(), 3);

    const auto codes = openTelCodesStore(base);
    QCOMPARE(codes->all(), builtInDialCodes());
}

// Makes a copy into a folder fail part way and checks that the tables already filled are put back,
// then lets the same copy go through. Each table is a file of its own, so undoing the calls alone
// would not be enough.
void TestPostgres::copyFromServerIsWholeOrNothing()
{
    const BaseLocation base{{}, freshBase()};
    prepareBase(base);
    openGroupsStore(base)->append(QStringLiteral("Склад"));
    Subscriber anna;
    anna.name = QStringLiteral("Анна");
    anna.numberTel = 1234567;
    openUsersStore(base)->append(anna);
    {
        pg::Connection connection(base.connInfo);
        pg::ServerCallsStore calls(connection);
        pg::ServerCallsWriter writer(calls);
        for (const CallRecord &c : sampleCalls())
            writer.write(c);
        writer.flush();
    }

    // The folder refuses the calls, after the groups and subscribers went in.
    QTemporaryDir dir;
    prepareDataFolder(dir.path());
    {
        Database calls(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite);
        // The trigger makes SQLite refuse every insert into Calls, which brings on the failure at
        // a known point without touching the code under test.
        calls.exec("CREATE TRIGGER refuse BEFORE INSERT ON Calls BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    QVERIFY_THROWS_EXCEPTION(DbError, copyServerToFolder(base.connInfo, dir.path()));
    QCOMPARE(openUsersStore(dir.path())->all().size(), 0);
    QCOMPARE(openGroupsStore(dir.path())->all().size(), 0);
    // The codes that came with the prepared folder must be there in full and in order, neither
    // emptied nor doubled by the failed copy.
    QCOMPARE(openTelCodesStore(dir.path())->all(), builtInDialCodes());

    // Nothing half-done stands in the way of the next try.
    {
        Database calls(tablePath(dir.path(), Table::Calls), Database::Mode::ReadWrite);
        calls.exec("DROP TRIGGER refuse");
    }
    // Copies go only into an empty base, so groups or subscribers left by the failed try would
    // make this one be refused.
    const CopyCounts counts = copyServerToFolder(base.connInfo, dir.path());
    QCOMPARE(counts.calls, qint64(sampleCalls().size()));
    QCOMPARE(openUsersStore(dir.path())->all().size(), 1);
    QCOMPARE(openGroupsStore(dir.path())->all().size(), 1);
}

void TestPostgres::copyToServerRefusesWhatItCannotHold_data()
{
    QTest::addColumn<QString>("set");       // the file's calls changed by hand
    QTest::addColumn<QStringList>("named"); // what the refusal names; none: the copy goes through
    // Each row changes one or more calls by hand and lists what the refusal must say: the record's
    // rowid, the column and the value as stored, so that the user can find it in the file.
    QTest::newRow("a date as dd.mm.yyyy") << "UPDATE Calls SET CallData = '01.03.2004' WHERE rowid = 2"
                                          << QStringList{"запись 2, CallData = '01.03.2004'"};
    QTest::newRow("a time without seconds")
        << "UPDATE Calls SET CallTime = '12.00' WHERE rowid = 3" << QStringList{"запись 3, CallTime = '12.00'"};
    QTest::newRow("a price as text") << "UPDATE Calls SET Price = 'abc' WHERE rowid = 4"
                                     << QStringList{"запись 4, Price = 'abc'"};
    // SQLite lets a fraction stand in a column meant for whole numbers. Sending it as 2 or 3 would
    // change the data without a word, so it is refused.
    QTest::newRow("a fraction of a type")
        << "UPDATE Calls SET Type = 2.7 WHERE rowid = 5" << QStringList{"запись 5, Type = 2.7"};
    QTest::newRow("a fraction of a second")
        << "UPDATE Calls SET TimeCall = 60.5 WHERE rowid = 6" << QStringList{"запись 6, TimeCall = 60.5"};
    // 5000000000 is above 2147483647, the largest value of a four-byte integer.
    QTest::newRow("a type past the server's integers")
        << "UPDATE Calls SET Type = 5000000000 WHERE rowid = 7" << QStringList{"запись 7, Type = 5000000000"};
    QTest::newRow("a month as a word") << "UPDATE Calls SET Month = 'март' WHERE rowid = 8"
                                       << QStringList{"запись 8, Month = 'март'"};
    // The total counts records, not fields: three fields are at fault here, but in two records, so
    // it says 2. The empty price of record 2 is not named, because an empty value is accepted.
    QTest::newRow("two calls, two fields of one")
        << "UPDATE Calls SET CallData = '1.3.04', Price = '' WHERE rowid = 2; UPDATE Calls SET PriceTarif = 'x', "
           "Month = 3.5 WHERE rowid = 9"
        << QStringList{"записей, которые сервер не может принять такими, как они хранятся: 2",
                       "запись 2, CallData = '1.3.04'", "запись 9, PriceTarif = 'x'", "запись 9, Month = 3.5"};
    // These look odd but lose nothing: an empty price can be stored as missing, and 2.0 is a whole
    // number in spite of its real type. The list of expected words is empty, so the copy has to
    // succeed.
    QTest::newRow("an empty price and a whole number as real")
        << "UPDATE Calls SET Price = '' WHERE rowid = 2; UPDATE Calls SET Type = 2.0 WHERE rowid = 3" << QStringList{};
}

void TestPostgres::copyToServerRefusesWhatItCannotHold()
{
    QFETCH(QString, set);
    QFETCH(QStringList, named);
    const test::CliFixture f;
    QCOMPARE(f.run({QStringLiteral("settings"), QStringLiteral("--operator"), QStringLiteral("Киевстар"),
                    QStringLiteral("--folder"), QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar")})
                 .exitCode,
             0);
    QCOMPARE(f.run({QStringLiteral("import")}).exitCode, 0);
    {
        Database calls(tablePath(f.data, Table::Calls), Database::Mode::ReadWrite);
        // A row may hold several statements separated by semicolons, and exec runs them all in
        // turn.
        calls.exec(set.toUtf8().constData());
    }

    const QString server = freshBase();
    const auto copy = f.run({QStringLiteral("copy-base"), QStringLiteral("--to"), server});
    pg::Connection connection(server);
    // Works after a refused copy too, so the tables are expected on the server even then; it is
    // only their rows that must be absent.
    const qint64 stored = connection.query("SELECT count(*) FROM telvoro.\"Calls\"").integer(0, 0);
    if (named.isEmpty()) {
        QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
        // All 14 imported calls arrive, the two changed ones among them.
        QCOMPARE(stored, qint64(14));
        return;
    }
    QCOMPARE(copy.exitCode, 1);
    // The refusal has to name the table file as well as the records, since a rowid means nothing
    // without the file it belongs to.
    QVERIFY2(copy.err.contains(tablePath(f.data, Table::Calls)), qPrintable(copy.err));
    QVERIFY2(copy.err.contains(QStringLiteral("Копия не сделана")), qPrintable(copy.err));
    for (const QString &words : named)
        QVERIFY2(copy.err.contains(words), qPrintable(copy.err));
    // Nothing of the copy stays on the server.
    QCOMPARE(stored, qint64(0));
    // Subscribers are checked too, because a copy that stops at the calls could otherwise leave
    // other tables filled and block the next try as a base that is not empty.
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"Users\"").integer(0, 0), qint64(0));
}

// PostgreSQL's date type takes "infinity" and its time type takes 24:00:00, but QDate and QTime
// can hold neither. The copy has to carry such values over as text; going through the Qt types
// would turn them into empty ones.
void TestPostgres::copyFromServerKeepsWhatFilesCannotRead()
{
    const BaseLocation base{{}, freshBase()};
    prepareBase(base);
    pg::Connection connection(base.connInfo);
    {
        pg::ServerCallsStore calls(connection);
        pg::ServerCallsWriter writer(calls);
        for (const CallRecord &c : sampleCalls())
            writer.write(c);
        writer.flush();
    }
    // Values the server's columns hold that have no stored form in a file.
    connection.exec("UPDATE telvoro.\"Calls\" SET \"CallData\" = 'infinity' WHERE \"Id\" = (SELECT min(\"Id\") FROM "
                    "telvoro.\"Calls\");"
                    "UPDATE telvoro.\"Calls\" SET \"CallTime\" = '24:00:00' WHERE \"Id\" = (SELECT max(\"Id\") FROM "
                    "telvoro.\"Calls\")");

    QTemporaryDir dir;
    // The folder is new and has not been prepared, so the copy has to make the table files itself
    // before it fills them.
    const CopyCounts counts = copyServerToFolder(base.connInfo, dir.path());
    QCOMPARE(counts.calls, qint64(sampleCalls().size()));
    Database file(tablePath(dir.path(), Table::Calls), Database::Mode::ReadOnly);
    Statement first(file, "SELECT CallData, CallTime FROM Calls ORDER BY rowid LIMIT 1");
    QVERIFY(first.step());
    QCOMPARE(first.text(0), QStringLiteral("infinity"));
    // Only one field of each row was changed on the server, so the other must still have its usual
    // stored form. This shows that an unreadable date does not spoil the time beside it, and the
    // last row shows the reverse.
    QCOMPARE(first.text(1), db::timeText(sampleCalls().first().callTime));
    Statement last(file, "SELECT CallData, CallTime FROM Calls ORDER BY rowid DESC LIMIT 1");
    QVERIFY(last.step());
    QCOMPARE(last.text(0), db::dateText(sampleCalls().last().callData));
    QCOMPARE(last.text(1), QStringLiteral("24:00:00"));
}

// Runs the slots without a GUI application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPostgres)
#include "test_postgres.moc"
