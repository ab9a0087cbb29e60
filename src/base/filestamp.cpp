/*
 * Turns what stat or fstat reports into a stamp that callers can compare; both ways share one
 * conversion, and a failed call gives the default stamp, whose exists is false.
 */
#include "base/filestamp.h"

#include <QFile>

#include <sys/stat.h>

namespace telvoro {

namespace {

FileStamp stampFrom(const struct stat &st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    // Both parts become nanoseconds: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    return stamp;
}

} // namespace

FileStamp fileStampOf(const QString &path)
{
    return fileStampOf(QFile::encodeName(path));
}

FileStamp fileStampOf(const QByteArray &systemPath)
{
    struct stat st
    { };
    if (::stat(systemPath.constData(), &st) != 0)
        return {};
    return stampFrom(st);
}

FileStamp fileStampOfOpen(int fd)
{
    struct stat st
    { };
    if (::fstat(fd, &st) != 0)
        return {};
    return stampFrom(st);
}

} // namespace telvoro
