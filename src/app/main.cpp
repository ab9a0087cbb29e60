#include "app/appcontext.h"
#include "app/regfilestore.h"
#include "app/widgets/errorbox.h"
#include "app/widgets/mainwindow.h"
#include "db/sqlite.h"
#include "db/tables.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telvoro"));
    QApplication::setOrganizationName(QStringLiteral("Qorvent"));

    telvoro::RegFileStore store(telvoro::RegFileStore::defaultPath());
    telvoro::AppContext context;
    context.store = &store;
    context.dataFolder = telvoro::db::defaultDataFolder();

    telvoro::TForm1 form(context);
    try {
        telvoro::db::prepareDataFolder(context.dataFolder);
    } catch (const telvoro::db::DbError &e) {
        telvoro::showErrorBox(nullptr, e.message());
    }
    form.show();
    return app.exec();
}
