#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace telvoro::import {

// Whether a file name matches a mask under the wildcard rules of Windows file
// listings, case-insensitively: "*" any run of characters, "?" one character
// (or none before a "." or at the end), "*.*" every name, a trailing ".*" or
// "." also names without an extension. Short 8.3 names play no part.
bool matchesMask(QStringView mask, QStringView name);

// Orders names as the file system lists a folder: case-insensitively, by the
// upper-case form of each character; names that differ only in case keep a
// fixed order.
bool nameLess(const QString &a, const QString &b);

// A folder of the run that could not be listed.
struct ListingProblem
{
    QString folder;
    QString reason;
};

struct LogFileList
{
    QStringList files;             // full paths, in the order they are read
    QList<ListingProblem> problems;
};

// The log files of a run: the log folder itself first, then each of its direct
// subfolders in name order (nameLess); within a folder, the regular files
// whose names match the mask, in name order. Deeper subfolders are not visited.
LogFileList listLogFiles(const QString &logFolder, const QString &mask);

} // namespace telvoro::import
