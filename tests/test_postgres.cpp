// The server base: connection strings, the tables made on first use, the
// layout version, COPY's text form. Runs against a throwaway cluster of its
// own; skipped where the machine has no PostgreSQL server programs.

#include "db/postgres.h"
#include "db/tables.h"
#include "pgserver.h"

#include <QtTest>

#include <memory>
#include <thread>

using namespace telvoro;
using namespace telvoro::db;

class TestPostgres final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connInfoChecks_data();
    void connInfoChecks();
    void refusesPasswordBeforeConnecting();
    void firstUseMakesTablesAndCodes();
    void secondPrepareKeepsRows();
    void concurrentPreparesMakeOneBase();
    void newerLayoutIsLeftAlone();
    void copyFieldsRoundTrip();
    void unreachableServerIsNamed();

private:
    QString freshBase();

    std::unique_ptr<test::PgServer> m_server;
    int m_bases = 0;
};

void TestPostgres::initTestCase()
{
    m_server = std::make_unique<test::PgServer>();
    if (!m_server->isRunning())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_server->reason()));
}

QString TestPostgres::freshBase()
{
    const QString name = QStringLiteral("base%1").arg(++m_bases);
    if (!m_server->createDatabase(name))
        qFatal("%s", qPrintable(m_server->reason()));
    return m_server->conninfo(name);
}

void TestPostgres::connInfoChecks_data()
{
    QTest::addColumn<QString>("connInfo");
    QTest::addColumn<QString>("problemStart");

    QTest::newRow("keywords") << "host=db.example dbname=calls sslmode=require" << "";
    QTest::newRow("uri") << "postgresql://db.example/calls?sslmode=verify-full" << "";
    QTest::newRow("uri with user") << "postgresql://anna@db.example:5433/calls" << "";
    QTest::newRow("password keyword") << "host=db dbname=calls password=secret"
                                      << "The connection string holds a password";
    QTest::newRow("password in uri") << "postgresql://anna:secret@db/calls"
                                     << "The connection string holds a password";
    QTest::newRow("password in uri query") << "postgresql://db/calls?password=secret"
                                           << "The connection string holds a password";
    QTest::newRow("empty password is none") << "host=db password=''" << "";
    QTest::newRow("unknown keyword") << "host=db colour=blue" << "The connection string does not read";
    QTest::newRow("unterminated quote") << "host='db" << "The connection string does not read";
}

void TestPostgres::connInfoChecks()
{
    QFETCH(QString, connInfo);
    QFETCH(QString, problemStart);
    const QString problem = pg::connInfoProblem(connInfo);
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
    try {
        pg::Connection connection(withPassword);
        QFAIL("a connection string with a password was used");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains(QStringLiteral("password")));
        QVERIFY(!e.message().contains(QStringLiteral("secret")));
    }
}

void TestPostgres::firstUseMakesTablesAndCodes()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, builtInDialCodes());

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

    // The dialling codes arrive whole and in the reference's order.
    const QList<DialCodeEntry> reference = builtInDialCodes();
    const auto codes = connection.query(
        "SELECT \"OneCode\", \"TwoCode\", \"Punkt\", \"Type\" FROM telvoro.\"TelCodes\" ORDER BY \"Id\"");
    QCOMPARE(codes.rows(), int(reference.size()));
    for (int r = 0; r < codes.rows(); ++r) {
        const DialCodeEntry stored{codes.text(r, 0), codes.text(r, 1), codes.text(r, 2), int(codes.integer(r, 3))};
        QCOMPARE(stored, reference.at(r));
    }
}

void TestPostgres::secondPrepareKeepsRows()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, builtInDialCodes());
    connection.exec("INSERT INTO telvoro.\"Groups\" (\"Name\") VALUES ('Бухгалтерия')");
    connection.exec("DELETE FROM telvoro.\"TelCodes\" WHERE \"Id\" > 10");
    pg::prepareBase(connection, builtInDialCodes());
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"Groups\"").integer(0, 0), 1);
    // Codes a user has edited are not put back.
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"TelCodes\"").integer(0, 0), 10);
}

void TestPostgres::concurrentPreparesMakeOneBase()
{
    const QString base = freshBase();
    QStringList failures;
    std::mutex guard;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            try {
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
    QCOMPARE(connection.query("SELECT count(*) FROM telvoro.\"TelCodes\"").integer(0, 0),
             qint64(builtInDialCodes().size()));
}

void TestPostgres::newerLayoutIsLeftAlone()
{
    pg::Connection connection(freshBase());
    pg::prepareBase(connection, builtInDialCodes());
    connection.query("UPDATE telvoro.\"Meta\" SET \"Value\" = $1 WHERE \"Name\" = 'SchemaVersion'",
                     {QByteArray::number(pg::SchemaVersion + 1)});
    connection.exec("DROP TABLE telvoro.\"Users\"");
    try {
        pg::prepareBase(connection, builtInDialCodes());
        QFAIL("a base of a newer layout was prepared");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("newer version")), qPrintable(e.message()));
    }
    // Nothing was made or changed in it.
    QCOMPARE(connection.query("SELECT to_regclass('telvoro.\"Users\"') IS NULL").text(0, 0), QStringLiteral("t"));
}

void TestPostgres::copyFieldsRoundTrip()
{
    pg::Connection connection(freshBase());
    connection.exec("CREATE TABLE t (n integer, v text)");
    const QList<std::optional<QByteArray>> values = {
        QByteArray("plain"), QByteArray("tab\there"), QByteArray("line\nbreak\r"), QByteArray("back\\slash \\N"),
        QByteArray(""),      std::nullopt,            QByteArray("Київ — Одеса"),
    };
    connection.copyBegin("COPY t (n, v) FROM STDIN");
    QByteArray rows;
    for (int i = 0; i < values.size(); ++i) {
        rows += QByteArray::number(i) + '\t';
        pg::appendCopyField(rows, values.at(i));
        rows += '\n';
    }
    connection.copySend(rows);
    connection.copyEnd();
    const auto stored = connection.query("SELECT v FROM t ORDER BY n");
    QCOMPARE(stored.rows(), int(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        QCOMPARE(stored.isNull(i, 0), !values.at(i).has_value());
        if (values.at(i))
            QCOMPARE(stored.bytes(i, 0), *values.at(i));
    }
}

void TestPostgres::unreachableServerIsNamed()
{
    try {
        pg::Connection connection(QStringLiteral("host=/nonexistent-socket-folder port=5999 connect_timeout=2"));
        QFAIL("connected to nothing");
    } catch (const DbError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Cannot connect to the database server:")),
                 qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestPostgres)
#include "test_postgres.moc"
