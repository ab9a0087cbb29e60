#pragma once

#include <QString>

#include <functional>

// Moving a whole base between the table files of a data folder and a
// database server: the four tables, every row in stored order, empty values
// kept empty.
namespace telvoro::db {

struct CopyCounts
{
    qint64 calls = 0;
    qint64 subscribers = 0;
    qint64 groups = 0;
    qint64 dialCodes = 0;
};

// Told the name of each table as its copy starts, and every so many calls.
using CopyProgress = std::function<void(const QString &table, qint64 rowsDone)>;

// The target must hold no calls, subscribers or groups: a base is never
// merged into another. Its dialling codes are replaced by the source's.
// Everything goes in one transaction on the server and one per table file,
// so a failure leaves the target as it was (a file copy that fails in a later
// table leaves the earlier tables copied: the message says which).
CopyCounts copyFolderToServer(const QString &dataFolder, const QString &connInfo, const CopyProgress &progress = {});
CopyCounts copyServerToFolder(const QString &connInfo, const QString &dataFolder, const CopyProgress &progress = {});

} // namespace telvoro::db
