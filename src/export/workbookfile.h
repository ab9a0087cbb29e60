#pragma once

#include "base/savefile.h"

#include <QString>

#include <xlsxwriter.h>

#include <memory>
#include <optional>

namespace telvoro::spreadsheet {

// A workbook being written for `path`: it is packed beside the target and
// takes its place only whole, so a failure leaves no part of it behind and
// an existing target as it was. Rows go out in order and are not kept in
// memory. Every failure is a WorkbookError that names the file.
class WorkbookFile
{
public:
    explicit WorkbookFile(const QString &path);
    ~WorkbookFile();
    WorkbookFile(const WorkbookFile &) = delete;
    WorkbookFile &operator=(const WorkbookFile &) = delete;

    lxw_workbook *workbook() const { return m_workbook; }

    // Remembers the first failure of a cell written, for commit() to throw.
    void check(lxw_error error);
    // Packs the workbook and puts it in the target's place.
    void commit();

    // "Не удалось записать файл <path>: <reason>".
    static QString cannotWrite(const QString &path, const QString &reason);

private:
    [[noreturn]] void fail(lxw_error error) const;

    QString m_path;
    std::optional<SaveFile> m_part;
    lxw_workbook *m_workbook = nullptr;
    lxw_error m_firstError = LXW_NO_ERROR;
};

} // namespace telvoro::spreadsheet
