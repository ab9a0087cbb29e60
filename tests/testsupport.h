#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace telvoro::test {

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs telvoro-cli with the given arguments and waits for it.
CliResult runCli(const QStringList &args, const QByteArray &stdinData = {});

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

} // namespace telvoro::test
