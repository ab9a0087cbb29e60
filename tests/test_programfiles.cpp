#include "about/documentation.h"
#include "db/tables.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

// Where the program looks for its tables and its documentation.
class TestProgramFiles : public QObject
{
    Q_OBJECT

private slots:
    void dataFolder_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("xdgSet");
        QTest::addColumn<QString>("expected"); // under the temporary folder
        QTest::newRow("build folder") << true << true << QStringLiteral("program/bin/Data");
        QTest::newRow("installed") << false << true << QStringLiteral("xdg/Telvoro/Data");
        QTest::newRow("installed, no XDG_DATA_HOME")
            << false << false << QStringLiteral("home/.local/share/Telvoro/Data");
    }
    void dataFolder()
    {
        QFETCH(bool, marker);
        QFETCH(bool, xdgSet);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("program/bin"));
        QVERIFY(QDir().mkpath(program));
        if (marker)
            test::writeFile(QDir(program).filePath(db::dataBesideProgramMarker()), "here\n");

        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        const bool hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        if (xdgSet)
            qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toLocal8Bit());
        else
            qunsetenv("XDG_DATA_HOME");
        const QString found = db::dataFolderFor(program);
        qputenv("HOME", oldHome);
        if (hadXdg)
            qputenv("XDG_DATA_HOME", oldXdg);
        else
            qunsetenv("XDG_DATA_HOME");

        QCOMPARE(found, dir.filePath(expected));
    }

    // The file beside the program comes first, then the installed
    // documentation folder; a folder of that name is not the file.
    void documentation_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        const QString beside = QStringLiteral("prefix/bin/readme.rtf");
        const QString installed = QStringLiteral("prefix/share/doc/telvoro/readme.rtf");
        QTest::newRow("beside the program") << QStringList{beside} << beside;
        QTest::newRow("installed") << QStringList{installed} << installed;
        QTest::newRow("both: beside wins") << QStringList{installed, beside} << beside;
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("a folder named like it") << QStringList{beside + QStringLiteral("/x")} << QString();
        QTest::newRow("another case") << QStringList{QStringLiteral("prefix/bin/README.RTF")} << QString();
    }
    void documentation()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("prefix/bin"));
        QVERIFY(QDir().mkpath(program));
        for (const QString &file : files) {
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
            test::writeFile(dir.filePath(file), "{\\rtf1 }");
        }
        const std::optional<QString> result = about::findDocumentation(program);
        QCOMPARE(result.value_or(QString()), found.isEmpty() ? QString() : dir.filePath(found));
    }

    void missingDocumentationNamesBothPlaces()
    {
        const QString text = about::documentationMissingText(QStringLiteral("/opt/telvoro/bin"));
        QVERIFY2(text.contains(QStringLiteral("/opt/telvoro/bin/readme.rtf")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("/opt/telvoro/share/doc/telvoro/readme.rtf")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "test_programfiles.moc"
