#include "benchrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace telvoro::bench {

Outcome runTimed(const QStringList &argv, const QString &stdinFile, const QString &stdoutFile)
{
    // Through bench_peakrun when it is beside the benchmark, so that the
    // peak is the program's alone (peakrun.cpp says why).
    const QString peakRun = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_peakrun");
    const bool throughPeakRun = QFileInfo(peakRun).isExecutable();
    const QString resultFile =
        QDir::temp().filePath(QStringLiteral("bench-peakrun-%1").arg(QCoreApplication::applicationPid()));
    std::vector<QByteArray> args;
    if (throughPeakRun) {
        args.push_back(QFile::encodeName(peakRun));
        args.push_back(QFile::encodeName(resultFile));
    }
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
    // Qt's notes on the offscreen platform are not the benchmark's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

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
    if (throughPeakRun) {
        // "peak status" when the program ran; the status stays -1 otherwise.
        QFile result(resultFile);
        const QList<QByteArray> words =
            result.open(QIODevice::ReadOnly) ? result.readAll().simplified().split(' ') : QList<QByteArray>{};
        o.status = words.size() == 2 && o.status == 0 ? words.at(1).toInt() : -1;
        o.peakKiB = words.size() == 2 ? words.at(0).toLong() : 0;
        result.close();
        QFile::remove(resultFile);
    }
    QFile result(stdoutFile);
    if (result.open(QIODevice::ReadOnly))
        o.output = result.readAll();
    return o;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace telvoro::bench
