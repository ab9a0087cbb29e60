#include "clisupport.h"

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

} // namespace telvoro::test
