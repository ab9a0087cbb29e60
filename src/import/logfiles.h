#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

// File names are bytes. A name that is not UTF-8 (one copied from a Windows
// share in Windows-1251, say) is held in a QString with each byte that does
// not decode as the code point U+DC00 + byte, so that every name the file
// system holds has a QString form and that form gives back the same bytes.
// Such code points never come out of valid UTF-8.
QString fileNameFromBytes(QByteArrayView bytes);
QByteArray fileNameBytes(QStringView name);
// The name as the mask sees it: a name that is not UTF-8 is read as
// Windows-1251, the code page of the logs and of the Windows shares they come from.
QString fileNameText(QStringView name);
// The name for messages: bytes that do not decode are written as \xNN.
QString displayFileName(QStringView name);

// A folder of the run that could not be listed.
struct ListingProblem
{
    QString folder;
    QString reason;
};

struct LogFileList
{
    QStringList files; // full paths (see fileNameFromBytes), in the order they are read
    QList<ListingProblem> problems;
};

// The log files of a run: the log folder itself first, then each of its direct
// subfolders in name order (nameLess); within a folder, the regular files
// whose names match the mask, in name order. Deeper subfolders are not visited.
// Names are compared and matched as fileNameText gives them.
LogFileList listLogFiles(const QString &logFolder, const QString &mask);

} // namespace telvoro::import
