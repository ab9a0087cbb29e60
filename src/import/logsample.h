#pragma once

#include "base/error.h"

#include <QList>
#include <QString>

namespace telvoro::import {

// One line of a log as the import hands it to the parser: its text in the
// file's encoding, or the mark that it was too long to be read whole.
struct SampleLine
{
    QString text;
    bool overlong = false; // longer than LogReader::kMaxLineBytes; text is empty
};

// The first lines of a log file, read as the import reads them (the same
// reader, encodings and line ends), for looking at a file under a layout.
struct LogSample
{
    QString path;
    QList<SampleLine> lines;
    bool wholeFile = false; // the file holds no more lines than these
};

// A log file that cannot be read.
class LogSampleError : public Error
{
public:
    using Error::Error;
};

// Reads at most maxLines lines from the start of the file. Throws
// LogSampleError with the system's reason when the file cannot be opened or
// read; nothing is kept then.
LogSample readLogSample(const QString &path, qsizetype maxLines);

} // namespace telvoro::import
