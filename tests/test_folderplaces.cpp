/*
 * Checks how a home path and a list of mounted volumes become an ordered list of folder places,
 * and which of those places a given path falls in. The mount tables are written out as test data,
 * so the results do not depend on what the machine running the tests has mounted. Order matters
 * throughout: home comes first, the root second and other volumes after them, and placeHolding
 * answers with an index into that order.
 */
#include "settings/folderplaces.h"

#include <QTest>

using namespace telvoro;
using namespace telvoro::settings;

// QTest keeps column values in a QVariant, so the list type must be declared as a meta-type before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(QList<MountedVolume>)

class TestFolderPlaces final : public QObject
{
    Q_OBJECT

private slots:
    void places_data();
    void places();
    void placeHoldingAPath_data();
    void placeHoldingAPath();
};

void TestFolderPlaces::places_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QList<MountedVolume>>("volumes");
    QTest::addColumn<QStringList>("paths");

    const MountedVolume root{"/", "ext4", "/dev/sda1", {}};
    // Of these ten mounts only the root may become a place. /home has the same file system type as
    // the root and is still left out, so the type alone cannot decide.
    const QList<MountedVolume> system = {
        root,
        {"/proc", "proc", "proc", {}},
        {"/sys", "sysfs", "sysfs", {}},
        {"/dev", "devtmpfs", "udev", {}},
        {"/run", "tmpfs", "tmpfs", {}},
        {"/tmp", "tmpfs", "tmpfs", {}},
        {"/boot/efi", "vfat", "/dev/sda2", {}},
        {"/home", "ext4", "/dev/sda3", {}},
        {"/var/lib/docker/overlay2/abc/merged", "overlay", "overlay", {}},
        {"/snap/core/1", "squashfs", "/dev/loop0", {}},
    };
    QTest::newRow("system mounts only") << "/home/anna" << system << QStringList{"/home/anna", "/"};

    QList<MountedVolume> disks = system;
    // Four of these seven add a place. The share inside the home folder, the repeated USB entry
    // and the tmpfs under /mnt must not.
    disks << MountedVolume{"/media/anna/USB", "vfat", "/dev/sdb1", "USB"}
          << MountedVolume{"/run/media/anna/Backup", "ext4", "/dev/sdc1", {}}
          << MountedVolume{"/mnt/share", "cifs", "//server/logs", {}} << MountedVolume{"/data", "ext4", "/dev/sdd1", {}}
          << MountedVolume{"/home/anna/nas", "nfs", "server:/nas", {}}
          << MountedVolume{"/media/anna/USB", "vfat", "/dev/sdb1", "USB"}
          << MountedVolume{"/mnt/sandbox", "tmpfs", "tmpfs", {}};
    QTest::newRow("other disks and shares")
        << "/home/anna" << disks
        << QStringList{"/home/anna", "/", "/media/anna/USB", "/run/media/anna/Backup", "/mnt/share", "/data"};

    QTest::newRow("home at the root") << "/" << QList<MountedVolume>{root} << QStringList{"/"};
    QTest::newRow("home path not clean") << "/home/anna/" << QList<MountedVolume>{root}
                                         << QStringList{"/home/anna", "/"};
}

void TestFolderPlaces::places()
{
    QFETCH(QString, home);
    QFETCH(QList<MountedVolume>, volumes);
    QFETCH(QStringList, paths);
    const QList<FolderPlace> found = folderPlaces(home, volumes);
    QStringList foundPaths;
    for (const FolderPlace &place : found)
        foundPaths << place.path;
    QCOMPARE(foundPaths, paths);
    // With home at the root there is a single place, so there is no second entry to look at.
    if (paths.size() > 1) {
        QCOMPARE(found.first().kind, FolderPlace::Kind::Home);
        QCOMPARE(found.first().name, QStringLiteral("Домашняя папка"));
        QCOMPARE(found.at(1).kind, FolderPlace::Kind::FileSystem);
    }
    // mid(2) is empty for lists of one or two places, so those rows skip the loop.
    for (const FolderPlace &place : found.mid(2)) {
        QCOMPARE(place.kind, FolderPlace::Kind::Volume);
        // A disk is named by its label, else by its folder.
        QCOMPARE(place.name, place.path == QStringLiteral("/media/anna/USB") ? QStringLiteral("USB")
                                                                             : place.path.section(u'/', -1));
    }
}

void TestFolderPlaces::placeHoldingAPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("place");
    QTest::newRow("in the home folder") << "/home/anna/logs/2004" << 0;
    QTest::newRow("the home folder") << "/home/anna" << 0;
    // Matching must stop at a folder boundary: /home/anna is a prefix of this text but not a
    // parent folder, so the root (1) holds it.
    QTest::newRow("a name that only starts alike") << "/home/annabel/logs" << 1;
    QTest::newRow("elsewhere") << "/srv/logs" << 1;
    // Both the root and the disk hold this path; the deeper one wins.
    QTest::newRow("on a disk") << "/media/anna/USB/logs" << 2;
    QTest::newRow("not clean") << "/home/anna//logs/../logs/" << 0;
    QTest::newRow("a Windows path") << "C:\\Logs" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestFolderPlaces::placeHoldingAPath()
{
    QFETCH(QString, path);
    QFETCH(int, place);
    const QList<FolderPlace> places =
        folderPlaces("/home/anna", {{"/", "ext4", "/dev/sda1", {}}, {"/media/anna/USB", "vfat", "/dev/sdb1", "USB"}});
    // Two volumes plus the home folder, which is not a mount here, give the three places that the
    // expected indexes refer to.
    QCOMPARE(places.size(), 3);
    QCOMPARE(placeHolding(places, path), place);
}

QTEST_APPLESS_MAIN(TestFolderPlaces)
#include "test_folderplaces.moc"
