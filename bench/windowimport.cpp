// Imports the stored log folder through the import window, offscreen, as
// the program's "Загрузка логов..." does, and prints what the run stored, so
// that bench_import can time the window beside the command line.
//
//   bench_window --settings FILE --data DIR

#include "app/appcontext.h"
#include "base/regfilestore.h"
#include "base/settings.h"
#include "db/tables.h"
#include "import/widgets/importwindow.h"

#include <QApplication>
#include <QTextStream>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::import;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString settingsFile, dataFolder;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--settings"))
            settingsFile = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--data"))
            dataFolder = args.at(i + 1);
    }
    QTextStream out(stdout);
    if (settingsFile.isEmpty() || dataFolder.isEmpty()) {
        out << "usage: bench_window --settings FILE --data DIR\n";
        return 2;
    }
    db::prepareDataFolder(dataFolder);
    RegFileStore store(settingsFile);
    AppContext context;
    context.store = &store;
    context.dataFolder = dataFolder;
    ReportOptions options;
    loadSettings(store, options, context.current);

    ImportWindow window(context);
    QObject::connect(&window, &ImportWindow::runFinished, &app, &QApplication::quit, Qt::QueuedConnection);
    window.show();
    app.exec();
    const import::ImportSummary &s = window.lastResult().summary;
    out << "Сохранено звонков: " << s.callsStored << '\n';
    return s.issues.isEmpty() ? 0 : 1;
}
