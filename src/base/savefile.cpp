/*
 * Replaces a file whole by filling a hidden part file in the same folder and renaming it over the
 * target. The constructor settles the real path, clears out dead part files and opens a new one;
 * bytes then come by write(), through device(), or from an outside writer after releaseToWriter(),
 * and commit() ends all three ways. They share the descriptor, the part path and the first write
 * error: once m_writeError is set, later writes are refused, and fail() closes, unlinks, empties
 * the path and throws.
 */
#include "base/savefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {

namespace {

const QString kPartMark = QStringLiteral(".telvoro-");
const QString kPartEnd = QStringLiteral(".part");
constexpr qint64 kPartLifeSeconds = 24 * 60 * 60;

// The host in part file names: processes of another host sharing the
// folder are not ours to judge.
QString hostTag()
{
    // Hashed to four hex digits because a host name may itself hold '-', which would upset the
    // split into three fields in isLeftPart().
    static const QString tag =
        QStringLiteral("%1").arg(qChecksum(QSysInfo::machineHostName().toUtf8()), 4, 16, QLatin1Char('0'));
    return tag;
}

// Writes all of bytes to fd; 0, or the errno of the write that failed.
int writeAll(int fd, const char *data, qsizetype size)
{
    // write() may take fewer bytes than asked: with 4 of 10 taken, data moves on by 4 and the loop
    // goes round for the other 6.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            // A signal came before any byte was written, so the same call is repeated.
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// Whether the part file `name` (a hidden name of this folder, modified at
// `modified`) was left by a save that has ended.
bool isLeftPart(const QString &name, qint64 modified, qint64 now)
{
    if (!name.startsWith(u'.') || !name.endsWith(kPartEnd))
        return false;
    // The last mark counts, since the target's own name may contain one too.
    const qsizetype mark = name.lastIndexOf(kPartMark);
    if (mark < 0)
        return false;
    // Age is tested before host and process, so it also settles names of another shape; at exactly
    // 86400 seconds a file is not yet too old.
    if (now - modified > kPartLifeSeconds)
        return true;
    // ".telvoro-<host>-<pid>-<n>.part": judged by its process.
    const QStringList fields = name.mid(mark + kPartMark.size()).chopped(kPartEnd.size()).split(u'-');
    // ".a.txt.telvoro-1f0c-4321-7.part" is cut to "1f0c-4321-7", which gives three fields. Any
    // other shape, or another host's tag, can be judged by age alone.
    if (fields.size() != 3 || fields.at(0) != hostTag())
        return false;
    bool ok = false;
    const qint64 pid = fields.at(1).toLongLong(&ok);
    // A part file of this very process may belong to a SaveFile still at work, so it is kept.
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    // Signal 0 delivers nothing and just asks whether the process exists. Only ESRCH proves it
    // gone; EPERM would mean it runs under another user.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString systemErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("нет места на устройстве");
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case EROFS:
        return QStringLiteral("файловая система только для чтения");
    case ENOENT:
        return QStringLiteral("нет такой папки");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case EISDIR:
        return QStringLiteral("это папка");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EXDEV:
        return QStringLiteral("файл и папка на разных устройствах");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Writes go straight to the part file, unbuffered, so that nothing waits in
// a buffer that a later flush could lose unseen.
class SaveFile::Device final : public QIODevice
{
public:
    explicit Device(SaveFile &file)
        : m_file(file)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // The descriptor is gone after releaseToWriter(), commit() or fail(); a write then counts
        // as failed with EBADF.
        if (m_file.m_writeError == 0 && m_file.m_fd < 0)
            m_file.m_writeError = EBADF;
        if (m_file.m_writeError == 0)
            m_file.m_writeError = writeAll(m_file.m_fd, data, qsizetype(size));
        // Nothing is thrown into the calling writer's code. The error stays for checkWrites() or
        // commit(), and each later write returns -1 at once, so no bytes land after a gap.
        if (m_file.m_writeError != 0) {
            setErrorString(systemErrorText(m_file.m_writeError));
            return -1;
        }
        return size;
    }

private:
    SaveFile &m_file;
};

SaveFile::SaveFile(const QString &target)
    : m_shown(target)
{
    const QFileInfo info(target);
    // The link is resolved because rename() would replace the link itself. canonicalFilePath() is
    // empty for a file that does not exist, hence the exists() test.
    m_target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QString folder = QFileInfo(m_target).absolutePath();
    removeLeftPartFiles(folder);

    // Shared by all SaveFiles of the process, so two saves of one target at the same time get
    // different part names.
    static std::atomic<int> serial = 0;
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_partPath = QStringLiteral("%1/.%2%3%4-%5-%6%7")
                         .arg(folder, QFileInfo(m_target).fileName(), kPartMark, hostTag())
                         .arg(qint64(::getpid()))
                         .arg(++serial)
                         .arg(kPartEnd);
        // O_EXCL refuses a name already taken, so another save's file is never opened. EEXIST
        // moves on to the next serial, for 101 attempts at most; other errors end the loop at
        // once.
        m_fd = ::open(QFile::encodeName(m_partPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && (errno != EEXIST || attempt == 100)) {
            // errno is copied before another call can change it. The path is emptied so that
            // fail() does not unlink a file this object did not create.
            const int error = errno;
            m_partPath.clear();
            fail(systemErrorText(error));
        }
    }
}

SaveFile::~SaveFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_partPath.isEmpty())
        ::unlink(QFile::encodeName(m_partPath).constData());
}

void SaveFile::fail(const QString &reason)
{
    // Cleans up here rather than leaving it to the destructor, which does not run when the
    // constructor throws.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_partPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_partPath).constData());
        m_partPath.clear();
    }
    throw Error(QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(m_shown), reason));
}

void SaveFile::write(QByteArrayView bytes)
{
    if (m_writeError == 0 && m_fd < 0)
        m_writeError = EBADF;
    if (m_writeError == 0)
        m_writeError = writeAll(m_fd, bytes.data(), bytes.size());
    if (m_writeError != 0)
        fail(systemErrorText(m_writeError));
}

QIODevice &SaveFile::device()
{
    if (!m_device)
        m_device = std::make_unique<Device>(*this);
    return *m_device;
}

void SaveFile::checkWrites()
{
    if (m_writeError != 0)
        fail(systemErrorText(m_writeError));
}

void SaveFile::releaseToWriter()
{
    // The part file itself stays on disk under partPath(), ready for the other writer.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void SaveFile::commit()
{
    // The path is empty once fail() has removed the part file, so a commit() after a caught error
    // cannot touch the target.
    if (m_partPath.isEmpty())
        fail(QStringLiteral("файл уже закрыт"));
    checkWrites();
    const QByteArray part = QFile::encodeName(m_partPath);
    const QByteArray target = QFile::encodeName(m_target);
    // A read-only descriptor is enough for the fchmod() and fsync() below.
    if (m_fd < 0) {
        // What a writer by name left there.
        m_fd = ::open(part.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            fail(systemErrorText(errno));
    }
    struct stat old;
    // With an existing target of mode 0640 the part file becomes 0640 before the rename; the mask
    // drops the file type bits. A new target keeps 0666 less the umask.
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(m_fd, old.st_mode & 07777) != 0)
        fail(systemErrorText(errno));
    // Space a file system only promises is claimed here, not at a later
    // write-back that nobody hears of.
    if (::fsync(m_fd) != 0)
        fail(systemErrorText(errno));
    // m_fd is cleared before the result is looked at, so that fail() cannot close the same number
    // twice.
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        fail(systemErrorText(errno));
    if (::rename(part.constData(), target.constData()) != 0)
        fail(systemErrorText(errno));
    m_committed = true;

    // The rename reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
    // The target already holds the new content here, so a failure is thrown directly and not by
    // fail(), which would unlink the old part name.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int dirError = dirFd < 0 ? errno : ::fsync(dirFd) != 0 ? errno : 0;
    if (dirFd >= 0)
        ::close(dirFd);
    // A folder that cannot be synced (some file systems refuse it) still
    // holds the renamed file.
    if (dirError != 0 && dirError != EINVAL && dirError != EROFS)
        throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(m_shown), systemErrorText(dirError)));
}

void saveFile(const QString &target, QByteArrayView bytes)
{
    SaveFile file(target);
    file.write(bytes);
    file.commit();
}

void removeLeftPartFiles(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(u'.') || !name.endsWith(kPartEnd) || !name.contains(kPartMark))
            continue;
        struct stat st;
        // A link is not followed, so it fails the regular file test and stays.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The result of the removal is ignored: a leftover that cannot be deleted must not stop
        // the save that is about to start.
        if (isLeftPart(name, qint64(st.st_mtim.tv_sec), now))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace telvoro
