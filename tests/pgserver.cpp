/*
 * Runs a private PostgreSQL server for tests and hands out empty bases on it or in table files.
 * The PgServer constructor does the whole start in order: it finds the programs, makes the folder,
 * settles which user runs the server, starts the watchdog, then runs initdb and pg_ctl. A step
 * that fails leaves its text in m_reason and m_running false, so callers check isRunning() rather
 * than catch anything. StorageBases sits on top and turns the current data row into a prepared
 * base location.
 */
#include "pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVersionNumber>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>
#include <utility>

namespace telvoro::test {

namespace {

// The folder of initdb and pg_ctl: $TELVORO_PG_BIN, else the newest
// /usr/lib/postgresql/<version>/bin (Debian keeps them off PATH), else PATH.
QString serverBinFolder()
{
    // A folder named in the environment is final: if it holds no initdb the result is empty, and
    // the other places are not tried.
    const QString fromEnv = qEnvironmentVariable("TELVORO_PG_BIN");
    if (!fromEnv.isEmpty())
        return QFileInfo::exists(fromEnv + QStringLiteral("/initdb")) ? fromEnv : QString();

    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = versions.filePath(name) + QStringLiteral("/bin");
        const QVersionNumber version = QVersionNumber::fromString(name);
        // Versions compare as numbers, so 10 beats 9.6, which a comparison of the names as text
        // would get wrong. A folder name with no leading number gives a null version, which is not
        // greater than the null start value, and is passed over.
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && version > bestVersion) {
            best = bin;
            bestVersion = version;
        }
    }
    if (!best.isEmpty())
        return best;
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

// Makes text one word for the shell. A quote inside closes the quoted part, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

PgServer::PgServer()
{
    m_binFolder = serverBinFolder();
    if (m_binFolder.isEmpty()) {
        m_reason = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) on this machine");
        return;
    }

    QByteArray base = QDir::tempPath().toLocal8Bit() + "/telvoro-pg-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX in base itself, so base holds the real path
    // only after this call.
    if (!mkdtemp(base.data())) {
        m_reason = QStringLiteral("cannot make a temporary folder");
        return;
    }
    // From here on stop() has a folder to remove, even if a later step fails.
    m_base = QString::fromLocal8Bit(base);
    m_dataFolder = m_base + QStringLiteral("/data");
    // The socket lies in the cluster's own folder and the port merely becomes part of its file
    // name, so another server on 5432 does not clash.
    m_socketFolder = m_base;
    m_port = 5432;

    // initdb refuses to run as root: the cluster then belongs to the
    // unprivileged postgres user, who must own the folder.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("postgres");
        if (!pw) {
            m_reason = QStringLiteral("running as root and there is no postgres user to run the server as");
            QDir(m_base).removeRecursively();
            return;
        }
        if (chown(base.constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_reason = QStringLiteral("cannot hand the temporary folder to the postgres user");
            QDir(m_base).removeRecursively();
            return;
        }
        // run() and the watchdog's stop command both read this flag, so it must be set before
        // either is used.
        m_asPostgresUser = true;
    }

    // Whatever happens to this process from here on, the watchdog stops the
    // server and removes the folder once the process is gone.
    const QString stopCommand = (m_asPostgresUser ? QStringLiteral("runuser -u postgres -- ") : QString()) +
                                shellQuoted(m_binFolder + QStringLiteral("/pg_ctl")) + QStringLiteral(" -D ") +
                                shellQuoted(m_dataFolder) + QStringLiteral(" -m immediate -w stop");
    // The two texts go in with one arg() call, so a percent sign in a path is not taken for a
    // place marker. After an ordinary end the loop still finishes, pg_ctl fails silently and rm
    // finds nothing.
    const QString watchdog =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.5; done; %2 >/dev/null 2>&1; rm -rf %3")
            .arg(QCoreApplication::applicationPid())
            .arg(stopCommand, shellQuoted(m_base));
    QProcess guard;
    guard.setProgram(QStringLiteral("/bin/sh"));
    guard.setArguments({QStringLiteral("-c"), watchdog});
    // With the null device on all three streams the watchdog does not hold the test's output open
    // after the test has ended.
    guard.setStandardInputFile(QProcess::nullDevice());
    guard.setStandardOutputFile(QProcess::nullDevice());
    guard.setStandardErrorFile(QProcess::nullDevice());
    guard.startDetached();

    QString output;
    // The user created here is the one conninfo() and createDatabase() name, so the three must
    // agree.
    if (!run(m_binFolder + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), m_dataFolder, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
              QStringLiteral("telvoro"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")},
             &output)) {
        m_reason = QStringLiteral("initdb failed: ") + output.trimmed();
        return;
    }
    // The options pass through a shell inside pg_ctl, hence the quoted folder. Durability is
    // switched off for speed; a crash costs nothing in a cluster that is thrown away.
    const QString serverOptions = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off "
                                                 "-c synchronous_commit=off -c full_page_writes=off")
                                      .arg(shellQuoted(m_socketFolder))
                                      .arg(m_port);
    // With -w pg_ctl returns once the server is ready or has failed, so createDatabase() can
    // follow at once.
    if (!run(m_binFolder + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), m_dataFolder, QStringLiteral("-l"), m_base + QStringLiteral("/server.log"),
              QStringLiteral("-w"), QStringLiteral("-o"), serverOptions, QStringLiteral("start")},
             &output)) {
        m_reason = QStringLiteral("the server did not start: ") + output.trimmed();
        return;
    }
    m_running = true;
}

PgServer::~PgServer()
{
    stop();
}

// Stops the server before its folder goes. Clearing m_base at the end makes a second call do
// nothing.
void PgServer::stop()
{
    if (m_base.isEmpty())
        return;
    if (m_running)
        run(m_binFolder + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_dataFolder, QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("stop")});
    m_running = false;
    QDir(m_base).removeRecursively();
    m_base.clear();
}

bool PgServer::run(const QString &program, const QStringList &args, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server's programs must not inherit a locale this machine lacks.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    if (m_asPostgresUser) {
        // The postgres user may have no access to the test's current folder, but it owns this one.
        process.setWorkingDirectory(m_base);
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                          args);
    } else {
        process.start(program, args);
    }
    if (!process.waitForStarted(10000)) {
        if (output)
            *output = process.errorString();
        return false;
    }
    process.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString PgServer::conninfo(const QString &database) const
{
    // A host that begins with a slash is a socket folder to libpq, not a machine name.
    return QStringLiteral("host=%1 port=%2 user=telvoro dbname=%3").arg(m_socketFolder).arg(m_port).arg(database);
}

bool PgServer::createDatabase(const QString &name)
{
    QString output;
    if (!run(m_binFolder + QStringLiteral("/createdb"),
             {QStringLiteral("-h"), m_socketFolder, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
              QStringLiteral("telvoro"), name},
             &output)) {
        m_reason = QStringLiteral("createdb failed: ") + output.trimmed();
        return false;
    }
    return true;
}

StorageBases::StorageBases(QString prefix)
    : m_prefix(std::move(prefix))
{
}

void StorageBases::addStorageRows()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("table files") << false;
    QTest::newRow("server") << true;
}

db::BaseLocation StorageBases::fresh()
{
    QFETCH(bool, server);
    db::BaseLocation base;
    if (server) {
        // The location goes back empty and prepareBase() is not reached.
        if (!m_server.isRunning())
            return base;
        const QString name = m_prefix + QString::number(++m_bases);
        // qFatal ends the process without destructors, which leaves the cleaning up to the
        // watchdog.
        if (!m_server.createDatabase(name))
            qFatal("%s", qPrintable(m_server.reason()));
        base.connInfo = m_server.conninfo(name);
    } else {
        // The location carries just a path, so the folder is kept here until the fixture goes; a
        // test may hold several bases at once.
        m_dirs.push_back(std::make_unique<QTemporaryDir>());
        base.dataFolder = m_dirs.back()->filePath(QStringLiteral("Data"));
    }
    db::prepareBase(base);
    return base;
}

} // namespace telvoro::test
