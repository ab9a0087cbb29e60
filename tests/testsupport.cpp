#include "testsupport.h"

#include "db/sqlite.h"

#include <QFile>
#include <QProcess>

namespace telvoro::test {

CliResult runCli(const QStringList &args, const QByteArray &stdinData)
{
    QProcess process;
    process.start(QStringLiteral(TELVORO_CLI), args);
    if (!process.waitForStarted())
        return {};
    if (!stdinData.isEmpty())
        process.write(stdinData);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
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

qint64 rowCount(const QString &dbPath, const QString &table)
{
    db::Database database(dbPath, db::Database::Mode::ReadOnly);
    // The table name comes from the test itself, never from outside input.
    const QByteArray sql = "SELECT count(*) FROM \"" + table.toUtf8() + "\"";
    db::Statement s(database, sql.constData());
    s.step();
    return s.integer(0);
}

} // namespace telvoro::test
