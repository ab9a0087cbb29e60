#include "app/regfilestore.h"
#include "app/settings.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

namespace {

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
        QTemporaryDir dir;
        const QString reg = dir.filePath("S.reg");
        const QStringList base = {"--data", dir.filePath("Data"), "--settings", reg};
        QDir(dir.path()).mkdir("logs");

        // A relative folder is taken from where the command runs.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const test::CliResult r = test::runCli(
            base + QStringList{"settings", "--operator", "UMC (без разд.)", "--folder", "logs", "--mask", "u*.txt"});
        QDir::setCurrent(cwd);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        RegFileStore store(reg);
        const QString logs = QDir(dir.path()).absoluteFilePath("logs");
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
        QVERIFY2(r.out.contains("OperGSM   string     \"UMC (без разд.)\""), qPrintable(r.out));
        QVERIFY(r.out.contains("Param24   string     \"Роуминг\""));

        ReportOptions options;
        CurrentSettings current;
        LoadSettings(store, options, current);
        QCOMPARE(current.profile.fields[FieldPrice].position, 101);
        QCOMPARE(current.typeMap.size(), 25);
    }

    // A second run keeps what the first stored and changes only what it is given.
    void laterRunsEditTheStoredSettings()
    {
        QTemporaryDir dir;
        const QString reg = dir.filePath("S.reg");
        const QStringList base = {"--data", dir.filePath("Data"), "--settings", reg};
        test::CliResult r = test::runCli(base + QStringList{"settings", "--operator", "Киевстар", "--folder", "/srv/x"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = test::runCli(base + QStringList{"settings", "--mask", "*.txt"});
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
        QTemporaryDir dir;
        const QString reg = dir.filePath("S.reg");
        const test::CliResult r =
            test::runCli({"--data", dir.filePath("Data"), "--settings", reg, "settings", "--operator", "Life"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("unknown operator 'Life'"), qPrintable(r.err));
        for (const char *name : {"\"Киевстар\"", "\"UMC (с разд.)\"", "\"UMC (без разд.)\""})
            QVERIFY2(r.err.contains(QString::fromUtf8(name)), qPrintable(r.err));
        QVERIFY(!QFile::exists(reg));
    }

    // Without an operator on a new store the layout is empty, and the save
    // stops at the first position as the dialog's does, after DP and FF.
    void saveWithoutLayoutStopsAtTheFirstPosition()
    {
        QTemporaryDir dir;
        const QString reg = dir.filePath("S.reg");
        const test::CliResult r =
            test::runCli({"--data", dir.filePath("Data"), "--settings", reg, "settings", "--folder", "/srv/logs"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("'' is not a valid integer value"), qPrintable(r.err));
        RegFileStore store(reg);
        QCOMPARE(text(store, kSettingsKey, "DP"), QStringLiteral("/srv/logs"));
        QVERIFY(!store.value(kSettingsKey, "OperGSM"));
    }
};

QTEST_GUILESS_MAIN(TestCliSettings)
#include "test_cli_settings.moc"
