#pragma once

// telvoro-cli on files of its own, for the tests that drive the program
// from its command line.

#include "testsupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace telvoro::test {

// A settings file and a data folder in a temporary folder that goes with
// the fixture, and the runs of the program on them. A test may point either
// elsewhere (another data folder, a settings file on a disk of its own) and
// set variables for the runs before it starts one.
struct CliFixture
{
    QTemporaryDir tmp;
    QString data = tmp.filePath(QStringLiteral("Data"));
    QString settingsFile = tmp.filePath(QStringLiteral("settings.reg"));
    CliEnvironment environment;

    // The options that put a run on the fixture's files.
    QStringList base() const;
    // Runs the program on the fixture's files and waits for it.
    CliResult run(const QStringList &args, const QByteArray &stdinData = {}) const;
    // Starts the program on the fixture's files and returns at once, for a
    // test that stops it on its way.
    void start(QProcess &process, const QStringList &args) const;
};

// The records of CSV text as Python's csv module reads them (the standard
// reader other programs are checked against); empty when it fails.
QList<QStringList> readCsvWithPython(const QByteArray &csv);

} // namespace telvoro::test
