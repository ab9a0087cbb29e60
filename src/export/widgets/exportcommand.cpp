#include "export/widgets/exportcommand.h"

#include "base/backgroundtask.h"
#include "base/widgets/errorbox.h"
#include "export/workbook.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardItemModel>

#include <exception>

namespace telvoro::spreadsheet {

using namespace spreadsheet;

namespace {

// Thrown from the writer's progress when the export is to stop.
struct ExportStopped
{ };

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
    QProgressDialog progress(QStringLiteral("Экспорт в Excel..."), QString(), 0, qMax(1, rows.rowCount()), parent);
    progress.setWindowTitle(QApplication::applicationName());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    BackgroundTask writer([&](TaskControl &control) {
        try {
            result = writeReportWorkbook(rows, path, [&](int done) {
                control.reportProgress(done);
                if (control.cancelRequested())
                    throw ExportStopped{};
            });
        } catch (const ExportStopped &) {
        }
    });
    QObject::connect(&writer, &BackgroundTask::progressChanged, &progress, [&](int done) {
        progress.setValue(done);
        if (done >= rows.rowCount() && rows.rowCount() > 0)
            progress.setLabelText(QStringLiteral("Сохранение книги..."));
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::exception_ptr failure; // whatever the writing thread threw
    try {
        writer.start();
        // Until the modal box is up, the user's clicks wait: they must not
        // reach the window whose list the thread is reading.
        writer.waitLive({[&] { return progress.isVisible(); },
                         [&] {
                             if (stopRequested && stopRequested())
                                 writer.cancel();
                         }});
    } catch (...) {
        failure = std::current_exception();
    }
    progress.close();
    QApplication::restoreOverrideCursor();
    if (writer.cancelRequested()) {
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

    const bool opened =
        open ? open(QUrl::fromLocalFile(result.path)) : QDesktopServices::openUrl(QUrl::fromLocalFile(result.path));
    if (!opened)
        QMessageBox::information(parent, QApplication::applicationName(), noSpreadsheetProgramMessage(result.path));
    if (result.stoppedAtRow)
        showErrorBox(parent, stoppedRowMessage(result));
    else if (result.sheetFull)
        showErrorBox(parent, sheetFullMessage(result));
    return result.path;
}

} // namespace telvoro::spreadsheet
