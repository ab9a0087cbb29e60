#pragma once

#include <QString>
#include <QStringList>

namespace telvoro::bench {

// The layouts the generator writes, one for each built-in operator.
enum class Layout { Kyivstar, UmcDelimited, UmcFixed };

QStringList layoutNames(); // "kyivstar", "umc-delimited", "umc-fixed"
bool layoutFromName(const QString &name, Layout &layout);
// The operator name of the layout's preset, e.g. "Киевстар".
QString operatorOf(Layout layout);
// A file name the preset's mask takes.
QString fileNameFor(Layout layout);

struct GeneratedLog
{
    qint64 lines = 0;       // all lines written
    qint64 calls = 0;       // call lines among them
    qint64 subscribers = 0; // subscriber-number lines among them
    qint64 bytes = 0;
};

// Writes a made-up log of about `lines` lines (Windows-1251, CR LF): a
// heading, then blocks of one subscriber-number line and a few hundred calls
// of many kinds (mobile, city with spaces in the number, international,
// messages), each block closed by a total line. The same seed gives the same
// file. The subscribers are numbered from 1000000 + firstSubscriber, so that
// logs written with different ones hold calls of different subscribers.
// Throws std::runtime_error when the file cannot be written.
GeneratedLog writeLog(Layout layout, const QString &path, qint64 lines, quint32 seed = 2004,
                      qint64 firstSubscriber = 0);

} // namespace telvoro::bench
