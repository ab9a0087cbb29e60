/*
 * Chooses the starting points of a folder tree from the mounted volumes, and finds which of them
 * holds a given path. The choice works on a list handed in, apart from the function that asks the
 * system for its mounts; the overload without arguments joins the two. Paths are cleaned and then
 * compared as text, so symbolic links are not followed.
 */
#include "settings/folderplaces.h"

#include <QDir>
#include <QStorageInfo>

namespace telvoro::settings {

namespace {

// File systems that hold no user's files.
bool isPseudoFileSystem(const QByteArray &type)
{
    // Names are matched whole: "fuse.portal" is dropped, while another "fuse." type passes.
    static const QList<QByteArray> pseudo = {
        "proc",    "sysfs",      "devtmpfs", "devpts",          "tmpfs",       "ramfs",         "cgroup",
        "cgroup2", "securityfs", "pstore",   "debugfs",         "tracefs",     "configfs",      "fusectl",
        "mqueue",  "hugetlbfs",  "bpf",      "autofs",          "binfmt_misc", "efivarfs",      "rpc_pipefs",
        "nsfs",    "squashfs",   "overlay",  "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse",
    };
    return pseudo.contains(type);
}

// Whether path is folder or lies inside it.
bool isWithin(const QString &path, const QString &folder)
{
    // The root needs its own case: with a slash added it would be "//", which a clean path such as
    // "/data" does not start with.
    if (folder == QStringLiteral("/"))
        return path.startsWith(u'/');
    // The added slash keeps out neighbours with a longer name: /home/annex is not inside
    // /home/ann.
    return path == folder || path.startsWith(folder + u'/');
}

// Where removable and extra disks and shares are mounted.
bool isMountFolder(const QString &root)
{
    // Only what lies below these folders counts: /mnt/disk does, /mnt itself does not.
    for (const char *folder : {"/media", "/run/media", "/mnt"}) {
        if (isWithin(root, QString::fromLatin1(folder)) && root != QString::fromLatin1(folder))
            return true;
    }
    return false;
}

// The system's own mounts: reachable through the root, never a log folder's disk.
bool isSystemMount(const QString &root)
{
    // "/run" also covers /run/media, so the caller has to ask isMountFolder() first.
    for (const char *folder : {"/boot", "/efi", "/home", "/var", "/usr", "/tmp", "/opt", "/srv", "/snap", "/nix",
                               "/proc", "/sys", "/dev", "/run"}) {
        if (isWithin(root, QString::fromLatin1(folder)))
            return true;
    }
    return false;
}

} // namespace

QList<FolderPlace> folderPlaces(const QString &home, const QList<MountedVolume> &volumes)
{
    const QString homePath = QDir::cleanPath(home);
    const QString root = QStringLiteral("/");
    QList<FolderPlace> places;
    if (!homePath.isEmpty() && homePath != root)
        places.append({FolderPlace::Kind::Home, homePath, QStringLiteral("Домашняя папка")});
    // Added unconditionally, so places.first() in the loop has an entry even when there is no home
    // entry.
    places.append({FolderPlace::Kind::FileSystem, root, QStringLiteral("Файловая система")});

    for (const MountedVolume &volume : volumes) {
        const QString path = QDir::cleanPath(volume.rootPath);
        if (path.isEmpty() || path == root || isPseudoFileSystem(volume.fileSystemType))
            continue;
        if (places.first().kind == FolderPlace::Kind::Home && isWithin(path, homePath))
            continue; // shown inside the home folder
        const bool disk = volume.device.startsWith("/dev/");
        // Below a mount folder any device will do, a network share included. Elsewhere it must be
        // a /dev/ device outside the system's mounts: /dev/sdb1 is offered at /data but not at
        // /var/lib, and a share at /data is left out.
        if (!isMountFolder(path) && !(disk && !isSystemMount(path)))
            continue;
        // A mount point listed twice keeps its first entry.
        const bool seen =
            std::any_of(places.cbegin(), places.cend(), [&](const FolderPlace &p) { return p.path == path; });
        if (seen)
            continue;
        // Without a label the last part of the path serves: /media/ann/disk is shown as "disk".
        const QString name = volume.label.isEmpty() ? path.section(u'/', -1) : volume.label;
        places.append({FolderPlace::Kind::Volume, path, name});
    }
    return places;
}

QList<MountedVolume> mountedVolumes()
{
    QList<MountedVolume> volumes;
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        volumes.append({storage.rootPath(), storage.fileSystemType(), storage.device(), storage.name()});
    }
    return volumes;
}

QList<FolderPlace> folderPlaces()
{
    return folderPlaces(QDir::homePath(), mountedVolumes());
}

int placeHolding(const QList<FolderPlace> &places, const QString &path)
{
    if (path.isEmpty())
        return -1;
    const QString clean = QDir::cleanPath(path);
    int best = -1;
    for (int i = 0; i < places.size(); ++i) {
        // Folders that hold the same path lie inside one another, so the longest is the deepest:
        // for /media/a/logs, "/media/a" wins over "/". A relative path is held by no absolute
        // place and gives -1.
        if (isWithin(clean, places.at(i).path) && (best < 0 || places.at(i).path.size() > places.at(best).path.size()))
            best = i;
    }
    return best;
}

} // namespace telvoro::settings
