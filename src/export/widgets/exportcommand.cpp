#include "export/widgets/exportcommand.h"

#include "app/widgets/errorbox.h"
#include "export/workbook.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QStandardItemModel>

namespace telvoro {

using namespace spreadsheet;

QString exportReportList(QWidget *parent, const QAbstractItemModel *list, bool treeShown, const FileOpener &open)
{
    if (treeShown)
        return QString();

    const QStandardItemModel empty;
    WorkbookResult result;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QString path = reserveExportFile(exportFolder(), QDateTime::currentDateTime());
        try {
            result = writeReportWorkbook(list ? *list : empty, path);
        } catch (...) {
            QFile::remove(path);
            throw;
        }
        QApplication::restoreOverrideCursor();
    } catch (const WorkbookError &e) {
        QApplication::restoreOverrideCursor();
        showErrorBox(parent, e.message());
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

} // namespace telvoro
