#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

namespace telvoro::test {

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Variables telvoro-cli runs with beyond the test's own environment.
using CliEnvironment = QHash<QString, QString>;

// Starts telvoro-cli with the given arguments and returns at once.
void startCli(QProcess &process, const QStringList &args, const CliEnvironment &environment = {});
// Runs telvoro-cli with the given arguments and waits for it.
CliResult runCli(const QStringList &args, const QByteArray &stdinData = {}, const CliEnvironment &environment = {});

// Reads a whole file; empty when it cannot be read.
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// The columns of a table, as SQLite reports them: "name TYPE" each.
QStringList tableColumns(const QString &dbPath, const QString &table);
qint64 rowCount(const QString &dbPath, const QString &table);

// While it lives, counts the times a table connection of this process,
// opened after it, waited for a lock another connection held. One at a time.
class SqliteLockWaits
{
public:
    SqliteLockWaits();
    ~SqliteLockWaits();
    SqliteLockWaits(const SqliteLockWaits &) = delete;
    SqliteLockWaits &operator=(const SqliteLockWaits &) = delete;

    int count() const;
};

// A tmpfs of a few pages (64 KiB) in a temporary folder, unmounted when the
// object goes, for the tests of a full or read-only disk. Mounting needs
// root; a test skips with skipReason() when it was not mounted.
class SmallFileSystem
{
public:
    SmallFileSystem();
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString skipReason() const;
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }
    // Every name in it, hidden ones too, sorted.
    QStringList entries() const;

    // Writes a file ("filler") until the file system has no more than
    // `room` bytes left.
    void fill(qint64 room = 0);
    void unfill();
    bool remountReadOnly();

private:
    QTemporaryDir m_base;
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

} // namespace telvoro::test
