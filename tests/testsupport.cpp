/*
 * Gives tests the means to run telvoro-cli as a child process, look into files and SQLite tables,
 * count waits for locks and work on a tiny disk. runCli() builds on startCli() and adds input,
 * waiting and collecting of output. The lock counter keeps its state in globals, so two counters
 * at once would disturb each other. SmallFileSystem mounts in its constructor and unmounts in its
 * destructor; its other calls work on the folder in between.
 */
#include "testsupport.h"

#include "db/sqlite.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace telvoro::test {

namespace {

// SQLite's busy handler sleeps through the file system layer between its
// tries for a lock: a copy of the default layer counts those sleeps.
sqlite3_vfs *g_defaultVfs = nullptr;
// SQLite keeps a pointer to a registered layer, so this has to be static and not a local copy.
sqlite3_vfs g_countingVfs;
std::atomic<int> g_lockWaits{0};

// The default layer is passed on in place of the copy, so its own function gets the object it
// belongs to.
int countedSleep(sqlite3_vfs *, int microseconds)
{
    ++g_lockWaits;
    return g_defaultVfs->xSleep(g_defaultVfs, microseconds);
}

} // namespace

void startCli(QProcess &process, const QStringList &args, const CliEnvironment &environment)
{
    // Setting an environment replaces the inherited one entirely, so the additions go on top of a
    // copy of the system's. With none given, the child simply inherits.
    if (!environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            variables.insert(it.key(), it.value());
        process.setProcessEnvironment(variables);
    }
    process.start(QStringLiteral(TELVORO_CLI), args);
}

CliResult runCli(const QStringList &args, const QByteArray &stdinData, const CliEnvironment &environment)
{
    QProcess process;
    startCli(process, args, environment);
    if (!process.waitForStarted())
        return {};
    if (!stdinData.isEmpty())
        process.write(stdinData);
    // Closing the channel gives the child its end of input; without it, a child that reads
    // standard input to the end would wait on.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    // A crash has no meaningful exit code and is reported as -1, the same as a program that did
    // not start.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QStringList tableColumns(const QString &dbPath, const QString &table)
{
    db::Database database(dbPath, db::Database::Mode::ReadOnly);
    db::Statement s(database, "SELECT name, type FROM pragma_table_info(?) ORDER BY cid");
    s.bind(1, table);
    QStringList columns;
    while (s.step())
        columns << s.text(0) + u' ' + s.text(1);
    return columns;
}

// A table name in FROM cannot be bound, so it is quoted into the statement. A count without
// grouping yields exactly one row, even for an empty table.
qint64 rowCount(const QString &dbPath, const QString &table)
{
    db::Database database(dbPath, db::Database::Mode::ReadOnly);
    // The table name comes from the test itself, never from outside input.
    const QByteArray sql = "SELECT count(*) FROM \"" + table.toUtf8() + "\"";
    db::Statement s(database, sql.constData());
    s.step();
    return s.integer(0);
}

SqliteLockWaits::SqliteLockWaits()
{
    // The default has to be looked up before the copy is registered, because registering makes the
    // copy the default.
    g_defaultVfs = sqlite3_vfs_find(nullptr);
    g_countingVfs = *g_defaultVfs;
    g_countingVfs.pNext = nullptr;
    g_countingVfs.zName = "telvoro-test-lock-waits";
    g_countingVfs.xSleep = countedSleep;
    g_lockWaits = 0;
    // The 1 makes this the default layer: connections opened from now on use it unless they name
    // another, and those already open keep theirs.
    sqlite3_vfs_register(&g_countingVfs, 1);
}

SqliteLockWaits::~SqliteLockWaits()
{
    sqlite3_vfs_unregister(&g_countingVfs);
}

int SqliteLockWaits::count() const
{
    return g_lockWaits;
}

SmallFileSystem::SmallFileSystem()
{
    QDir(m_base.path()).mkdir(QStringLiteral("mnt"));
    m_path = m_base.filePath(QStringLiteral("mnt"));
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=64k,mode=0755") == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH takes the mount out of the folder tree even while a file on it is still open.
    // m_base is destroyed after this body and can then remove the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

QString SmallFileSystem::skipReason() const
{
    return QStringLiteral("cannot mount a small tmpfs here (%1); run the tests as root to test a full "
                          "or read-only disk")
        .arg(m_error);
}

QStringList SmallFileSystem::entries() const
{
    QStringList names = QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

void SmallFileSystem::fill(qint64 room)
{
    // The room is held by a file of its size while the filler grows.
    const QString held = filePath(QStringLiteral("room"));
    if (room > 0)
        writeFile(held, QByteArray(qsizetype(room), 'r'));
    QFile file(filePath(QStringLiteral("filler")));
    // Unbuffered, so each block goes to the file system at once and a full disk shows as a short
    // or failed write, which ends the loop.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QByteArray block(4096, 'x');
        while (file.write(block) == block.size()) { }
    }
    QFile::remove(held);
}

void SmallFileSystem::unfill()
{
    QFile::remove(filePath(QStringLiteral("filler")));
}

bool SmallFileSystem::remountReadOnly()
{
    // MS_REMOUNT changes the existing mount, so the files already on it stay.
    return ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
}

} // namespace telvoro::test
