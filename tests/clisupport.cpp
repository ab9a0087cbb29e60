/*
 * Runs the command-line program on a fixture's own files and reads CSV output back through Python
 * for comparison. run() and start() both put the options of base() before the test's arguments.
 */
#include "clisupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace telvoro::test {

QStringList CliFixture::base() const
{
    return {QStringLiteral("--data"), data, QStringLiteral("--settings"), settingsFile};
}

CliResult CliFixture::run(const QStringList &args, const QByteArray &stdinData) const
{
    return runCli(base() + args, stdinData, environment);
}

void CliFixture::start(QProcess &process, const QStringList &args) const
{
    startCli(process, base() + args, environment);
}

QList<QStringList> readCsvWithPython(const QByteArray &csv)
{
    QProcess python;
    // newline='' keeps line breaks inside quoted fields as they are, and json.dumps escapes
    // non-ASCII text, so the locale cannot spoil it.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import csv, io, json, sys; print(json.dumps(list(csv.reader("
                                                       "io.StringIO(sys.stdin.buffer.read().decode('utf-8'), "
                                                       "newline='')))))")});
    python.write(csv);
    // The script reads to the end of its input and would wait until the timeout without this.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return {};
    QList<QStringList> records;
    for (const QJsonValue &record : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : record.toArray())
            fields << field.toString();
        records << fields;
    }
    return records;
}

} // namespace telvoro::test
