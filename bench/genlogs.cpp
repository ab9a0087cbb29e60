// Writes a large made-up log in the layout of one of the built-in operators.
//
//   bench_genlogs --layout kyivstar|umc-delimited|umc-fixed --lines N --out FILE

#include "loggen.h"

#include <QCoreApplication>
#include <QTextStream>

#include <stdexcept>

using namespace telvoro::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString layoutName = QStringLiteral("kyivstar"), path;
    qint64 lines = 1000000;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--layout"))
            layoutName = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--out"))
            path = args.at(i + 1);
    }
    QTextStream out(stdout);
    Layout layout;
    if (path.isEmpty() || lines <= 0 || !layoutFromName(layoutName, layout)) {
        out << "usage: bench_genlogs --layout " << layoutNames().join(u'|') << " --lines N --out FILE\n"
            << "(the file name must match the operator's mask: " << fileNameFor(Layout::Kyivstar) << ", "
            << fileNameFor(Layout::UmcFixed) << ")\n";
        return 2;
    }
    try {
        const GeneratedLog log = writeLog(layout, path, lines);
        out << path << ": " << log.lines << " lines, " << log.calls << " calls, " << log.subscribers
            << " subscribers, operator \"" << operatorOf(layout) << "\"\n";
    } catch (const std::runtime_error &e) {
        out << e.what() << '\n';
        return 1;
    }
    return 0;
}
