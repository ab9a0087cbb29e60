#include "export/widgets/exportcommand.h"

#include "base/widgets/errorbox.h"
#include "export/workbook.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardItemModel>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace telvoro::spreadsheet {

using namespace spreadsheet;

namespace {

// Thrown from the writer's progress when the export is to stop.
struct ExportStopped
{
};

} // namespace

QString exportReportList(QWidget *parent, const QAbstractItemModel *list, bool treeShown, const FileOpener &open,
                         const std::function<bool()> &stopRequested)
{
    if (treeShown)
        return QString();

    const QStandardItemModel empty;
    const QAbstractItemModel &rows = list ? *list : empty;
    QString path;
    try {
        path = reserveExportFile(exportFolder(), QDateTime::currentDateTime());
    } catch (const WorkbookError &e) {
        showErrorBox(parent, e.message());
        return QString();
    }

    // A long list takes seconds to pack: the workbook is written on a thread
    // of its own while a modal progress box keeps the window painted and
    // nothing else can change the list; until the box shows, user input is
    // held back.
    WorkbookResult result;
    std::exception_ptr failure; // whatever the writing thread threw
    std::atomic<int> rowsDone{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> stopping{false};
    QProgressDialog progress(QStringLiteral("Экспорт в Excel..."), QString(), 0, qMax(1, rows.rowCount()), parent);
    progress.setWindowTitle(QApplication::applicationName());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::thread writer([&] {
        // Nothing may leave the thread's function: it would end the program.
        try {
            result = writeReportWorkbook(rows, path, [&](int done) {
                rowsDone.store(done);
                if (stopping.load())
                    throw ExportStopped{};
            });
        } catch (const ExportStopped &) {
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
    });
    while (!finished.load()) {
        const int done = rowsDone.load();
        progress.setValue(done);
        if (done >= rows.rowCount() && rows.rowCount() > 0)
            progress.setLabelText(QStringLiteral("Сохранение книги..."));
        // Until the modal box is up, the user's clicks wait: they must not
        // reach the window whose list the thread is reading.
        QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents,
                                        50);
        if (stopRequested && stopRequested())
            stopping.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.join();
    progress.close();
    QApplication::restoreOverrideCursor();
    if (stopping.load()) {
        // What was written of a stopped export is no workbook to keep.
        QFile::remove(path);
        return QString();
    }
    if (failure) {
        QFile::remove(path);
        // The workbook's own failures are told here; anything else goes on to
        // the program's error box, as if this thread had thrown it.
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const WorkbookError &e) {
            message = e.message();
        }
        showErrorBox(parent, message);
        return QString();
    }

    const bool opened = open ? open(QUrl::fromLocalFile(result.path))
                             : QDesktopServices::openUrl(QUrl::fromLocalFile(result.path));
    if (!opened)
        QMessageBox::information(parent, QApplication::applicationName(), noSpreadsheetProgramMessage(result.path));
    if (result.stoppedAtRow)
        showErrorBox(parent, stoppedRowMessage(result));
    else if (result.sheetFull)
        showErrorBox(parent, sheetFullMessage(result));
    return result.path;
}

} // namespace telvoro::spreadsheet
