// Import benchmark: writes a large operator log, imports it with
// telvoro-cli into an empty Data folder, and loads the same calls as CSV
// with the sqlite3 shell's .import into a table of the same shape, timing
// both. Then imports the same folder again (every file already stored).
//
//   bench_import --cli PATH [--work DIR] [--lines N] [--layout NAME] [--sqlite3 PATH]

#include "loggen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace telvoro::bench;

namespace {

QTextStream out(stdout);

struct Outcome
{
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
    QByteArray output;
};

// Runs a program with stdin from a file (or nothing) and stdout to a file,
// and measures its wall time and peak resident memory.
Outcome runTimed(const QStringList &argv, const QString &stdinFile, const QString &stdoutFile)
{
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> raw;
    for (QByteArray &a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray in = stdinFile.isEmpty() ? QByteArray("/dev/null") : stdinFile.toLocal8Bit();
    const QByteArray outPath = stdoutFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    Outcome o;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return o;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    o.seconds = double(clock.nsecsElapsed()) / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.peakKiB = usage.ru_maxrss;
    QFile result(stdoutFile);
    if (result.open(QIODevice::ReadOnly))
        o.output = result.readAll();
    return o;
}

[[noreturn]] void fail(const QString &what, const Outcome &o = {})
{
    out << "bench_import: " << what << '\n' << o.output << '\n';
    out.flush();
    std::exit(1);
}

qint64 storedCalls(const QByteArray &cliOutput)
{
    const qsizetype at = cliOutput.indexOf("Calls stored: ");
    return at < 0 ? -1 : cliOutput.mid(at + 14).split('\n').first().toLongLong();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString cli, work, sqlite3 = QStringLiteral("/usr/bin/sqlite3"), layoutName = QStringLiteral("kyivstar");
    qint64 lines = 1000000;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("--cli"))
            cli = value;
        else if (name == QLatin1String("--work"))
            work = value;
        else if (name == QLatin1String("--lines"))
            lines = value.toLongLong();
        else if (name == QLatin1String("--layout"))
            layoutName = value;
        else if (name == QLatin1String("--sqlite3"))
            sqlite3 = value;
    }
    Layout layout;
    if (cli.isEmpty() || lines <= 0 || !layoutFromName(layoutName, layout)) {
        out << "usage: bench_import --cli PATH [--work DIR] [--lines N] [--layout "
            << layoutNames().join(u'|') << "] [--sqlite3 PATH]\n";
        return 2;
    }
    QTemporaryDir scratch;
    if (work.isEmpty())
        work = scratch.path();
    const QDir dir(work);
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString data = dir.filePath(QStringLiteral("Data"));
    const QString settings = dir.filePath(QStringLiteral("settings.reg"));
    const QString csv = dir.filePath(QStringLiteral("calls.csv"));
    const QString reference = dir.filePath(QStringLiteral("reference.db"));
    const QString scratchOut = dir.filePath(QStringLiteral("out.txt"));
    QDir(logs).removeRecursively();
    QDir(data).removeRecursively();
    QFile::remove(reference);
    QDir().mkpath(logs);

    out << "Writing a " << layoutName << " log of " << lines << " lines ...\n";
    out.flush();
    const GeneratedLog log = writeLog(layout, QDir(logs).filePath(fileNameFor(layout)), lines);
    out << "  " << log.lines << " lines (" << log.calls << " calls, " << log.subscribers << " subscribers), "
        << QString::number(double(log.bytes) / 1048576.0, 'f', 1) << " MiB\n";

    const Outcome set = runTimed({cli, QStringLiteral("--settings"), settings, QStringLiteral("--data"), data,
                                  QStringLiteral("settings"), QStringLiteral("--operator"), operatorOf(layout),
                                  QStringLiteral("--folder"), logs},
                                 {}, scratchOut);
    if (set.status != 0)
        fail(QStringLiteral("telvoro-cli settings failed"), set);
    // The settings command made the empty tables; the import starts on them.
    const QStringList importArgs{cli, QStringLiteral("--settings"), settings, QStringLiteral("--data"), data,
                                 QStringLiteral("import")};
    const Outcome first = runTimed(importArgs, {}, scratchOut);
    if (first.status != 0 || storedCalls(first.output) != log.calls)
        fail(QStringLiteral("the import did not store every call"), first);

    // The same calls as CSV, in stored order, for the shell.
    const QString calls = data + QStringLiteral("/Calls.db");
    const Outcome dump = runTimed({sqlite3, QStringLiteral("-csv"), calls,
                                   QStringLiteral("SELECT CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                                                  " TimeCall, Price, PriceTarif, Month FROM Calls ORDER BY rowid")},
                                  {}, csv);
    if (dump.status != 0)
        fail(QStringLiteral("cannot write the CSV"), dump);
    const Outcome schema = runTimed({sqlite3, calls, QStringLiteral(".schema Calls")}, {}, scratchOut);
    const Outcome make = runTimed({sqlite3, reference, QString::fromUtf8(schema.output)}, {}, scratchOut);
    if (schema.status != 0 || make.status != 0)
        fail(QStringLiteral("cannot make the reference table"), make);
    const QString script = dir.filePath(QStringLiteral("import.sql"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write ") + script);
        f.write(".mode csv\n.import " + csv.toLocal8Bit() + " Calls\n");
    }
    const Outcome shell = runTimed({sqlite3, reference}, script, scratchOut);
    if (shell.status != 0)
        fail(QStringLiteral("the sqlite3 shell's .import failed"), shell);
    const Outcome count = runTimed({sqlite3, reference, QStringLiteral("SELECT count(*) FROM Calls")}, {}, scratchOut);
    if (count.output.trimmed().toLongLong() != log.calls)
        fail(QStringLiteral("the shell loaded another number of rows"), count);

    // The same load into the table without its index, for comparison with
    // figures measured that way.
    const QString bare = dir.filePath(QStringLiteral("reference-noindex.db"));
    QFile::remove(bare);
    QString tableOnly;
    for (const QString &statement : QString::fromUtf8(schema.output).split(u';')) {
        if (statement.trimmed().startsWith(QLatin1String("CREATE TABLE")))
            tableOnly += statement + u';';
    }
    if (runTimed({sqlite3, bare, tableOnly}, {}, scratchOut).status != 0)
        fail(QStringLiteral("cannot make the reference table without the index"));
    const Outcome shellBare = runTimed({sqlite3, bare}, script, scratchOut);

    const Outcome second = runTimed(importArgs, {}, scratchOut);
    if (second.status != 0 || storedCalls(second.output) != 0)
        fail(QStringLiteral("the second import stored calls"), second);

    const double ratio = first.seconds / shell.seconds;
    const double peakMiB = double(first.peakKiB) / 1024.0;
    const auto rate = [&](double seconds) { return QString::number(qRound64(double(log.calls) / seconds)); };
    out << "telvoro-cli import:      " << QString::number(first.seconds, 'f', 2) << " s, " << rate(first.seconds)
        << " rows/s, peak memory " << QString::number(peakMiB, 'f', 1) << " MiB\n";
    out << "sqlite3 .import of CSV:  " << QString::number(shell.seconds, 'f', 2) << " s, " << rate(shell.seconds)
        << " rows/s\n";
    out << "  same, table without its index: " << QString::number(shellBare.seconds, 'f', 2) << " s, "
        << rate(shellBare.seconds) << " rows/s\n";
    out << "ratio (import / .import): " << QString::number(ratio, 'f', 2) << (ratio <= 1.0 ? "  (target <= 1.0: met)" : "  (target <= 1.0: NOT met)") << '\n';
    out << "peak memory:             " << QString::number(peakMiB, 'f', 1) << " MiB" << (peakMiB < 300 ? "  (target < 300: met)" : "  (target < 300: NOT met)") << '\n';
    out << "second import (skipped): " << QString::number(second.seconds, 'f', 2) << " s" << (second.seconds < 1.0 ? "  (target < 1 s: met)" : "  (target < 1 s: NOT met)") << '\n';
    return 0;
}
