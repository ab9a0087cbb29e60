// One server base shared by several roles, through telvoro-cli, with the
// rights the README gives them: the owner makes the tables, the importer
// imports and edits, the reader reports and lists, and whatever a role may
// not do is refused naming the table and the right, changing nothing.

#include "clisupport.h"
#include "db/postgres.h"
#include "importsupport.h"
#include "pgserver.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace telvoro;

namespace {

// The shared base, and the default database of as() and run().
constexpr const char *kDatabase = "calls";

// The statements of the README's section on the server base, as the
// administrator runs them (first) and as the owner runs them (second).
struct GrantLines
{
    QStringList administrator;
    QStringList owner;
};

// Takes the statements out of the README itself, so the instructions given to users are what the
// tests run. A marker line that is not found leaves its list empty, which initTestCase() treats as
// a failure.
GrantLines readmeGrantLines()
{
    QFile readme(QStringLiteral(TELVORO_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        qFatal("README.md cannot be read");
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("## A shared base on a PostgreSQL server"));
    // The section ends before the next heading of the same level; the line break in the search
    // text keeps a ## inside a line from ending it.
    const QString section = text.mid(start, text.indexOf(QStringLiteral("\n## "), start + 1) - start);
    GrantLines lines;
    // Null until the first marker line, so indented lines ahead of it are dropped.
    QStringList *part = nullptr;
    for (const QString &line : section.split(u'\n')) {
        // Four blanks in front mark a code block in Markdown; running text of the section is
        // passed over.
        if (!line.startsWith(QStringLiteral("    ")))
            continue;
        const QString statement = line.trimmed();
        // A marker line switches the list that the following statements go to. Other lines count
        // only when they end in a semicolon, so each README statement has to stay on one line: of
        // one broken over two lines, just the last piece would be taken.
        if (statement.startsWith(QStringLiteral("-- as an administrator")))
            part = &lines.administrator;
        else if (statement.startsWith(QStringLiteral("-- as telvoro_owner")))
            part = &lines.owner;
        else if (part && statement.endsWith(u';'))
            *part << statement;
    }
    return lines;
}

} // namespace

// The tests build on each other and rely on Qt Test running the slots in the order they are
// declared: the reader lists the subscriber and the group that the importer added before.
class TestServerRoles final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importerImportsAndEdits();
    void readerReportsAndLists();
    void refusedAsTheRightIsMissing_data();
    void refusedAsTheRightIsMissing();
    void olderLayoutWaitsForTheOwner();
    void layoutVersionThatIsNoNumber_data();
    void layoutVersionThatIsNoNumber();

private:
    QString as(const QString &role, const char *database = kDatabase) const;
    test::CliResult run(const QString &role, const QStringList &args, const char *database = kDatabase) const;
    qint64 count(const char *table) const;

    // Declared before the connection, so on destruction the connection closes while the cluster
    // still stands.
    std::unique_ptr<test::PgServer> m_server;
    // Connected as the cluster's own user, for setting up and for looking at the tables whatever
    // rights the tested role has.
    std::unique_ptr<db::pg::Connection> m_admin;
    // One settings file for the runs of all roles, so that they differ in their connection string
    // only.
    test::CliFixture m_files;
};

// Swaps the user in the connection string. The blank after the name is part of the search, so
// conninfo() must have something after the user; "user=telvoro " becomes "user=telvoro_read ".
// Were the text not found, the string would stay as it is and the run would go ahead with the
// administrator's rights.
QString TestServerRoles::as(const QString &role, const char *database) const
{
    QString connInfo = m_server->conninfo(QString::fromLatin1(database));
    return connInfo.replace(QStringLiteral("user=telvoro "), QStringLiteral("user=%1 ").arg(role));
}

test::CliResult TestServerRoles::run(const QString &role, const QStringList &args, const char *database) const
{
    return m_files.run(QStringList{QStringLiteral("--database"), as(role, database)} + args);
}

// Table names have capitals, so they are quoted; unquoted, PostgreSQL would fold Calls to calls.
// The name is pasted into the statement as it stands, which suits the fixed names passed here.
qint64 TestServerRoles::count(const char *table) const
{
    return m_admin->query((QByteArray("SELECT count(*) FROM telvoro.\"") + table + '"').constData()).integer(0, 0);
}

// The order matters: the administrator's statements come first, then the owner makes the tables by
// running a command, and then the owner's statements are run on them.
void TestServerRoles::initTestCase()
{
    m_server = std::make_unique<test::PgServer>();
    if (!m_server->programsFound())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_server->reason()));
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->reason()));
    QVERIFY2(m_server->createDatabase(QString::fromLatin1(kDatabase)), qPrintable(m_server->reason()));
    // Gets no tables; olderLayoutWaitsForTheOwner() uses it to see a role other than the owner
    // meet a base not yet made.
    QVERIFY2(m_server->createDatabase(QStringLiteral("empty")), qPrintable(m_server->reason()));
    m_admin = std::make_unique<db::pg::Connection>(m_server->conninfo(QString::fromLatin1(kDatabase)));

    const GrantLines grants = readmeGrantLines();
    QVERIFY(!grants.administrator.isEmpty());
    QVERIFY(!grants.owner.isEmpty());
    for (const QString &line : grants.administrator)
        m_admin->exec(line.toUtf8().constData());

    QVERIFY(m_files.run({"settings", "--operator", "Киевстар", "--folder", TELVORO_SOURCE_DIR "/samples/kyivstar"})
                .exitCode == 0);
    // Any command that opens the base would do; listing the groups is enough to have the owner
    // make the tables.
    const test::CliResult first = run(QStringLiteral("telvoro_owner"), {"groups"});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // A connection of the owner's own, so the README's second part is run with the rights it is
    // written for.
    db::pg::Connection owner(as(QStringLiteral("telvoro_owner")));
    for (const QString &line : grants.owner)
        owner.exec(line.toUtf8().constData());
}

// Covers an import and two edits under the importer's rights. The subscriber 5550001 and the new
// group stay in the base and are looked for in readerReportsAndLists().
void TestServerRoles::importerImportsAndEdits()
{
    const test::CliResult import = run(QStringLiteral("telvoro_import"), {"import"});
    QVERIFY2(import.exitCode == 0, qPrintable(import.err));
    QVERIFY(count("Calls") > 0);
    const test::CliResult set =
        run(QStringLiteral("telvoro_import"), {"subscribers", "set", "5550001", "--name", "Иван Петров"});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    // Read through the administrator's connection, so the check does not rest on what the importer
    // is shown.
    QCOMPARE(m_admin->query("SELECT \"Name\" FROM telvoro.\"Users\" WHERE \"NumberTel\" = 5550001").text(0, 0),
             QStringLiteral("Иван Петров"));
    const test::CliResult group = run(QStringLiteral("telvoro_import"), {"groups", "add", "Бухгалтерия"});
    QVERIFY2(group.exitCode == 0, qPrintable(group.err));
}

// Runs the three reading commands with the reader's rights and looks in their output for what the
// importer stored.
void TestServerRoles::readerReportsAndLists()
{
    const test::CliResult report =
        run(QStringLiteral("telvoro_read"), {"report", "--from", "2000-01-01", "--to", "2030-12-31", "--view", "list"});
    QVERIFY2(report.exitCode == 0, qPrintable(report.err));
    // The list holds the importer's calls: a caption line and more.
    QVERIFY2(report.out.count(u'\n') > 1, qPrintable(report.out));
    const test::CliResult list = run(QStringLiteral("telvoro_read"), {"subscribers"});
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    // Number and name are parted by a tab in the list.
    QVERIFY2(list.out.contains(QStringLiteral("5550001\tИван Петров")), qPrintable(list.out));
    const test::CliResult groups = run(QStringLiteral("telvoro_read"), {"groups"});
    QVERIFY2(groups.exitCode == 0, qPrintable(groups.err));
    QVERIFY2(groups.out.contains(QStringLiteral("Бухгалтерия")), qPrintable(groups.out));
}

void TestServerRoles::refusedAsTheRightIsMissing_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("told");

    // The import is expected to stop at the subscribers' table, so the refusal names Users and not
    // Calls.
    QTest::newRow("reader imports") << "telvoro_read" << QStringList{"import"}
                                    << QStringList{"Нет права", "«Users»", "UPDATE"};
    QTest::newRow("reader sets a subscriber")
        << "telvoro_read" << QStringList{"subscribers", "set", "5550002", "--name", "Пётр"}
        << QStringList{"Нет права", "«Users»", "UPDATE"};
    QTest::newRow("reader adds a group") << "telvoro_read" << QStringList{"groups", "add", "Склад"}
                                         << QStringList{"Нет права", "«Groups»", "INSERT"};
    // Here --yes answers the question beforehand, so the command gets as far as the missing right.
    QTest::newRow("reader clears the calls")
        << "telvoro_read" << QStringList{"clear-calls", "--yes"} << QStringList{"Нет права", "«Calls»", "DELETE"};
}

// Takes the row counts before and after, so a command that fails only after writing something is
// caught too.
void TestServerRoles::refusedAsTheRightIsMissing()
{
    QFETCH(QString, role);
    QFETCH(QStringList, args);
    QFETCH(QStringList, told);
    const qint64 calls = count("Calls");
    const qint64 users = count("Users");
    const qint64 groups = count("Groups");

    // A log of its own, with calls the base does not hold yet.
    test::CliFixture files;
    const QString logs = files.tmp.filePath(QStringLiteral("logs"));
    test::writeLog(logs + QStringLiteral("/new.txt"),
                   {test::kyivstarSubscriber(QStringLiteral("7770001")), test::kyivstarCall("02.02.2005 10:00:00")});
    QCOMPARE(files.run({"settings", "--operator", "Киевстар", "--folder", logs}).exitCode, 0);

    const test::CliResult refused = files.run(QStringList{QStringLiteral("--database"), as(role)} + args);
    QCOMPARE(refused.exitCode, 1);
    // Table and right are looked for separately, which leaves the wording between them free.
    for (const QString &words : told)
        QVERIFY2(refused.err.contains(words), qPrintable(refused.err));
    QCOMPARE(count("Calls"), calls);
    QCOMPARE(count("Users"), users);
    QCOMPARE(count("Groups"), groups);
}

// Sets the stored layout version back to 0 and runs three commands in turn: the importer is
// refused, the owner brings the version up to date, and then the importer gets in.
void TestServerRoles::olderLayoutWaitsForTheOwner()
{
    // Only the number is lowered. The tables stay as they are, so the owner's step up from 0 has
    // to cope with tables already in place.
    m_admin->exec("UPDATE telvoro.\"Meta\" SET \"Value\" = '0' WHERE \"Name\" = 'SchemaVersion'");
    const test::CliResult importer = run(QStringLiteral("telvoro_import"), {"subscribers"});
    QCOMPARE(importer.exitCode, 1);
    QVERIFY2(importer.err.contains(QStringLiteral("только их владелец")), qPrintable(importer.err));
    // The refused run must not have touched the version either.
    QCOMPARE(m_admin->query("SELECT \"Value\" FROM telvoro.\"Meta\" WHERE \"Name\" = 'SchemaVersion'").text(0, 0),
             QStringLiteral("0"));

    const test::CliResult owner = run(QStringLiteral("telvoro_owner"), {"subscribers"});
    QVERIFY2(owner.exitCode == 0, qPrintable(owner.err));
    QCOMPARE(m_admin->query("SELECT \"Value\" FROM telvoro.\"Meta\" WHERE \"Name\" = 'SchemaVersion'").text(0, 0),
             QString::number(db::pg::SchemaVersion));
    const test::CliResult after = run(QStringLiteral("telvoro_import"), {"subscribers"});
    QVERIFY2(after.exitCode == 0, qPrintable(after.err));

    // Nor is a base made by a role that is not to own it.
    const test::CliResult fresh = run(QStringLiteral("telvoro_import"), {"subscribers"}, "empty");
    QCOMPARE(fresh.exitCode, 1);
    QVERIFY2(fresh.err.contains(QStringLiteral("только их владелец")), qPrintable(fresh.err));
}

void TestServerRoles::layoutVersionThatIsNoNumber_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("value");

    // Three roles take turns because the value has to be refused whoever opens the base, the owner
    // included, who could otherwise rewrite it.
    QTest::newRow("reader, a fraction") << "telvoro_read"
                                        << "1.5";
    QTest::newRow("importer, a word") << "telvoro_import"
                                      << "один";
    // A lenient conversion would drop the blanks and read 1; the stored text has to be a number
    // exactly.
    QTest::newRow("owner, spaces around") << "telvoro_owner"
                                          << " 1 ";
    QTest::newRow("owner, empty") << "telvoro_owner"
                                  << "";
    // A test value that layoutVersionThatIsNoNumber() turns into an SQL NULL; the message is
    // expected to show it as NULL.
    QTest::newRow("owner, NULL") << "telvoro_owner"
                                 << "NULL";
}

void TestServerRoles::layoutVersionThatIsNoNumber()
{
    QFETCH(QString, role);
    QFETCH(QString, value);
    // The value goes in as a parameter, where an empty optional means SQL NULL and an empty text
    // stays an empty text, so those two rows remain different cases.
    const db::pg::Params stored{value == u"NULL" ? std::nullopt : std::optional(value.toUtf8())};
    m_admin->query("UPDATE telvoro.\"Meta\" SET \"Value\" = $1 WHERE \"Name\" = 'SchemaVersion'", stored);

    const test::CliResult refused = run(role, {"subscribers"});
    // Put back before the checks, because a failing check returns at once and the bad version
    // would then spoil the rows that follow.
    m_admin->exec("UPDATE telvoro.\"Meta\" SET \"Value\" = '1' WHERE \"Name\" = 'SchemaVersion'");
    QCOMPARE(refused.exitCode, 1);
    // The message quotes the stored text unchanged, blanks included; for the empty value the
    // quotes are empty.
    QVERIFY2(refused.err.contains(QStringLiteral("не целое число: «%1»").arg(value)), qPrintable(refused.err));
}

QTEST_GUILESS_MAIN(TestServerRoles)
#include "test_serverroles.moc"
