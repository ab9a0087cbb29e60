// A connection string's password never reaches a message: the check of a
// string and libpq's words about it show it as "****".

#include "db/connectioninfo.h"
#include "db/postgres.h"

#include <QTest>

using namespace telvoro;

class TestConnectionInfo : public QObject
{
    Q_OBJECT

private slots:
    void maskedInText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("connInfo");
        QTest::addColumn<QString>("masked");
        QTest::newRow("a quoted uri") << "in URI: \"postgresql://u:pw1@[::1/db\""
                                      << ""
                                      << "in URI: \"postgresql://u:****@[::1/db\"";
        QTest::newRow("a postgres: uri") << "postgres://anna:pw1@db/calls"
                                         << ""
                                         << "postgres://anna:****@db/calls";
        QTest::newRow("a keyword") << "host=db password=pw1 port=x"
                                   << ""
                                   << "host=db password=**** port=x";
        QTest::newRow("a quoted keyword") << "host=db password = 'p w\\'1' port=x"
                                          << ""
                                          << "host=db password = **** port=x";
        QTest::newRow("a uri query") << "postgresql://db/calls?password=pw1&sslmode=x"
                                     << ""
                                     << "postgresql://db/calls?password=****&sslmode=x";
        QTest::newRow("the password alone, from the uri") << "invalid percent-encoded token: \"s%zzret\""
                                                          << "postgresql://u:s%zzret@host/db"
                                                          << "invalid percent-encoded token: \"****\"";
        QTest::newRow("the password alone, decoded") << "bad: p@ss w"
                                                     << "postgresql://u:p%40ss%20w@host/db"
                                                     << "bad: ****";
        QTest::newRow("the password alone, from a keyword") << "near \"k3y w0rd\""
                                                            << "host=h password='k3y w0rd"
                                                            << "near \"****\"";
        QTest::newRow("a user without a password") << "postgresql://anna@db/calls"
                                                   << "postgresql://anna@db/calls"
                                                   << "postgresql://anna@db/calls";
        QTest::newRow("nothing to hide") << "invalid connection option \"colour\""
                                         << "host=db colour=blue"
                                         << "invalid connection option \"colour\"";
    }

    void maskedInText()
    {
        QFETCH(QString, text);
        QFETCH(QString, connInfo);
        QFETCH(QString, masked);
        QCOMPARE(db::maskPasswords(text, connInfo), masked);
    }

    // Strings libpq refuses, quoting them or a part of them: the check's
    // message names the fault and shows no password.
    void checkShowsNoPassword_data()
    {
        QTest::addColumn<QString>("connInfo");
        QTest::addColumn<QString>("password");
        QTest::newRow("an unclosed address") << "postgresql://u:Pa55wd@[::1/db"
                                             << "Pa55wd";
        QTest::newRow("a bad percent code") << "postgresql://u:Pa%zz55wd@host/db"
                                            << "Pa%zz55wd";
        QTest::newRow("a bad query") << "postgresql://u:Pa55wd@host/db?colour=blue"
                                     << "Pa55wd";
        QTest::newRow("a keyword string") << "password=Pa55wd colour=blue"
                                          << "Pa55wd";
        QTest::newRow("an unclosed quote") << "host=db password='Pa55wd"
                                           << "Pa55wd";
    }

    void checkShowsNoPassword()
    {
        QFETCH(QString, connInfo);
        QFETCH(QString, password);
        const QString problem = db::pg::connInfoProblem(connInfo);
        QVERIFY2(problem.startsWith("Строка подключения "), qPrintable(problem));
        QVERIFY2(!problem.contains(password) && !problem.contains("55wd"), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestConnectionInfo)
#include "test_connectioninfo.moc"
