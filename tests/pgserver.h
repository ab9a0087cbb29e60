#pragma once

#include "db/base.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace telvoro::test {

// A throwaway PostgreSQL cluster for one test process: initdb into a fresh
// temporary folder, the server listening on a Unix socket in it and on no TCP
// port, trust authentication for the one user it creates. Run as root, the
// server runs as the unprivileged "postgres" user (initdb refuses root).
//
// The server is stopped and its folder removed when the object goes away,
// and also when the test process dies without getting there: a small
// watchdog process waits for the test process to end and then stops it.
class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // False when the machine has no server programs or the cluster did not
    // start; reason() then says why, for a skipped test.
    bool isRunning() const { return m_running; }
    // Whether the machine has the server programs at all: a cluster that
    // does not start where they are installed is a fault, not a skip.
    bool programsFound() const { return !m_binFolder.isEmpty(); }
    const QString &reason() const { return m_reason; }

    // A libpq connection string for a database of this cluster.
    QString conninfo(const QString &database = QStringLiteral("postgres")) const;
    // Creates an empty database; false with reason() set when it fails.
    bool createDatabase(const QString &name);

private:
    bool run(const QString &program, const QStringList &args, QString *output = nullptr);
    void stop();

    bool m_running = false;
    bool m_asPostgresUser = false;
    QString m_reason;
    QString m_binFolder;
    QString m_base;
    QString m_dataFolder;
    QString m_socketFolder;
    int m_port = 0;
};

// Fresh bases of either storage, for tests that run over both: a data
// column "server" (addStorageRows) and a new, prepared, empty base of the
// current row's storage (fresh). The server's cluster starts with the
// fixture; where the machine has no server programs a server row gets an
// empty location, for the test to skip.
class StorageBases
{
public:
    // Each server base is a database named prefix1, prefix2, ...
    explicit StorageBases(QString prefix);

    static void addStorageRows();
    db::BaseLocation fresh();
    PgServer &server() { return m_server; }

private:
    QString m_prefix;
    PgServer m_server;
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
    int m_bases = 0;
};

} // namespace telvoro::test
