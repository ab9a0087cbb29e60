#include "base/regfilestore.h"
#include "base/settings.h"
#include "clisupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <QThread>

using namespace telvoro;

namespace {

// Every value of the settings key and its subkey, by "key\\name".
QMap<QString, RegValue> allValues(const QString &reg)
{
    RegFileStore store(reg);
    QMap<QString, RegValue> values;
    for (const QString &key : {kSettingsKey, kTypeStrKey}) {
        for (const QString &name : store.valueNames(key))
            values.insert(key + u'\\' + name, *store.value(key, name));
    }
    return values;
}

QString text(RegFileStore &store, const QString &key, const QString &name)
{
    const std::optional<RegValue> v = store.value(key, name);
    return v ? v->text : QStringLiteral("<missing>");
}

} // namespace

class TestCliSettings : public QObject
{
    Q_OBJECT

private slots:
    void operatorFolderAndMaskAreSaved()
    {
        const test::CliFixture f;
        const QString &reg = f.settingsFile;
        QDir(f.tmp.path()).mkdir("logs");

        // A relative folder is taken from where the command runs.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(f.tmp.path());
        const test::CliResult r =
            f.run({"settings", "--operator", "UMC (без разд.)", "--folder", "logs", "--mask", "u*.txt"});
        QDir::setCurrent(cwd);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        RegFileStore store(reg);
        const QString logs = QDir(f.tmp.path()).absoluteFilePath("logs");
        QCOMPARE(text(store, kSettingsKey, "DP"), logs);
        QCOMPARE(text(store, kSettingsKey, "FF"), QStringLiteral("u*.txt")); // the mask given wins over the preset's
        QCOMPARE(text(store, kSettingsKey, "OperGSM"), QStringLiteral("UMC (без разд.)"));
        QCOMPARE(store.value(kSettingsKey, "lDir")->dword, 19u);
        QCOMPARE(store.value(kSettingsKey, "FieldType")->dword, 1u);
        QCOMPARE(text(store, kTypeStrKey, "Val9"), QStringLiteral("GINm"));
        QCOMPARE(store.valueNames(kTypeStrKey).size(), 50);
        // The first-start values are there too, so the program reads the store.
        QVERIFY(store.value(kSettingsKey, "DB"));

        // What was saved is printed.
        QVERIFY2(r.out.contains("OperGSM   строка     \"UMC (без разд.)\""), qPrintable(r.out));
        QVERIFY(r.out.contains("Param24   строка     \"Роуминг\""));

        ReportOptions options;
        CurrentSettings current;
        loadSettings(store, options, current);
        QCOMPARE(current.profile.fields[FieldPrice].position, 101);
        QCOMPARE(current.typeMap.size(), 25);
    }

    // A second run keeps what the first stored and changes only what it is given.
    void laterRunsEditTheStoredSettings()
    {
        const test::CliFixture f;
        const QString &reg = f.settingsFile;
        test::CliResult r = f.run({"settings", "--operator", "Киевстар", "--folder", "/srv/x"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = f.run({"settings", "--mask", "*.txt"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        RegFileStore store(reg);
        QCOMPARE(text(store, kSettingsKey, "FF"), QStringLiteral("*.txt"));
        QCOMPARE(text(store, kSettingsKey, "DP"), QStringLiteral("/srv/x"));
        QCOMPARE(text(store, kSettingsKey, "OperGSM"), QStringLiteral("Киевстар"));
        QCOMPARE(text(store, kTypeStrKey, "Val3"), QStringLiteral("Исходящий  GSM-GSM"));
        QCOMPARE(store.valueNames(kTypeStrKey).size(), 24);
    }

    void unknownOperatorIsRefused()
    {
        const test::CliFixture f;
        const QString &reg = f.settingsFile;
        const test::CliResult r = f.run({"settings", "--operator", "Life"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("неизвестный оператор 'Life'"), qPrintable(r.err));
        for (const char *name : {"\"Киевстар\"", "\"UMC (с разд.)\"", "\"UMC (без разд.)\""})
            QVERIFY2(r.err.contains(QString::fromUtf8(name)), qPrintable(r.err));
        QVERIFY(!QFile::exists(reg));
    }

    // Without an operator on a new store the layout is empty, and the save
    // stops at the first position as the dialog's does, after DP and FF.
    void killedSaveLeavesTheOldSettingsOrTheNew()
    {
        // One operator's settings are replaced by another's, and the command
        // is killed at points spread over its whole run: what is left is the
        // one or the other, never a mix.
        const test::CliFixture f;
        const QString &reg = f.settingsFile;
        QVERIFY(f.run({"settings", "--operator", "Киевстар", "--folder", f.tmp.filePath("old"), "--mask", "old*.txt"})
                    .exitCode == 0);
        const QByteArray oldBytes = test::readFile(reg);
        const QMap<QString, RegValue> oldValues = allValues(reg);

        const QStringList change = {"settings", "--operator", "UMC (без разд.)", "--folder", f.tmp.filePath("new"),
                                    "--mask",   "new*.txt"};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(f.run(change).exitCode == 0);
        const qint64 runNs = clock.nsecsElapsed();
        const QMap<QString, RegValue> newValues = allValues(reg);
        QVERIFY(newValues != oldValues);

        constexpr int kKills = 60;
        int oldSeen = 0, newSeen = 0;
        for (int i = 0; i < kKills; ++i) {
            test::writeFile(reg, oldBytes);
            QProcess process;
            f.start(process, change);
            QVERIFY(process.waitForStarted());
            // Up to twice the time of a whole run, so the last kills come
            // after the save even on a busy machine.
            QThread::usleep(quint64(runNs * 2 * i / kKills / 1000));
            process.kill();
            QVERIFY(process.waitForFinished());

            const QMap<QString, RegValue> left = allValues(reg);
            if (left == oldValues) {
                ++oldSeen;
            } else if (left == newValues) {
                ++newSeen;
            } else {
                QStringList mixed;
                for (auto it = left.cbegin(); it != left.cend(); ++it) {
                    if (oldValues.value(it.key()) != *it)
                        mixed << it.key();
                }
                QFAIL(qPrintable(
                    QStringLiteral("kill %1: a mix; changed from the old: %2").arg(i).arg(mixed.join(", "))));
            }
        }
        QVERIFY2(oldSeen > 0 && newSeen > 0, qPrintable(QStringLiteral("old %1, new %2").arg(oldSeen).arg(newSeen)));

        // The next save clears away what killed saves left beside the file.
        QVERIFY(f.run(change).exitCode == 0);
        const QString leftBeside = u'.' + QFileInfo(reg).fileName() + u'*';
        QCOMPARE(QDir(f.tmp.path()).entryList({leftBeside}, QDir::Files | QDir::Hidden), QStringList());
    }

    void folderWithoutALayoutWritesNothing_data()
    {
        QTest::addColumn<bool>("storeExists");
        QTest::newRow("fresh store") << false;
        QTest::newRow("first-start values only") << true;
    }

    void folderWithoutALayoutWritesNothing()
    {
        // Saving would stop at the empty first position after DP and FF:
        // the command says what it needs instead and leaves the store alone.
        QFETCH(bool, storeExists);
        const test::CliFixture f;
        const QString &reg = f.settingsFile;
        if (storeExists)
            QCOMPARE(f.run({"settings"}).exitCode, 0);
        const QByteArray before = test::readFile(reg);

        const test::CliResult r = f.run({"settings", "--folder", "/srv/logs"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("сначала выберите оператора параметром --operator") && r.err.contains("\"Киевстар\""),
                 qPrintable(r.err));
        QCOMPARE(QFile::exists(reg), storeExists);
        QCOMPARE(test::readFile(reg), before);

        // With the operator the same folder goes through.
        const test::CliResult ok = f.run({"settings", "--operator", "Киевстар", "--folder", "/srv/logs"});
        QVERIFY2(ok.exitCode == 0, qPrintable(ok.err));
        RegFileStore store(reg);
        QCOMPARE(text(store, kSettingsKey, "DP"), QStringLiteral("/srv/logs"));
    }

    // The base: stored as given, "" back to the table files; a string with a
    // password is refused and never stored; one put in by hand is not printed.
    void baseIsStoredWithoutPassword()
    {
        const test::CliFixture f;
        const QString &reg = f.settingsFile;
        test::CliResult r =
            f.run({"settings", "--operator", "Киевстар", "--database", "host=db.example dbname=calls sslmode=require"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("DBConn    строка     \"host=db.example dbname=calls sslmode=require\""),
                 qPrintable(r.out));
        {
            RegFileStore store(reg);
            QCOMPARE(readDatabaseConnInfo(store), QStringLiteral("host=db.example dbname=calls sslmode=require"));
        }

        r = f.run({"settings", "--database", "postgresql://anna:secret@db.example/calls"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("содержит пароль"), qPrintable(r.err));
        QVERIFY(!r.err.contains("secret") && !r.out.contains("secret"));
        QFile file(reg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));
        {
            RegFileStore store(reg);
            QCOMPARE(readDatabaseConnInfo(store), QStringLiteral("host=db.example dbname=calls sslmode=require"));
            QVERIFY(store.setValue(kSettingsKey, "DBConn", RegValue::string("host=db password=secret")));
        }
        r = f.run({"settings"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("DBConn    строка     (не показана и не используется: Строка подключения содержит "
                                "пароль"),
                 qPrintable(r.out));
        QVERIFY(!r.out.contains("secret"));

        r = f.run({"settings", "--database", ""});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        RegFileStore store(reg);
        QCOMPARE(readDatabaseConnInfo(store), QString());
    }

    // A string libpq refuses quotes itself in libpq's message: as given with
    // the command, to the settings, or found in the settings file, the
    // password is never printed.
    void refusedStringShowsNoPassword_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("connInfo");
        for (const char *where : {"--database", "settings --database", "settings file"}) {
            QTest::addRow("%s, an unclosed address", where) << where << "postgresql://anna:Pa55wd@[::1/calls";
            QTest::addRow("%s, a bad percent code", where) << where << "postgresql://anna:Pa%zz55wd@db/calls";
        }
    }

    void refusedStringShowsNoPassword()
    {
        QFETCH(QString, where);
        QFETCH(QString, connInfo);
        const test::CliFixture f;
        test::CliResult r;
        if (where == "--database") {
            r = f.run({"--database", connInfo, "settings"});
            QCOMPARE(r.exitCode, 2);
        } else if (where == "settings --database") {
            r = f.run({"settings", "--operator", "Киевстар", "--database", connInfo});
            QCOMPARE(r.exitCode, 1);
        } else {
            QCOMPARE(f.run({"settings", "--operator", "Киевстар"}).exitCode, 0);
            {
                RegFileStore store(f.settingsFile);
                QVERIFY(store.setValue(kSettingsKey, "DBConn", RegValue::string(connInfo)));
            }
            r = f.run({"settings"});
            QCOMPARE(r.exitCode, 0);
        }
        const QString shown = r.out + r.err;
        QVERIFY2(shown.contains("Строка подключения не разбирается: "), qPrintable(shown));
        QVERIFY2(!shown.contains("55wd"), qPrintable(shown));
    }

    // --detect ranks the layouts on the file, best first, and writes nothing:
    // no settings file comes of it, and a stored one stays as it is.
    void detectRanksTheLayouts_data()
    {
        QTest::addColumn<QString>("stored"); // the operator stored before, or none
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("err");
        const QString samples = TELVORO_SOURCE_DIR "/samples/";
        QTest::newRow("kyivstar") << "" << samples + "kyivstar/calls_2004_03.txt" << 0
                                  << QStringList{"Киевстар: 10 из 10 строк", "UMC (с разд.): 0 из 10 строк",
                                                 "UMC (без разд.): 0 из 10 строк"}
                                  << "Применить этот формат: telvoro-cli settings --operator \"Киевстар\"\n";
        QTest::newRow("umc fixed, kyivstar stored")
            << "Киевстар" << samples + "umc-fixed/UMC_2004_03.txt" << 0
            << QStringList{"UMC (без разд.): 6 из 6 строк", "Киевстар: 0 из 6 строк", "UMC (с разд.): 0 из 6 строк"}
            << "Применить этот формат: telvoro-cli settings --operator \"UMC (без разд.)\"\n";
        QTest::newRow("call-like lines, none read")
            << ""
            << "digits.txt" << 1
            << QStringList{"Киевстар: 0 из 2 строк", "UMC (с разд.): 0 из 2 строк", "UMC (без разд.): 0 из 2 строк"}
            << "ни один формат не читает звонки файла";
        QTest::newRow("nothing like a call")
            << ""
            << "prose.txt" << 1 << QStringList() << "в нём нет строк, похожих на звонки";
        QTest::newRow("no such file") << ""
                                      << "missing.txt" << 1 << QStringList() << "не читается";
    }

    void detectRanksTheLayouts()
    {
        QFETCH(QString, stored);
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        const test::CliFixture f;
        test::writeFile(f.tmp.filePath("digits.txt"), "2004/03/05 10:00;x\r\n7 of 9\r\n");
        test::writeFile(f.tmp.filePath("prose.txt"), "Lorem ipsum\r\n\r\ndolor sit amet\r\n");
        if (!stored.isEmpty())
            QCOMPARE(f.run({"settings", "--operator", stored}).exitCode, 0);
        const QByteArray before = test::readFile(f.settingsFile);

        const QString path = QFileInfo(file).isAbsolute() ? file : f.tmp.filePath(file);
        const test::CliResult r = f.run({"settings", "--detect", path});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), out);
        if (exitCode == 0)
            QCOMPARE(r.err, err);
        else
            QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QCOMPARE(QFileInfo::exists(f.settingsFile), !stored.isEmpty());
        QCOMPARE(test::readFile(f.settingsFile), before);
    }

    void detectIsNoEdit()
    {
        const test::CliFixture f;
        const test::CliResult r = f.run({"settings", "--detect", "x.txt", "--operator", "Киевстар"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--detect"), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(f.settingsFile));
        // The usage says how a layout found is applied.
        const QString help = f.run({"settings", "--help"}).out;
        QVERIFY2(help.contains("--detect ФАЙЛ") && help.contains("--operator ИМЯ"), qPrintable(help));
    }
};

QTEST_GUILESS_MAIN(TestCliSettings)
#include "test_cli_settings.moc"
