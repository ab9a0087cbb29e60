#pragma once

#include "base/workerpool.h"
#include "db/callstable.h"
#include "import/logparser.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace telvoro::import {

class DirectionLookup;
class LogReader;

// A text in a chunk's arena.
struct ArenaText
{
    qint32 offset = 0;
    qint32 size = 0;
};

// One call line of a chunk, read and ready to be stored. Where the direction
// lookup changes the direction or the number, both forms are kept, so that
// the choice can be made when the call is stored.
struct ReadyCall
{
    int line = 0;                    // index of the line in its chunk
    bool rejected = false;           // not to be stored (its price or month does not read)
    bool inheritsSubscriber = false; // abonNumber is the subscriber of the lines before the chunk
    std::optional<int> type;
    char callData[10];
    qint8 callDataSize = 0;
    char callTime[12];
    qint8 callTimeSize = 0;
    ArenaText direction, directionLookedUp;
    ArenaText abonNumber;
    ArenaText numberTel, numberTelLookedUp;
    bool hasNumberTel = false, hasNumberTelLookedUp = false;
    qint64 timeCall = 0;
    double price = 0;
    double priceTarif = 0;
    int month = 0;
};

// A run of whole lines of one log file and, once parsed, what they yield.
struct LogChunk
{
    struct Line
    {
        qsizetype offset = 0;
        qsizetype size = 0;
        bool overlong = false;
    };

    // As read.
    QByteArray bytes;
    std::vector<Line> lines;
    qint64 bytesConsumed = 0; // of the file, through the end of this chunk
    qint64 firstLine = 0;     // the 1-based number in the file of lines[0]
    bool readFailed = false;
    QString error;

    // As parsed from a forgotten state.
    QByteArray arena;
    std::vector<ReadyCall> calls;
    std::vector<std::pair<int, QString>> subscriberNumbers; // line index, number
    qint64 overlongLines = 0;
    std::vector<std::pair<int, LineFault>> faults; // line index, why it is not stored; in line order
    // Lines 0 … lastDependent read state from before the chunk and must be
    // read again from the true state; -1 when none did.
    int lastDependent = -1;
    std::optional<LogParser> endState; // slots not filled in the chunk are forgotten
    // The subscriber text last put into the arena.
    QString lastSubscriber;
    std::optional<ArenaText> lastSubscriberRef;
    // The directions put into the arena so far, the first few of them: a
    // log has a handful of directions, each written on many lines.
    std::vector<std::pair<QString, ArenaText>> directions;

    QByteArrayView text(ArenaText t) const { return QByteArrayView(arena.constData() + t.offset, t.size); }
    QByteArrayView line(int i) const;
    // Empties the chunk, keeping the room its buffers have.
    void clear();
};

// Adds what a parsed call line yields to the chunk, in the stored forms. With
// a lookup, the looked-up direction and number are worked out as well.
void addReadyCall(LogChunk &chunk, int line, const ParsedLine &parsed, const DirectionLookup *lookup);

// Reads the rest of a log file in chunks of lines on one thread and parses
// them on several others, handing the chunks out in file order. A chunk is
// parsed from a forgotten state; the taker completes it from the state the
// chunk before left (see LogParser::takeForgottenFrom).
//
// The reader belongs to the pipeline's reading thread until the pipeline is
// destroyed; LogReader::decode is called from the parsing threads.
//
// What a reading or parsing thread throws ends the pipeline's work and is
// thrown again by take(), on the taker's thread.
class ChunkPipeline
{
public:
    static constexpr qsizetype kBytesPerChunk = 1024 * 1024;
    static constexpr int kFirstChunkLines = 512;

    // Hears each chunk a parsing thread has parsed, on that thread.
    using ParsedHook = std::function<void(const LogChunk &)>;

    // A chunk holds at most linesPerChunk lines and about kBytesPerChunk bytes.
    ChunkPipeline(LogReader &reader, const LogParser &parser, const DirectionLookup *lookup, int workers,
                  int linesPerChunk, ParsedHook parsed = {});
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline &) = delete;
    ChunkPipeline &operator=(const ChunkPipeline &) = delete;

    enum class Take { Chunk, NotYet, End };
    // The next chunk in file order, waiting at most waitMs for it. Throws
    // what a thread of the pipeline threw.
    Take take(std::unique_ptr<LogChunk> &chunk, int waitMs);
    // Hands a chunk that has been stored back, so that its buffers are
    // filled again rather than given back to the system and asked for anew.
    void recycle(std::unique_ptr<LogChunk> chunk);

private:
    // Wakes every wait on m_changed: a thread failed, or the end came.
    void wakeAll();
    void readLoop();
    void parseLoop();
    void parse(LogChunk &chunk, LogParser &parser) const;

    LogReader &m_reader;
    const LogParser m_template;
    const DirectionLookup *m_lookup;
    const size_t m_linesPerChunk;
    const size_t m_maxInFlight;
    const ParsedHook m_parsedHook;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<qint64, std::unique_ptr<LogChunk>>> m_toParse;
    std::map<qint64, std::unique_ptr<LogChunk>> m_parsed;
    std::vector<std::unique_ptr<LogChunk>> m_free;
    qint64 m_chunksRead = 0;
    qint64 m_nextToTake = 0;
    bool m_readingDone = false;

    // The reading thread and the parsing threads; it keeps what they throw
    // for take(). Last, so that its threads end before what they use.
    WorkerPool m_pool;
};

} // namespace telvoro::import
