#pragma once

#include <QByteArray>
#include <QString>

namespace telvoro {

// Which file a path names and the state it is in, to tell whether a file
// read earlier is still the same one, unchanged: its device and inode, its
// size and its modification time to the nanosecond.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since the epoch
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file at path; one that does not exist when it cannot be
// looked at.
FileStamp fileStampOf(const QString &path);
// The same for a path in the bytes the system takes (a name that is not
// UTF-8 included).
FileStamp fileStampOf(const QByteArray &systemPath);

// The stamp of an open file, whatever its path names by now.
FileStamp fileStampOfOpen(int fd);

} // namespace telvoro
