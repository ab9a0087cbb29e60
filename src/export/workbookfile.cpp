/*
 * Writes a workbook through libxlsxwriter into a part file that takes the target's place once it
 * is packed. The constructor makes the part and opens the library's workbook on it, check()
 * gathers the results of cell writes, and commit() closes the workbook before it commits the part.
 * Library error codes and the part's own errors both leave as WorkbookError.
 */
#include "export/workbookfile.h"

#include "export/workbook.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace telvoro::spreadsheet {

WorkbookFile::WorkbookFile(const QString &path)
    : m_path(path)
{
    try {
        m_part.emplace(path);
    } catch (const Error &e) {
        throw WorkbookError(e.message());
    }
    m_part->releaseToWriter();
    const QByteArray fileName = QFile::encodeName(m_part->partPath());
    lxw_workbook_options options{};
    // In this mode the library drops a row once a later one is begun, so cells must be written in
    // row order.
    options.constant_memory = LXW_TRUE;
    m_workbook = workbook_new_opt(fileName.constData(), &options);
    if (!m_workbook)
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
}

WorkbookFile::~WorkbookFile()
{
    // A workbook given up on is freed without being packed into its file.
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void WorkbookFile::check(lxw_error error)
{
    if (error != LXW_NO_ERROR && m_firstError == LXW_NO_ERROR)
        m_firstError = error;
}

void WorkbookFile::commit()
{
    if (m_firstError != LXW_NO_ERROR)
        fail(m_firstError);
    // Cleared so that a value left by an earlier call is not reported as the reason packing
    // failed.
    errno = 0;
    const lxw_error error = workbook_close(m_workbook);
    // workbook_close() frees the workbook even when it fails; with the pointer kept, the
    // destructor would free it again.
    m_workbook = nullptr;
    if (error != LXW_NO_ERROR) {
        // Packing fails on the file system's refusal (a full disk), which
        // says more than the packer's own words.
        const int systemError = errno;
        const bool fileFailed = error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
                                error == LXW_ERROR_ZIP_FILE_OPERATION || error == LXW_ERROR_ZIP_FILE_ADD ||
                                error == LXW_ERROR_ZIP_CLOSE;
        if (fileFailed && systemError != 0)
            throw WorkbookError(cannotWrite(m_path, systemErrorText(systemError)));
        fail(error);
    }
    try {
        m_part->commit();
    } catch (const Error &e) {
        throw WorkbookError(e.message());
    }
}

QString WorkbookFile::cannotWrite(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

void WorkbookFile::fail(lxw_error error) const
{
    throw WorkbookError(cannotWrite(m_path, QString::fromUtf8(lxw_strerror(error))));
}

} // namespace telvoro::spreadsheet
