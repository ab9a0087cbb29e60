// The settings file on a disk that refuses writes: a full file system and a
// read-only one, each a small tmpfs mounted for the test. Mounting needs
// root; elsewhere these tests are skipped and say why.

#include "base/regfilestore.h"
#include "base/settings.h"
#include "clisupport.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace telvoro;

namespace {

using test::SmallFileSystem;

// Opens the file anew, so the answer comes from the disk and not from a store still in memory. The
// marker tells a missing value from an empty one.
QString storedText(const QString &reg, const char *name)
{
    RegFileStore store(reg);
    const std::optional<RegValue> v = store.value(kSettingsKey, QString::fromLatin1(name));
    return v ? v->text : QStringLiteral("<missing>");
}

} // namespace

// The settings file alone lies on the small file system; the rest of the fixture stays in the
// ordinary temporary folder, so a failure can come only from writing the settings.
class TestSettingsDisk : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsTheOldFileAndSaysWhy()
    {
        SmallFileSystem fs;
        if (!fs.mounted())
            QSKIP(qPrintable(fs.skipReason()));
        test::CliFixture f;
        f.settingsFile = fs.filePath("Telvoro.reg");
        const QString &reg = f.settingsFile;

        test::CliResult r = f.run({"settings", "--operator", "Киевстар", "--folder", f.tmp.path()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QByteArray before = test::readFile(reg);
        // Makes sure there is real content, so that a truncated file could not pass as the old
        // one.
        QVERIFY(before.size() > 1000);

        // Done after the first save, which needs the room.
        fs.fill();
        r = f.run({"settings", "--mask", "new*.txt"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(reg) && r.err.contains(QStringLiteral("нет места на устройстве")), qPrintable(r.err));
        QCOMPARE(test::readFile(reg), before);
        // No half-written temporary file is left behind either.
        QCOMPARE(fs.entries(), QStringList({"Telvoro.reg", "filler"}));

        // With room again the same command goes through.
        fs.unfill();
        r = f.run({"settings", "--mask", "new*.txt"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(storedText(reg, "FF"), QStringLiteral("new*.txt"));
        // The operator from the first run is still there, so the late save changed the mask and
        // kept the rest.
        QCOMPARE(storedText(reg, "OperGSM"), QStringLiteral("Киевстар"));
    }

    void readOnlyFolderSaysWhichFileAndWhy_data()
    {
        QTest::addColumn<bool>("filePresent");
        QTest::newRow("no settings file yet") << false;
        QTest::newRow("settings file present") << true;
    }

    void readOnlyFolderSaysWhichFileAndWhy()
    {
        QFETCH(bool, filePresent);
        SmallFileSystem fs;
        if (!fs.mounted())
            QSKIP(qPrintable(fs.skipReason()));
        test::CliFixture f;
        f.settingsFile = fs.filePath("Telvoro.reg");
        const QString &reg = f.settingsFile;
        // The command without options creates the file. It has to run before the remount, which
        // would refuse it.
        if (filePresent)
            QCOMPARE(f.run({"settings"}).exitCode, 0);
        const QByteArray before = test::readFile(reg);
        QVERIFY(fs.remountReadOnly());

        const test::CliResult r = f.run({"settings", "--operator", "Киевстар", "--folder", f.tmp.path()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(reg) && r.err.contains(QStringLiteral("файловая система только для чтения")),
                 qPrintable(r.err));
        QCOMPARE(test::readFile(reg), before);
        // Comparing contents may not tell a missing file from an empty one, so it is also checked
        // that no file has appeared.
        QCOMPARE(QFile::exists(reg), filePresent);
    }
};

QTEST_GUILESS_MAIN(TestSettingsDisk)
#include "test_settingsdisk.moc"
