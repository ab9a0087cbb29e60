/*
 * Pulls lines one at a time from a LogReader until maxLines are held or the file ends, decoding
 * each while its raw bytes are still valid. A failed open, or a failed read in the loop, becomes a
 * LogSampleError naming the file, and the lines gathered so far are dropped.
 */
#include "import/logsample.h"

#include "import/logfiles.h"
#include "import/logreader.h"

namespace telvoro::import {

LogSample readLogSample(const QString &path, qsizetype maxLines)
{
    const auto failed = [&path](const QString &reason) {
        return LogSampleError(QStringLiteral("Файл %1 не читается: %2").arg(displayFileName(path), reason));
    };
    LogReader reader(path);
    if (!reader.open())
        throw failed(reader.errorString());
    LogSample sample;
    sample.path = path;
    QByteArrayView raw;
    while (sample.lines.size() < maxLines) {
        switch (reader.next(raw)) {
        case LogReader::Next::End:
            sample.wholeFile = true;
            return sample;
        case LogReader::Next::Failed:
            throw failed(reader.errorString());
        case LogReader::Next::Overlong:
            // An overlong line keeps its place as an empty, marked entry, so index + 1 stays its
            // line number.
            sample.lines.append({QString(), true});
            break;
        case LogReader::Next::Line: {
            SampleLine line;
            reader.decode(raw, line.text);
            sample.lines.append(std::move(line));
            break;
        }
        }
    }
    // Exactly maxLines lines: whether more follow is seen by one more read.
    sample.wholeFile = reader.next(raw) == LogReader::Next::End;
    return sample;
}

} // namespace telvoro::import
