#include "app/appcontext.h"
#include "app/qttranslations.h"
#include "base/regfilestore.h"
#include "app/widgets/application.h"
#include "base/widgets/errorbox.h"
#include "app/widgets/mainwindow.h"
#include "db/sqlite.h"
#include "db/tables.h"

#include <QIcon>

int main(int argc, char *argv[])
{
    telvoro::app::Application app(argc, argv);
    telvoro::app::Application::setApplicationName(QStringLiteral("Telvoro"));
    telvoro::app::Application::setOrganizationName(QStringLiteral("Qorvent"));
    telvoro::app::Application::setDesktopFileName(QStringLiteral("telvoro"));
    telvoro::app::Application::setWindowIcon(QIcon(QStringLiteral(":/icons/telvoro.svg")));
    telvoro::app::installQtTranslations(app);

    telvoro::RegFileStore store(telvoro::RegFileStore::defaultPath());
    telvoro::app::AppContext context;
    context.store = &store;
    context.dataFolder = telvoro::db::defaultDataFolder();
    context.programFolder = telvoro::app::Application::applicationDirPath();

    telvoro::app::TForm1 form(context);
    try {
        context.databaseConnInfo = telvoro::readDatabaseConnInfo(store);
        telvoro::db::prepareBase(telvoro::app::baseLocation(context));
    } catch (const telvoro::Error &e) {
        telvoro::showErrorBox(nullptr, e.message());
    }
    form.show();
    // A window manager activates a new window by itself; without one the
    // program asks for it, so the first activation always comes.
    form.activateWindow();
    return app.exec();
}
