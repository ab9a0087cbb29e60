// The subscriber and group grids on either storage: rows edited, added and
// deleted in the table files and on a server, and a row someone else changed
// or deleted meanwhile never silently overwritten. Also what a server's
// connection string is read as, what the settings dialog says of a base, and
// what a test of a connection finds. The server cases run
// against a throwaway cluster and are skipped where the machine has none.

#include "db/connectioninfo.h"
#include "db/postgres.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "db/tables.h"
#include "pgserver.h"
#include "settings/basechoice.h"
#include "subscribers/directory.h"
#include "subscribers/gridmodels.h"
#include "subscribers/subscriberviews.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace telvoro;
using namespace telvoro::settings;
using namespace telvoro::subscribers;
using Model = DirectoryTableModel;

// The tests share one server object, but no rows: a test that needs stored data makes a new base,
// a temporary folder or a new database on the cluster. Where a case needs both storages, its data
// function supplies the "server" column and the same body runs once for either.
class TestDirectoryGrids final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void connectionStringFields_data();
    void connectionStringFields();
    void baseDescriptions_data();
    void baseDescriptions();
    void probeSaysWhatServerHolds();

    void gridsEditRows_data() { storages(); }
    void gridsEditRows();
    void changedMeanwhileIsNotOverwritten_data();
    void changedMeanwhileIsNotOverwritten();
    void ownSavesFollowEachOther_data() { storages(); }
    void ownSavesFollowEachOther();
    void directoryFollowsTheBase_data() { storages(); }
    void directoryFollowsTheBase();
    void modelServesOneStorage();

private:
    // Adds the "server" column that filledBase() fetches, so a test calling filledBase() needs a
    // data function with that column.
    void storages();
    // A fresh base of the row's storage with two groups and three subscribers.
    db::BaseLocation filledBase();
    // Needs a running cluster: a database that cannot be created ends the whole run, so callers
    // ask isRunning() first.
    db::BaseLocation freshServerBase();
    // Runs SQL as another program would, on the base's own storage.
    void otherWriter(const db::BaseLocation &base, const char *sql);

    // Set once in initTestCase() and used by the later tests, which take the reason for a skip
    // from it.
    std::unique_ptr<test::PgServer> m_server;
    // Keeps the temporary folders until the fixture goes. A QTemporaryDir removes its folder when
    // destroyed, while the bases handed out hold nothing but the path.
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
    // Number of the last database made; it keeps their names apart.
    int m_bases = 0;
};

// Qt Test calls this once before the other tests. The object is made even where no cluster can be
// had, so the tests can ask isRunning() and reason() without a null check.
void TestDirectoryGrids::initTestCase()
{
    m_server = std::make_unique<test::PgServer>();
}

void TestDirectoryGrids::storages()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("table files") << false;
    QTest::newRow("server") << true;
}

db::BaseLocation TestDirectoryGrids::freshServerBase()
{
    // The counter goes up first, so the names run grids1, grids2 and so on, and no test meets the
    // rows of another.
    const QString name = QStringLiteral("grids%1").arg(++m_bases);
    // QVERIFY returns without a value, so it cannot stand in a function that returns a base;
    // qFatal ends the program instead.
    if (!m_server->createDatabase(name))
        qFatal("%s", qPrintable(m_server->reason()));
    return db::BaseLocation{{}, m_server->conninfo(name)};
}

db::BaseLocation TestDirectoryGrids::filledBase()
{
    // Reads the current data row of the calling test, not an argument.
    QFETCH(bool, server);
    db::BaseLocation base;
    if (server) {
        // The base returned here has neither folder nor connection string. SERVER_OR_SKIP
        // recognises it by that and skips in the test itself, so it must come right after the call
        // and before the base is used.
        if (!m_server->isRunning())
            return base;
        base = freshServerBase();
    } else {
        m_dirs.push_back(std::make_unique<QTemporaryDir>());
        // QTemporaryDir has made the outer folder alone; "Data" does not exist yet when
        // prepareBase() gets the path.
        base.dataFolder = m_dirs.back()->filePath(QStringLiteral("Data"));
    }
    // The base is prepared before a store is opened on it, for both storages.
    db::prepareBase(base);
    const auto groups = db::openGroupsStore(base);
    // The order of the appends matters: the groups get the keys 1 and 2, which the subscribers
    // below and the SQL of later tests refer to.
    groups->append(QStringLiteral("Бухгалтерия"));
    groups->append(QStringLiteral("Склад"));
    const auto users = db::openUsersStore(base);
    // One object is reused for the three rows, so a field that is not set again would carry over
    // from the row before. That is why the group is cleared explicitly for the second row.
    Subscriber s;
    s.name = QStringLiteral("Анна");
    s.numberTel = 501234567;
    s.groupId = 1;
    s.abonplata = 25.5;
    users->append(s);
    s.name = QStringLiteral("Борис");
    s.numberTel = 677654321;
    s.groupId = std::nullopt; // a NULL compares like any other value
    // 0.1 has no exact binary form, so a later save of this row also shows that a stored fee still
    // compares equal to the one the grid read.
    s.abonplata = 0.1;
    users->append(s);
    s.name = QStringLiteral("Вера");
    s.numberTel = 931112233;
    s.groupId = 2;
    s.abonplata = 0;
    users->append(s);
    return base;
}

// A macro because QSKIP returns from the function it stands in, which has to be the test. The
// condition is true for the empty base alone: one on a server has a connection string, one in
// files has a folder.
#define SERVER_OR_SKIP(base)                                                                                           \
    do {                                                                                                               \
        if (!(base).onServer() && (base).dataFolder.isEmpty())                                                         \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_server->reason()));                         \
    } while (false)

// Opens a connection of its own and closes it on return, so the change is in the storage before
// the test goes on and the grid under test is told nothing of it.
void TestDirectoryGrids::otherWriter(const db::BaseLocation &base, const char *sql)
{
    if (base.onServer()) {
        db::pg::Connection server(base.connInfo);
        // Lets one statement with bare table names such as "Users" serve the server as well as the
        // files.
        server.exec("SET search_path = telvoro");
        server.exec(sql);
        return;
    }
    // The files keep one table each: the statement names the table it needs.
    const db::Table table = QByteArray(sql).contains("Groups") ? db::Table::Groups : db::Table::Users;
    // The test above looks for "Groups" with its s, so a statement setting "GroupID" in "Users"
    // still opens the users file.
    db::Database file(db::tablePath(base.dataFolder, table), db::Database::Mode::ReadWrite);
    file.exec(sql);
}

void TestDirectoryGrids::connectionStringFields_data()
{
    QTest::addColumn<QString>("connInfo");
    QTest::addColumn<QStringList>("fields"); // keyword=value, sorted; none when it does not read
    QTest::addColumn<bool>("reads");

    QTest::newRow("keywords") << "host=db.example port=5433 dbname=calls user=anna"
                              << QStringList{"dbname=calls", "host=db.example", "port=5433", "user=anna"} << true;
    // User, host and database come from the parts of the address and the options from its query,
    // all under the same keywords as in the other form.
    QTest::newRow("uri with options") << "postgresql://anna@db.example/calls?sslmode=verify-full&connect_timeout=5"
                                      << QStringList{"connect_timeout=5", "dbname=calls", "host=db.example",
                                                     "sslmode=verify-full", "user=anna"}
                                      << true;
    QTest::newRow("socket folder") << "host=/run/postgresql dbname=calls"
                                   << QStringList{"dbname=calls", "host=/run/postgresql"} << true;
    // A list of hosts or ports stays one value with its commas; it is not split into pairs.
    QTest::newRow("several ports") << "host=a,b port=5432,5433" << QStringList{"host=a,b", "port=5432,5433"} << true;
    // The C++ literal gives \' inside the quoted value, which reads as a plain quote: a\'b becomes
    // a'b.
    QTest::newRow("quotes in an option") << "host=db options='-c search_path=a\\'b'"
                                         << QStringList{"host=db", "options=-c search_path=a'b"} << true;
    // The string counts as readable, yet the password is missing from the fields without an error.
    QTest::newRow("password left out") << "host=db password=secret" << QStringList{"host=db"} << true;
    // The quote is never closed, so the result is no value at all rather than the fields read so
    // far.
    QTest::newRow("does not read") << "host='db" << QStringList() << false;
}

void TestDirectoryGrids::connectionStringFields()
{
    QFETCH(QString, connInfo);
    QFETCH(bool, reads);
    const std::optional<db::ConnInfoFields> fields = db::connInfoFields(connInfo);
    QCOMPARE(fields.has_value(), reads);
    QStringList read;
    for (const auto &[keyword, value] : fields.value_or(db::ConnInfoFields()))
        read << keyword + u'=' + value;
    // The expected lists are sorted, so the order in which the fields are returned does not
    // matter.
    read.sort();
    // QTEST fetches the expected value from the named column itself, so that column has no QFETCH
    // above.
    QTEST(read, "fields");
}

void TestDirectoryGrids::baseDescriptions_data()
{
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("connInfo");
    QTest::addColumn<QString>("description");

    QTest::newRow("files") << "/home/anna/Data"
                           << ""
                           << "файлы таблиц в папке /home/anna/Data";
    // A connection string takes precedence over the folder given with it. Options such as sslmode
    // are left out of the description.
    QTest::newRow("host, port, base, user")
        << "/home/anna/Data"
        << "postgresql://anna@db.example:5433/calls?sslmode=require"
        << "PostgreSQL: сервер db.example, порт 5433, база calls, пользователь anna";
    // A host that starts with a slash is the folder of a socket, and is described as one.
    QTest::newRow("socket") << ""
                            << "host=/run/postgresql dbname=calls"
                            << "PostgreSQL: сокет в /run/postgresql, база calls";
    // Without a host the server is taken to be on this computer.
    QTest::newRow("local default") << ""
                                   << "dbname=calls"
                                   << "PostgreSQL: сервер на этом компьютере, база calls";
    QTest::newRow("service") << ""
                             << "service=calls"
                             << "PostgreSQL: служба calls";
    // The description says that there is a password but shows no part of the string.
    QTest::newRow("password put in by hand") << ""
                                             << "host=db password=secret"
                                             << "строка подключения в настройках содержит пароль и не используется";
    QTest::newRow("unreadable") << ""
                                << "host='db"
                                << "строка подключения в настройках не читается и не используется";
}

void TestDirectoryGrids::baseDescriptions()
{
    QFETCH(QString, dataFolder);
    QFETCH(QString, connInfo);
    QTEST(describeBase(db::BaseLocation{dataFolder, connInfo}), "description");
}

// Follows one database through its states, so the order of the steps counts: empty, prepared with
// one group, marked with a newer format. A database that does not exist comes last.
void TestDirectoryGrids::probeSaysWhatServerHolds()
{
    // The refusal needs no server, so it is checked before the skip and runs on machines without a
    // cluster too.
    const BaseProbe refused = probeServerBase(QStringLiteral("host=db password=secret"));
    QVERIFY(!refused.connected);
    QVERIFY2(refused.text.startsWith(QStringLiteral("Нет соединения: Строка подключения содержит пароль")),
             qPrintable(refused.text));
    // The text is meant for display, so the password must not be repeated in it.
    QVERIFY(!refused.text.contains(QStringLiteral("secret")));

    if (!m_server->isRunning())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster: ") + m_server->reason()));
    const db::BaseLocation base = freshServerBase();
    BaseProbe probe = probeServerBase(base.connInfo);
    QVERIFY(probe.connected);
    // The name ends in a running number, so the check stops at its fixed part.
    QVERIFY2(probe.text.contains(QStringLiteral("база «grids")), qPrintable(probe.text));
    // Has to come before prepareBase(): at this point the database exists but holds no tables of
    // the program.
    QVERIFY2(probe.text.endsWith(QStringLiteral("Базы звонков в ней ещё нет: она будет создана при первом "
                                                "использовании.")),
             qPrintable(probe.text));

    db::prepareBase(base);
    db::openGroupsStore(base)->append(QStringLiteral("Склад"));
    probe = probeServerBase(base.connInfo);
    QVERIFY2(probe.text.endsWith(
                 QStringLiteral("В ней база звонков формата %1: абонентов 0, групп 1.").arg(db::pg::SchemaVersion)),
             qPrintable(probe.text));

    {
        // The inner block closes this connection before the next probe opens its own.
        db::pg::Connection server(base.connInfo);
        server.exec("UPDATE telvoro.\"Meta\" SET \"Value\" = '99' WHERE \"Name\" = 'SchemaVersion'");
    }
    probe = probeServerBase(base.connInfo);
    QVERIFY2(probe.text.endsWith(QStringLiteral("более новой версии программы (формат 99): эта версия её не "
                                                "изменит.")),
             qPrintable(probe.text));

    // The cluster answers here but the database is missing; the text must still name it.
    probe = probeServerBase(m_server->conninfo(QStringLiteral("no_such_base")));
    QVERIFY(!probe.connected);
    QVERIFY2(probe.text.startsWith(QStringLiteral("Нет соединения: ")) && probe.text.contains("no_such_base"),
             qPrintable(probe.text));
}

// Edits, a new row and a deletion reach the table, in stored order, with the
// row number standing for the key.
void TestDirectoryGrids::gridsEditRows()
{
    const db::BaseLocation base = filledBase();
    SERVER_OR_SKIP(base);
    Model users(Model::Kind::Users, Model::storageOf(base));
    QVERIFY2(users.open(base), qPrintable(users.lastError()));
    QCOMPARE(users.rowCount(), 3);
    QCOMPARE(users.index(0, Model::UserName).data().toString(), QStringLiteral("Анна"));
    QVERIFY(users.index(1, Model::UserGroup).data().isNull());
    QCOMPARE(users.index(2, Model::UserNumber).data().toLongLong(), 931112233);
    QCOMPARE(users.index(0, Model::UserFee).data().toDouble(), 25.5);
    // The key is kept because the deletion below moves this row from place 1 to place 0.
    const qint64 boris = users.index(1, Model::UserRowId).data().toLongLong();

    // Counts refusals over all the edits below; none of them meets a foreign change, so the count
    // must stay 0.
    QSignalSpy refused(&users, &Model::writeRefused);
    // Two fields of one row are edited and then written by a single submit(). The group is given
    // as text, as an editor would, and is stored as the number 2.
    QVERIFY(users.setData(users.index(1, Model::UserName), QStringLiteral("Борис Петрович")));
    QVERIFY(users.setData(users.index(1, Model::UserGroup), QStringLiteral("2")));
    QVERIFY(users.submit());

    // The new row goes behind the three existing ones, hence index 3.
    const int added = users.appendRow();
    QCOMPARE(added, 3);
    QVERIFY(users.setData(users.index(added, Model::UserName), QStringLiteral("Галина")));
    QVERIFY(users.setData(users.index(added, Model::UserNumber), QStringLiteral("445556677")));
    QVERIFY(users.submit());
    QCOMPARE(users.rowCount(), 4);
    // The key given by the storage is in the grid straight after submit(), with no new open() in
    // between.
    QVERIFY(users.index(3, Model::UserRowId).data().toLongLong() > boris);

    // A deletion is written at once and needs no submit().
    QVERIFY(users.deleteRow(0));
    QCOMPARE(refused.count(), 0);

    // Read through a store of its own, so the checks see what was stored and not what the grid
    // remembers. With the first row gone, the edited row is at 0 and the added one at 2.
    QList<Subscriber> rows = db::openUsersStore(base)->all();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).rowId, boris);
    QCOMPARE(rows.at(0).name, QStringLiteral("Борис Петрович"));
    QCOMPARE(rows.at(0).groupId, std::optional<qint64>(2));
    QCOMPARE(rows.at(0).numberTel, std::optional<qint64>(677654321)); // untouched fields stay
    QCOMPARE(rows.at(2).name, QStringLiteral("Галина"));
    QCOMPARE(rows.at(2).numberTel, std::optional<qint64>(445556677));

    Model groups(Model::Kind::Groups, Model::storageOf(base));
    QVERIFY2(groups.open(base), qPrintable(groups.lastError()));
    QCOMPARE(groups.rowCount(), 2);
    QVERIFY(groups.setData(groups.index(1, Model::GroupName), QStringLiteral("Склад №2")));
    QVERIFY(groups.submit());
    const int group = groups.appendRow();
    QVERIFY(groups.setData(groups.index(group, Model::GroupName), QStringLiteral("Охрана")));
    QVERIFY(groups.submit());
    // Rows count from 0 and keys from 1, so row 2 holds the group with key 3.
    QCOMPARE(groups.groupInd(2), std::optional<qint64>(3));
    const QList<SubscriberGroup> stored = db::openGroupsStore(base)->all();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(1).name, QStringLiteral("Склад №2"));
    QCOMPARE(stored.at(2).ind, 3);
}

void TestDirectoryGrids::changedMeanwhileIsNotOverwritten_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("groups");      // which grid
    QTest::addColumn<bool>("deleting");    // the grid deletes the row rather than editing it
    QTest::addColumn<QByteArray>("other"); // what someone else did to the first row meanwhile

    // Seven conflicts on two storages make fourteen rows.
    for (const bool server : {false, true}) {
        const char *where = server ? "server" : "files";
        // Starts a row with its storage already filled in and returns it, so the caller streams
        // the other three columns in their order.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", where, name) << server;
        };
        // The statement has no WHERE; the test adds one that limits it to the first row.
        row("users: another field changed") << false << false << QByteArray("UPDATE \"Users\" SET \"Abonplata\" = 99");
        row("users: the same field changed")
            << false << false << QByteArray("UPDATE \"Users\" SET \"Name\" = 'Анна Б.'");
        row("users: a value set to NULL") << false << false << QByteArray("UPDATE \"Users\" SET \"GroupID\" = NULL");
        // This one brings its own condition, so the test adds none.
        row("users: row deleted") << false << false
                                  << QByteArray("DELETE FROM \"Users\" WHERE \"NumberTel\" = 501234567");
        // The condition added later looks for the old number, which the row still has when the
        // statement runs.
        row("users: deleting a changed row") << false << true << QByteArray("UPDATE \"Users\" SET \"NumberTel\" = 1");
        row("groups: renamed") << true << false << QByteArray("UPDATE \"Groups\" SET \"Name\" = 'Бух.'");
        row("groups: deleting a renamed group")
            << true << true << QByteArray("UPDATE \"Groups\" SET \"Name\" = 'Бух.'");
    }
}

void TestDirectoryGrids::changedMeanwhileIsNotOverwritten()
{
    QFETCH(bool, groups);
    QFETCH(bool, deleting);
    QFETCH(QByteArray, other);
    const db::BaseLocation base = filledBase();
    SERVER_OR_SKIP(base);
    Model model(groups ? Model::Kind::Groups : Model::Kind::Users, Model::storageOf(base));
    QVERIFY2(model.open(base), qPrintable(model.lastError()));
    QSignalSpy refused(&model, &Model::writeRefused);
    // Taken before the other program writes, as the count the grid is compared with at the end.
    const int rowsBefore = model.rowCount();

    // The other program's change lands after the grid read the rows.
    QByteArray sql = other;
    // Without a condition the statement would change every row of the table, not just the one the
    // grid is about to write.
    if (!sql.contains("WHERE"))
        sql += groups ? " WHERE \"Ind\" = 1" : " WHERE \"NumberTel\" = 501234567";
    otherWriter(base, sql.constData());

    bool written;
    if (deleting) {
        // A deletion meets the conflict in the call itself, an edit not before submit(); setData()
        // alone must still succeed.
        written = model.deleteRow(0);
    } else {
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("Моё имя")));
        written = model.submit();
    }
    QVERIFY(!written);
    QCOMPARE(refused.count(), 1);
    // The first argument of the signal is the message for the user.
    const QString message = refused.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("Запись изменена или удалена другим пользователем")),
             qPrintable(message));
    QVERIFY2(message.contains(deleting ? QStringLiteral("Она не удалена") : QStringLiteral("не сохранены")),
             qPrintable(message));

    // The grid now shows what the table holds, and that is the other's work.
    QVERIFY(!model.isDirty());
    const bool rowGone = other.startsWith("DELETE");
    // If the other program deleted the row, the grid must lose it as well, 3 rows becoming 2;
    // otherwise the count stays, even where the grid wanted to delete.
    QCOMPARE(model.rowCount(), rowGone ? rowsBefore - 1 : rowsBefore);
    for (int r = 0; r < model.rowCount(); ++r)
        QVERIFY(model.index(r, 0).data().toString() != QStringLiteral("Моё имя"));
    if (groups) {
        // Both group cases rename the first group, so one set of checks serves the edit and the
        // deletion: two groups remain, the first under its new name.
        const QList<SubscriberGroup> stored = db::openGroupsStore(base)->all();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).name, QStringLiteral("Бух."));
        QCOMPARE(model.index(0, Model::GroupName).data().toString(), QStringLiteral("Бух."));
    } else {
        const QList<Subscriber> stored = db::openUsersStore(base)->all();
        QCOMPARE(stored.size(), rowGone ? 2 : 3);
        if (!rowGone)
            QVERIFY(stored.at(0).name != QStringLiteral("Моё имя"));
    }
}

// A row saved twice from the grid, and a row next to one changed by someone
// else, are no conflicts: only the row itself counts, as the grid last wrote it.
void TestDirectoryGrids::ownSavesFollowEachOther()
{
    const db::BaseLocation base = filledBase();
    SERVER_OR_SKIP(base);
    Model users(Model::Kind::Users, Model::storageOf(base));
    QVERIFY(users.open(base));
    QSignalSpy refused(&users, &Model::writeRefused);
    // Changes the third row after the grid has read it. The saves below touch the first two rows
    // and must not be refused for it.
    otherWriter(base, "UPDATE \"Users\" SET \"Abonplata\" = 7 WHERE \"NumberTel\" = 931112233");

    // The fee is typed with a comma and stored as 12.5.
    QVERIFY(users.setData(users.index(1, Model::UserFee), QStringLiteral("12,5")));
    QVERIFY(users.submit());
    // This save works only if the grid now compares with the fee of 12.5 it has just written;
    // against the 0.1 it first read, the row would look changed by someone else.
    QVERIFY(users.setData(users.index(1, Model::UserGroup), QStringLiteral("1")));
    QVERIFY(users.submit());
    // An empty text stands for no group. The next write to this row then has to find NULL equal to
    // NULL.
    QVERIFY(users.setData(users.index(1, Model::UserGroup), QString())); // back to NULL
    QVERIFY(users.submit());
    // Takes the row and the group's key and writes at once, without submit().
    QVERIFY(users.assignGroup(1, 2));
    QVERIFY(users.setData(users.index(0, Model::UserName), QStringLiteral("Анна Б.")));
    QVERIFY(users.submit());
    QCOMPARE(refused.count(), 0);

    const QList<Subscriber> stored = db::openUsersStore(base)->all();
    QCOMPARE(stored.at(0).name, QStringLiteral("Анна Б."));
    QCOMPARE(stored.at(1).abonplata, 12.5);
    QCOMPARE(stored.at(1).groupId, std::optional<qint64>(2));
    QCOMPARE(stored.at(2).abonplata, 7.0);

    // A drop on a group is a save like any other: someone else's change wins.
    otherWriter(base, "UPDATE \"Users\" SET \"Name\" = 'Вера В.' WHERE \"NumberTel\" = 931112233");
    // The third row is in group 2 and would go to group 1; the refusal leaves it where it was.
    QVERIFY(!users.assignGroup(2, 1));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(db::openUsersStore(base)->all().at(2).groupId, std::optional<qint64>(2));
    // After the refusal the grid shows the other program's name for the row, so it has read the
    // table again.
    QCOMPARE(users.index(2, Model::UserName).data().toString(), QStringLiteral("Вера В."));
}

// The tree's content and the directory commands read and write the base.
void TestDirectoryGrids::directoryFollowsTheBase()
{
    const db::BaseLocation base = filledBase();
    SERVER_OR_SKIP(base);
    // The result is the new group's key, following 1 and 2.
    QCOMPARE(addGroup(base, QStringLiteral("Охрана")), 3);
    // Fields left unset in the change keep their stored values; the group is given by name, not by
    // key.
    SubscriberChange change;
    change.groupName = QStringLiteral("Охрана");
    change.fee = 10;
    QVERIFY(!setSubscriber(base, 677654321, change).added);
    // An unknown number adds a subscriber, even with an empty change.
    QVERIFY(setSubscriber(base, 123, {}).added);

    const QList<DirectoryEntry> entries = listSubscribers(base);
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.at(1).groupName, std::optional<QString>(QStringLiteral("Охрана")));
    QCOMPARE(entries.at(1).subscriber.abonplata, 10.0);
    // The added subscriber comes last, in stored order.
    QCOMPARE(entries.at(3).subscriber.numberTel, std::optional<qint64>(123));

    const SubscriberViewsContent views = readSubscriberViews(base);
    QVERIFY2(!views.error, qPrintable(views.error.value_or(QString())));
    QStringList roots;
    for (const GroupNode &root : views.roots)
        roots << QStringLiteral("%1 (%2)").arg(root.text).arg(root.members.size());
    // The groups come in stored order, and the subscribers without one follow under a root of
    // their own. The second subscriber moved to the new group above, so the added number is the
    // one left without.
    QCOMPARE(roots, (QStringList{"Бухгалтерия (1)", "Склад (1)", "Охрана (1)", "Без группы (1)"}));
}

// A model's storage is fixed when it is made, and open() refuses a base of the other kind. No case
// here needs a running server.
void TestDirectoryGrids::modelServesOneStorage()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("Data"));
    db::prepareDataFolder(data);
    Model server(Model::Kind::Users, Model::Storage::Server);
    QVERIFY(!server.open(data));
    QVERIFY(!server.isOpen());
    Model files(Model::Kind::Users, Model::Storage::Files);
    // The folder holds valid table files, but the connection string makes this a server base, and
    // the model does not fall back to the files.
    QVERIFY(!files.open(db::BaseLocation{data, QStringLiteral("host=db")}));
    // A refused open() does not spoil the model: the same object then opens a base of its own
    // kind.
    QVERIFY(files.open(data));
    // A server connection string with a password is refused before any
    // connection is tried.
    QVERIFY(!server.open(db::BaseLocation{{}, QStringLiteral("host=db password=secret")}));
    QVERIFY2(server.lastError().startsWith(QStringLiteral("Строка подключения содержит пароль")),
             qPrintable(server.lastError()));
}

QTEST_GUILESS_MAIN(TestDirectoryGrids)
#include "test_directorygrids.moc"
