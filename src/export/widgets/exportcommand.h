#pragma once

#include <QUrl>

#include <functional>

class QAbstractItemModel;
class QWidget;

namespace telvoro::spreadsheet {

// Opens a saved file in the desktop's program for it; false when there is
// none.
using FileOpener = std::function<bool(const QUrl &)>;

// The export command: writes the report list (`list`, none for an empty
// one) into a new workbook in exportFolder() and opens it; when nothing
// opens it, a message box gives its full path.
// With the tree shown it does nothing. Returns the workbook's path, empty
// when nothing was written. A workbook that cannot be written is told in an
// error box; any other exception from writing it is thrown on to the caller.
// `stopRequested`, asked while the workbook is written, stops the export:
// nothing of it is kept and nothing is opened.
QString exportReportList(QWidget *parent, const QAbstractItemModel *list, bool treeShown, const FileOpener &open = {},
                         const std::function<bool()> &stopRequested = {});

} // namespace telvoro::spreadsheet
