// The checked save of every file the program writes: the target is replaced
// by the whole new text or not at all, and what earlier saves left beside
// it is cleared away.

#include "base/savefile.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <unistd.h>

using namespace telvoro;

namespace {

QStringList hiddenEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The host tag of this machine's part files, as a SaveFile names them.
QString hostTag(const QString &folder)
{
    const SaveFile probe(folder + QStringLiteral("/probe"));
    const QString name = QFileInfo(probe.partPath()).fileName();
    const qsizetype mark = name.indexOf(QStringLiteral(".telvoro-"));
    return name.mid(mark + 9).section(u'-', 0, 0);
}

// A process id no process has now.
qint64 goneProcess()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted())
        return -1;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheTargetWhole()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("report.txt");
        test::writeFile(target, "old text, longer than the new one");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        saveFile(target, "new");
        QCOMPARE(test::readFile(target), QByteArray("new"));
        // The target keeps its permissions; nothing is left beside it.
        const QFile::Permissions ownerGroupOther(0x7077);
        QCOMPARE(QFile::permissions(target) & ownerGroupOther,
                 QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QCOMPARE(hiddenEntries(dir.path()), QStringList({"report.txt"}));
    }

    void followsALink()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("real");
        const QString real = dir.filePath("real/chart.svg");
        const QString link = dir.filePath("chart.svg");
        test::writeFile(real, "old");
        QVERIFY(QFile::link(real, link));

        saveFile(link, "new");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(test::readFile(real), QByteArray("new"));
    }

    void withoutCommitTheTargetStays()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("tree.txt");
        test::writeFile(target, "old");
        {
            SaveFile file(target);
            file.write("half of the new");
            QVERIFY(QFile::exists(file.partPath()));
        }
        QCOMPARE(test::readFile(target), QByteArray("old"));
        QCOMPARE(hiddenEntries(dir.path()), QStringList({"tree.txt"}));
    }

    void namesTheFileAndTheReason()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("no such folder/tree.txt");
        try {
            saveFile(target, "text");
            QFAIL("saved into a folder that is not there");
        } catch (const Error &e) {
            QCOMPARE(e.message(), "Не удалось записать файл " + target + ": нет такой папки");
        }
    }

    // A full disk refuses the bytes: through write(), which throws at once,
    // and through the device of a writer that does not look, where commit()
    // tells. The old file stays, no part file is left.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("throughDevice");
        QTest::addColumn<qint64>("room");
        QTest::newRow("write, no room") << false << qint64(0);
        QTest::newRow("write, a page of room") << false << qint64(4096);
        QTest::newRow("device, no room") << true << qint64(0);
        QTest::newRow("device, a page of room") << true << qint64(4096);
    }

    void fullDiskKeepsTheOldFile()
    {
        QFETCH(bool, throughDevice);
        QFETCH(qint64, room);
        test::SmallFileSystem fs;
        if (!fs.mounted())
            QSKIP(qPrintable(fs.skipReason()));
        const QString target = fs.filePath("chart.svg");
        const QByteArray old = "old chart";
        test::writeFile(target, old);
        fs.fill(room);

        const QByteArray line(100, 'n');
        try {
            SaveFile file(target);
            if (throughDevice) {
                QTextStream stream(&file.device());
                for (int i = 0; i < 200; ++i)
                    stream << line << '\n';
                stream.flush();
            } else {
                for (int i = 0; i < 200; ++i)
                    file.write(line);
            }
            file.commit();
            QFAIL("20 KB saved on a full disk");
        } catch (const Error &e) {
            QCOMPARE(e.message(), "Не удалось записать файл " + target + ": нет места на устройстве");
        }
        QCOMPARE(test::readFile(target), old);
        QCOMPARE(fs.entries(), QStringList({"chart.svg", "filler"}));
    }

    // Part files that earlier saves left are cleared before a save: those
    // of a process of this host that is gone, and any older than a day.
    // Those of live writers, of other hosts, and other files stay.
    void removesLeftPartFiles_data()
    {
        QTest::addColumn<QString>("name"); // %host and %pid filled in
        QTest::addColumn<QString>("pid");  // "gone", "parent", "self"
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<bool>("removed");
        const QString ours = QStringLiteral(".r.xlsx.telvoro-%host-%pid-1.part");
        QTest::newRow("a gone process") << ours << "gone" << 0 << true;
        QTest::newRow("a live process") << ours << "parent" << 0 << false;
        QTest::newRow("this process") << ours << "self" << 0 << false;
        QTest::newRow("a live process, two days old") << ours << "parent" << 48 << true;
        QTest::newRow("another host") << ".r.xlsx.telvoro-zzzz-%pid-1.part"
                                      << "gone" << 0 << false;
        QTest::newRow("another host, two days old") << ".r.xlsx.telvoro-zzzz-%pid-1.part"
                                                    << "gone" << 48 << true;
        QTest::newRow("an earlier workbook's") << ".telvoro-0a1b2c3d.xlsx.part"
                                               << "gone" << 2 << false;
        QTest::newRow("an earlier workbook's, two days old") << ".telvoro-0a1b2c3d.xlsx.part"
                                                             << "gone" << 48 << true;
        QTest::newRow("another program's part file") << ".download.part"
                                                     << "gone" << 48 << false;
        QTest::newRow("a file of the user") << "notes.telvoro-x.part"
                                            << "gone" << 48 << false;
    }

    void removesLeftPartFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, pid);
        QFETCH(int, ageHours);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const qint64 processId = pid == "gone" ? goneProcess() : pid == "parent" ? qint64(::getppid()) : ::getpid();
        QVERIFY(processId > 0);
        name.replace("%host", hostTag(dir.path())).replace("%pid", QString::number(processId));
        const QString left = dir.filePath(name);
        test::writeFile(left, "part");
        QFile file(left);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageHours * 3600 - 60),
                                 QFileDevice::FileModificationTime));
        file.close();

        // The next save in the folder, of any file.
        saveFile(dir.filePath("other.xlsx"), "book");
        QCOMPARE(QFile::exists(left), !removed);
        QCOMPARE(test::readFile(dir.filePath("other.xlsx")), QByteArray("book"));
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "test_savefile.moc"
