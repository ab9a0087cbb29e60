#pragma once

// The main window over a settings file and a data folder of its own, for the
// GUI tests that drive the whole window.

#include "app/appcontext.h"
#include "base/regfilestore.h"
#include "app/widgets/mainwindow.h"
#include "db/tables.h"
#include "reportsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace telvoro;
using namespace telvoro::app;

namespace telvoro::test {

struct MainWindowFixture
{
    QTemporaryDir dir;
    RegFileStore store;
    AppContext context;
    std::unique_ptr<TForm1> form;

    // The settings file at storeName under the fixture's folder, the tables
    // in its Data folder.
    explicit MainWindowFixture(const QString &storeName = QStringLiteral("settings.reg"))
        : store(dir.filePath(storeName))
    {
        context.store = &store;
        context.dataFolder = dir.filePath(QStringLiteral("Data"));
        db::prepareDataFolder(context.dataFolder);
    }

    // Shows the window and waits for its first activation.
    TForm1 &open()
    {
        form = std::make_unique<TForm1>(context);
        form->show();
        form->activateWindow();
        if (!QTest::qWaitFor([&] { return form->formActivateCount() > 0; }, 2000))
            qWarning("the main window was never activated");
        return *form;
    }
};

// The main window over a data folder of one subscriber, "Иванов" (1234567),
// with the given number of calls in October 2003: enough, in the thousands,
// that a report lets the window live while it scans. The subscriber is
// ticked in the views once the window is open.
struct ManyCallsFixture : MainWindowFixture
{
    ReportFixture data;

    explicit ManyCallsFixture(int calls)
    {
        data.addUser(1234567, 0, QStringLiteral("Иванов"));
        for (int i = 0; i < calls; ++i)
            data.add({});
        data.commit();
        context.dataFolder = data.dataFolder();
    }
    TForm1 &open()
    {
        MainWindowFixture::open();
        form->subscriberViews()->tickAll();
        return *form;
    }
};

} // namespace telvoro::test
