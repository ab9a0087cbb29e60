#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace telvoro::settings {

// A mounted file system, as the system lists it.
struct MountedVolume
{
    QString rootPath;
    QByteArray fileSystemType;
    QByteArray device;
    QString label; // may be empty
};

// A starting point of the log folder tree.
struct FolderPlace
{
    enum class Kind { Home, FileSystem, Volume };
    Kind kind = Kind::Volume;
    QString path; // absolute, clean
    QString name; // as shown

    bool operator==(const FolderPlace &) const = default;
};

// The places the folder tree starts from, as the platform's own file dialogs
// offer them: the home folder first, then the file system's root, then every
// other mounted disk or share where logs may lie. Pseudo file systems and
// the system's own mounts are left out.
QList<FolderPlace> folderPlaces(const QString &home, const QList<MountedVolume> &volumes);
// The same over the running system.
QList<FolderPlace> folderPlaces();
QList<MountedVolume> mountedVolumes();

// The index of the place whose folder holds path (the deepest such place),
// or -1 when none does. Paths are compared as clean absolute paths.
int placeHolding(const QList<FolderPlace> &places, const QString &path);

} // namespace telvoro::settings
