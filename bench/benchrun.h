#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace telvoro::bench {

// What one timed run of a program gave.
struct Outcome
{
    int status = -1; // the exit status; -1 when it did not start or end normally
    double seconds = 0;
    long peakKiB = 0;
    QByteArray output;
};

// Runs a program with stdin from a file (or nothing when empty), stdout to a
// file and stderr to nothing, and measures its wall time and peak resident
// memory.
Outcome runTimed(const QStringList &argv, const QString &stdinFile, const QString &stdoutFile);

// The middle value (the upper one of an even count); 0 for none.
double medianOf(std::vector<double> values);

} // namespace telvoro::bench
