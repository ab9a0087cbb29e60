/*
 * Cuts a log into numbered chunks on one thread, parses them on several in whatever order they
 * finish, and gives them out by number. A chunk goes from m_toParse through m_parsed to the taker,
 * and recycle() puts it into m_free for the reading thread to fill again. m_mutex guards these
 * containers, the counters and m_readingDone; a chunk's contents are worked on outside the lock by
 * whichever thread holds it. Parsed calls keep their texts as offsets into the chunk's arena, so
 * they are of use only together with that chunk.
 */
#include "import/chunkpipeline.h"

#include "import/directionlookup.h"
#include "import/logreader.h"

#include <QStringEncoder>

#include <algorithm>

namespace telvoro::import {

namespace {

// The UTF-8 form of text appended to the arena.
ArenaText put(QByteArray &arena, QStringEncoder &encoder, QStringView text)
{
    // The text is known by its offset, not its address, since the arena may move when it grows.
    const qsizetype at = arena.size();
    // The numbers, and most other texts of a log, are ASCII: their UTF-8 form
    // is their characters as they are, taken without the encoder.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        // Room at least doubles, so that many short texts cause few moves: with capacity 1000,
        // size 990 and a text of 20, 2000 is reserved, not 1010.
        if (arena.capacity() < at + text.size())
            arena.reserve(std::max<qsizetype>(2 * arena.capacity(), at + text.size()));
        arena.resize(at + text.size());
        std::transform(text.begin(), text.end(), arena.data() + at, [](QChar c) { return char(c.unicode()); });
        return ArenaText{qint32(at), qint32(text.size())};
    }
    // This is an upper bound; the arena is grown to it and then cut back to what was written, so
    // five Cyrillic letters end up taking 10 bytes.
    const qsizetype room = encoder.requiredSpace(text.size());
    if (arena.capacity() < at + room)
        arena.reserve(std::max<qsizetype>(2 * arena.capacity(), at + room));
    arena.resize(at + room);
    // The encoder serves text after text; half a surrogate pair at the end of one must not carry
    // over into the next.
    encoder.resetState();
    char *end = encoder.appendToBuffer(arena.data() + at, text);
    arena.resize(end - arena.constData());
    return ArenaText{qint32(at), qint32(arena.size() - at)};
}

// The direction's text in the arena, put there once for each of the first
// kKeptDirections distinct directions of the chunk.
ArenaText putDirection(LogChunk &chunk, QStringEncoder &encoder, const QString &direction)
{
    // Bounds the search made for each call. A direction past the first 32 is still stored
    // correctly, but anew on each line that has it.
    constexpr size_t kKeptDirections = 32;
    for (const auto &[text, ref] : chunk.directions) {
        if (text == direction)
            return ref;
    }
    const ArenaText ref = put(chunk.arena, encoder, direction);
    if (chunk.directions.size() < kKeptDirections)
        chunk.directions.emplace_back(direction, ref);
    return ref;
}

// The stored text of a call's date: the calls of a log come day by day, so
// the last date's text is kept for the next call.
qsizetype writeCallDate(const QDate &date, char *out)
{
    thread_local QDate last;
    thread_local char lastText[10];
    thread_local qsizetype lastSize = 0;
    // The size test covers the first call on a thread: a null date equals the initial `last`, and
    // would otherwise be given an empty text without asking writeDateText().
    if (date != last || lastSize == 0) {
        char text[16];
        const qsizetype size = db::writeDateText(date, text);
        if (size > qsizetype(sizeof lastText))
            return db::writeDateText(date, out);
        std::copy(text, text + size, lastText);
        lastSize = size;
        last = date;
    }
    std::copy(lastText, lastText + lastSize, out);
    return lastSize;
}

} // namespace

QByteArrayView LogChunk::line(int i) const
{
    const Line &l = lines[size_t(i)];
    return QByteArrayView(bytes.constData() + l.offset, l.size);
}

void LogChunk::clear()
{
    // resize(0) keeps the allocation for the next chunk, where QByteArray::clear() would give it
    // up.
    bytes.resize(0);
    lines.clear();
    bytesConsumed = 0;
    firstLine = 0;
    readFailed = false;
    error.clear();
    arena.resize(0);
    calls.clear();
    subscriberNumbers.clear();
    overlongLines = 0;
    faults.clear();
    lastDependent = -1;
    endState.reset();
    // These remembered texts hold offsets into the arena emptied above; left in place, they would
    // give the next chunk's calls the wrong bytes.
    lastSubscriber.clear();
    lastSubscriberRef.reset();
    directions.clear();
}

void addReadyCall(LogChunk &chunk, int line, const ParsedLine &parsed, const DirectionLookup *lookup)
{
    thread_local QStringEncoder encoder(QStringEncoder::Utf8);
    ReadyCall &c = chunk.calls.emplace_back();
    c.line = line;
    c.rejected = parsed.rejected;
    // A rejected call stays in the list with just its line index and the flag; its text sizes
    // remain 0.
    if (c.rejected)
        return;
    const CallRecord &call = parsed.call;
    c.inheritsSubscriber = parsed.inheritsSubscriber;
    c.type = call.type;
    c.callDataSize = qint8(writeCallDate(call.callData, c.callData));
    c.callTimeSize = qint8(db::writeTimeText(call.callTime, c.callTime));
    c.direction = putDirection(chunk, encoder, call.direction);
    if (!c.inheritsSubscriber) {
        // Most calls have the subscriber of the call before.
        if (!chunk.lastSubscriberRef || chunk.lastSubscriber != call.abonNumber) {
            chunk.lastSubscriber = call.abonNumber;
            chunk.lastSubscriberRef = put(chunk.arena, encoder, call.abonNumber);
        }
        c.abonNumber = *chunk.lastSubscriberRef;
    }
    const QString &number = parsed.dialledNumber;
    c.hasNumberTel = !number.isEmpty();
    c.numberTel = put(chunk.arena, encoder, number);
    // The looked-up forms start as the same arena texts, so a call the lookup leaves alone takes
    // no further bytes.
    c.directionLookedUp = c.direction;
    c.numberTelLookedUp = c.numberTel;
    c.hasNumberTelLookedUp = c.hasNumberTel;
    if (lookup) {
        // As DirectionLookup::apply does it, keeping the unchanged texts.
        QString bare = number;
        // The place is looked up by the number without spaces: "8 495" is stored as given and
        // again as "8495". A number of spaces alone counts as present in the first form and absent
        // in the second.
        if (bare.contains(u' ')) {
            bare.remove(u' ');
            c.numberTelLookedUp = put(chunk.arena, encoder, bare);
            c.hasNumberTelLookedUp = !bare.isEmpty();
        }
        if (const std::optional<QString> place = lookup->placeFor(parsed.mappedType, bare))
            c.directionLookedUp = put(chunk.arena, encoder, call.direction + QStringLiteral(" - ") + *place);
    }
    c.timeCall = call.timeCall;
    c.price = call.price;
    c.priceTarif = call.priceTarif;
    c.month = call.month;
}

// Every loop keeps its pool thread until the work ends, so the pool needs one thread for reading
// and one per worker. Worker and line counts below 1 are taken as 1. The limit on untaken chunks
// follows from the workers: three of them give 4 * 3 + 2 = 14.
ChunkPipeline::ChunkPipeline(LogReader &reader, const LogParser &parser, const DirectionLookup *lookup, int workers,
                             int linesPerChunk, ParsedHook parsed)
    : m_reader(reader)
    , m_template(parser)
    , m_lookup(lookup)
    , m_linesPerChunk(size_t(std::max(1, linesPerChunk)))
    , m_maxInFlight(size_t(4 * std::max(1, workers) + 2))
    , m_parsedHook(std::move(parsed))
    , m_pool(1 + std::max(1, workers), [this] { wakeAll(); })
{
    // What a thread throws is handed to the taker by the pool, and the other
    // threads, seeing the failure, are let go.
    m_pool.post([this] { readLoop(); });
    for (int i = 0; i < std::max(1, workers); ++i)
        m_pool.post([this] { parseLoop(); });
}

ChunkPipeline::~ChunkPipeline()
{
    // The loops look for the stop only where they wait for work, so a chunk in hand is finished
    // first. The wait keeps the reader and the members alive until then.
    m_pool.requestStop();
    m_pool.waitForDone();
}

void ChunkPipeline::wakeAll()
{
    // Taken, so that a thread between its look at the pool and its wait
    // hears this.
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

// The line limit doubles from 512 with each chunk up to 131072 at the ninth, unless
// m_linesPerChunk is lower. It reads m_chunksRead without the lock, as this thread alone changes
// it.
void ChunkPipeline::readLoop()
{
    for (bool done = false; !done;) {
        {
            std::unique_lock lock(m_mutex);
            // Chunks count from being read until they are taken, so a slow taker holds up reading
            // instead of letting the queues grow.
            m_changed.wait(lock, [&] {
                return m_pool.stopRequested() || m_pool.failed() || size_t(m_chunksRead - m_nextToTake) < m_maxInFlight;
            });
            if (m_pool.stopRequested() || m_pool.failed())
                return;
        }
        // The first chunks are smaller, so that storing starts soon.
        const size_t lineLimit =
            std::min(m_linesPerChunk, size_t(kFirstChunkLines) << std::min<qint64>(m_chunksRead, 8));
        std::unique_ptr<LogChunk> chunk;
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                chunk = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!chunk)
            chunk = std::make_unique<LogChunk>();
        // The size is tested before a line is read, so the last line may run past kBytesPerChunk;
        // the extra room is for it.
        chunk->bytes.reserve(kBytesPerChunk + 4096);
        chunk->lines.reserve(lineLimit);
        QByteArrayView raw;
        chunk->firstLine = m_reader.linesRead() + 1;
        while (chunk->lines.size() < lineLimit && chunk->bytes.size() < kBytesPerChunk) {
            const LogReader::Next next = m_reader.next(raw);
            if (next == LogReader::Next::End) {
                done = true;
                break;
            }
            if (next == LogReader::Next::Failed) {
                chunk->readFailed = true;
                chunk->error = m_reader.errorString();
                done = true;
                break;
            }
            LogChunk::Line line;
            line.offset = chunk->bytes.size();
            line.overlong = next == LogReader::Next::Overlong;
            if (!line.overlong) {
                line.size = raw.size();
                chunk->bytes.append(raw);
            }
            chunk->lines.push_back(line);
        }
        chunk->bytesConsumed = m_reader.bytesConsumed();
        {
            std::lock_guard lock(m_mutex);
            // A chunk left empty by the end of the file gets no number, or take() would wait for
            // it forever. The count and m_readingDone change under one lock, so that take() cannot
            // see the end before the last chunk is counted.
            if (!chunk->lines.empty() || chunk->readFailed)
                m_toParse.emplace_back(m_chunksRead++, std::move(chunk));
            m_readingDone = done;
        }
        m_changed.notify_all();
    }
}

void ChunkPipeline::parseLoop()
{
    // Parsing changes the parser's state, so each thread works on its own copy.
    LogParser parser = m_template;
    for (;;) {
        std::pair<qint64, std::unique_ptr<LogChunk>> job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(
                lock, [&] { return m_pool.stopRequested() || m_pool.failed() || !m_toParse.empty() || m_readingDone; });
            // An empty queue after the wait means reading is over; chunks still queued at that
            // point are parsed before the threads leave.
            if (m_pool.stopRequested() || m_pool.failed() || m_toParse.empty())
                return;
            job = std::move(m_toParse.front());
            m_toParse.pop_front();
        }
        LogChunk &chunk = *job.second;
        // A chunk whose reading failed goes on unparsed under its number, so the taker gets the
        // chunks before it first.
        if (!chunk.readFailed) {
            parse(chunk, parser);
            if (m_parsedHook)
                m_parsedHook(chunk);
        }
        {
            std::lock_guard lock(m_mutex);
            m_parsed.emplace(job.first, std::move(job.second));
        }
        m_changed.notify_all();
    }
}

void ChunkPipeline::parse(LogChunk &chunk, LogParser &parser) const
{
    // Without this the result would depend on which chunk this thread happened to parse before.
    parser.forgetState();
    chunk.arena.reserve(chunk.bytes.size() + chunk.bytes.size() / 2);
    chunk.calls.reserve(chunk.lines.size());
    QString text;
    for (int i = 0; i < int(chunk.lines.size()); ++i) {
        if (chunk.lines[size_t(i)].overlong) {
            ++chunk.overlongLines;
            chunk.faults.emplace_back(i, LineFault::Overlong);
            continue;
        }
        m_reader.decode(chunk.line(i), text);
        const ParsedLine parsed = parser.parse(text);
        // Subscriber numbers and faults are noted before the call test, since a line that is no
        // call can carry them too.
        if (parsed.subscriberNumber)
            chunk.subscriberNumbers.emplace_back(i, *parsed.subscriberNumber);
        if (parsed.fault)
            chunk.faults.emplace_back(i, *parsed.fault);
        if (!parsed.isCallLine)
            continue;
        if (parsed.readsForgottenSlot)
            chunk.lastDependent = i;
        addReadyCall(chunk, i, parsed, m_lookup);
    }
    chunk.endState = parser;
}

void ChunkPipeline::recycle(std::unique_ptr<LogChunk> chunk)
{
    // Emptied before the lock is taken, so the other threads do not wait for it. The chunk must
    // not be null. Nobody is woken, as the reading thread makes a new chunk when none is free.
    chunk->clear();
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(chunk));
}

ChunkPipeline::Take ChunkPipeline::take(std::unique_ptr<LogChunk> &chunk, int waitMs)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] {
        return m_pool.failed() || (!m_parsed.empty() && m_parsed.begin()->first == m_nextToTake) ||
               (m_readingDone && m_nextToTake == m_chunksRead);
    };
    m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
    // A failure comes before chunks already parsed: those still waiting are no longer handed out.
    if (m_pool.failed())
        m_pool.rethrowFailure();
    // With chunk 5 parsed but 4 still in work, the lowest key is not the next number and the
    // answer is NotYet.
    if (!m_parsed.empty() && m_parsed.begin()->first == m_nextToTake) {
        chunk = std::move(m_parsed.begin()->second);
        m_parsed.erase(m_parsed.begin());
        // Moving on makes room under the in-flight limit; the notification below lets a waiting
        // reading thread go on.
        ++m_nextToTake;
        lock.unlock();
        m_changed.notify_all();
        return Take::Chunk;
    }
    // True once every numbered chunk is taken, and at once for a log with no lines left, where
    // both counters are 0. Further calls give End again.
    if (m_readingDone && m_nextToTake == m_chunksRead)
        return Take::End;
    return Take::NotYet;
}

} // namespace telvoro::import
