// The settings file on a disk that refuses writes: a full file system and a
// read-only one, each a small tmpfs mounted for the test. Mounting needs
// root; elsewhere these tests are skipped and say why.

#include "base/regfilestore.h"
#include "base/settings.h"
#include "clisupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

using namespace telvoro;

namespace {

// A tmpfs of a few pages, unmounted when the object goes.
class SmallFileSystem
{
public:
    SmallFileSystem()
    {
        QDir(m_base.path()).mkdir("mnt");
        m_path = m_base.filePath("mnt");
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=64k,mode=0755") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }

    bool mounted() const { return m_mounted; }
    QString skipReason() const
    {
        return QStringLiteral("cannot mount a small tmpfs here (%1); run the tests as root to test a full "
                              "or read-only disk")
            .arg(m_error);
    }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }
    QStringList entries() const
    {
        QStringList names = QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    // Writes a file until the file system has no room left.
    void fill()
    {
        QFile file(filePath("filler"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (file.write(block) == block.size()) { }
    }
    void unfill() { QFile::remove(filePath("filler")); }

    bool remountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") ==
               0;
    }

private:
    QTemporaryDir m_base;
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

QString storedText(const QString &reg, const char *name)
{
    RegFileStore store(reg);
    const std::optional<RegValue> v = store.value(kSettingsKey, QString::fromLatin1(name));
    return v ? v->text : QStringLiteral("<missing>");
}

} // namespace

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
        QVERIFY(before.size() > 1000);

        fs.fill();
        r = f.run({"settings", "--mask", "new*.txt"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(reg) && r.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(r.err));
        QCOMPARE(test::readFile(reg), before);
        // No half-written temporary file is left behind either.
        QCOMPARE(fs.entries(), QStringList({"Telvoro.reg", "filler"}));

        // With room again the same command goes through.
        fs.unfill();
        r = f.run({"settings", "--mask", "new*.txt"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(storedText(reg, "FF"), QStringLiteral("new*.txt"));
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
        if (filePresent)
            QCOMPARE(f.run({"settings"}).exitCode, 0);
        const QByteArray before = test::readFile(reg);
        QVERIFY(fs.remountReadOnly());

        const test::CliResult r = f.run({"settings", "--operator", "Киевстар", "--folder", f.tmp.path()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(reg) && r.err.contains(QString::fromLocal8Bit(std::strerror(EROFS))),
                 qPrintable(r.err));
        QCOMPARE(test::readFile(reg), before);
        QCOMPARE(QFile::exists(reg), filePresent);
    }
};

QTEST_GUILESS_MAIN(TestSettingsDisk)
#include "test_settingsdisk.moc"
