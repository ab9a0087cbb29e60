#include "import/importrun.h"

#include "base/livenessbudget.h"
#include "db/callsstore.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "import/chunkpipeline.h"
#include "import/directionlookup.h"
#include "import/logfiles.h"
#include "import/logparser.h"
#include "import/logreader.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <optional>

namespace telvoro::import {

ImportListener::~ImportListener() = default;
void ImportListener::filesListed(const QStringList &) { }
void ImportListener::fileStarted(const ImportProgress &) { }
void ImportListener::fileFinished(const ImportProgress &, FileOutcome) { }
void ImportListener::issueFound(const ImportIssue &) { }
void ImportListener::keepAlive(const ImportProgress &) { }
bool ImportListener::lookUpDirections()
{
    return true;
}
bool ImportListener::stopRequested()
{
    return false;
}

void ImportedNumbers::add(const QString &number)
{
    const QString entry = number.left(kNumberLength);
    if (m_list.size() < kLimit) {
        m_list.append(entry);
        if (m_list.size() == kLimit)
            m_beyondLimit = QSet<QString>(m_list.cbegin(), m_list.cend());
        return;
    }
    if (!m_beyondLimit.contains(entry)) {
        m_beyondLimit.insert(entry);
        m_list.append(entry);
    }
}

namespace {

// Thrown from a keep-alive turn at which the listener asked the run to stop.
struct RunStopped
{ };

// The lines of the file being read that are not stored, kept until the file
// is through: a file passed over as imported keeps none of them.
struct FileRejects
{
    QList<RejectedLine> kept;
    std::array<qint64, kLineFaultCount> byFault{};
    qint64 total = 0;
    std::optional<RejectedLine> firstCallLike; // the first that is not an overlong line

    void clear() { *this = {}; }
};

// A file of the open transaction, its rejected lines kept until the
// transaction ends: a file whose calls are lost with it keeps none of them.
struct PendingFile
{
    QString path;
    qint64 calls = 0;
    bool stored = false; // read, its calls stored; otherwise not recognised, its lines kept whatever happens
    FileRejects rejects;
};

// The state of one run, shared by its files.
class Runner
{
public:
    Runner(const CurrentSettings &settings, ImportListener &listener, ImportResult &result, int keepAliveMs,
           int parseThreads, int linesPerChunk)
        : m_settings(settings)
        , m_listener(listener)
        , m_summary(result.summary)
        , m_parser(settings.profile, settings.typeMap)
        , m_liveness(keepAliveMs)
        , m_parseThreads(parseThreads)
        , m_linesPerChunk(linesPerChunk)
    {
        // A subscriber-number line can be told by its bytes: in a file whose
        // first call is stored already, only such lines are decoded.
        const QString &telStr = settings.profile.telStr;
        m_noSubscriberLines = telStr.isEmpty();
        m_telStrUsable = !telStr.isEmpty() && !telStr.contains(QChar::ReplacementCharacter);
    }

    void report(ImportIssue::Kind kind, const QString &path, const QString &reason)
    {
        // Named as the user can read it, whatever bytes the name holds.
        const ImportIssue issue{kind, displayFileName(path), reason};
        m_summary.issues.append(issue);
        m_listener.issueFound(issue);
    }

    bool openTables(const db::BaseLocation &base)
    {
        try {
            m_calls = db::openCallsStore(base);
            m_writer = m_calls->writer();
            m_lookup.emplace(db::openTelCodesStore(base)->all());
            return true;
        } catch (const db::DbError &e) {
            m_writer.reset();
            m_calls.reset();
            report(ImportIssue::Kind::TablesUnusable,
                   base.onServer() ? QStringLiteral("база на сервере") : base.dataFolder, e.message());
            return false;
        }
    }

    FileOutcome importFile(ImportProgress &progress);
    // Ends the open transaction, keeping its files; a failure to commit
    // them is told for each of them.
    void commitFiles();
    ImportedNumbers numbers;

private:
    void beginFile(qint64 bytes);
    void endFile();
    void giveUpFile(const QString &reason);
    void loseFiles(const QString &reason);
    void keepFileRejects(bool stored, qint64 calls, const QString &path);
    void keepAlive(ImportProgress &progress, qint64 bytesRead, qint64 storedInFile);
    void store(ParsedLine &parsed);
    bool storeInChunks(LogReader &reader, ImportProgress &progress, qint64 &stored);
    void storeChunk(LogChunk &chunk, const LogReader &reader, ImportProgress &progress, qint64 &stored);
    void noteReject(const ImportProgress &progress, qint64 line, LineFault fault, QByteArrayView raw,
                    const LogReader &reader);
    void keepRejects();
    std::optional<QString> stillWritten(const LogReader &reader) const;

    const CurrentSettings &m_settings;
    ImportListener &m_listener;
    ImportSummary &m_summary;
    LogParser m_parser;
    std::unique_ptr<db::CallsStore> m_calls;
    std::unique_ptr<db::CallsWriter> m_writer;
    std::optional<DirectionLookup> m_lookup;
    LivenessBudget m_liveness;
    int m_parseThreads;
    int m_linesPerChunk;
    QString m_chunkFailure;
    FileRejects m_rejects;
    // The transaction files are stored in, while it is open; the files read
    // in it; what they hold.
    std::optional<db::WriteTransaction> m_transaction;
    QList<PendingFile> m_pending;
    qsizetype m_pendingKept = 0;
    int m_transactionFiles = 0;
    qint64 m_transactionBytes = 0;
    QElapsedTimer m_transactionAge;
    bool m_fileMarked = false;
    bool m_noSubscriberLines = false;
    bool m_telStrUsable = false;
};

void Runner::keepAlive(ImportProgress &progress, qint64 bytesRead, qint64 storedInFile)
{
    progress.fileBytesRead = bytesRead;
    progress.callsStored = m_summary.callsStored + storedInFile;
    m_listener.keepAlive(progress);
    if (m_listener.stopRequested())
        throw RunStopped{};
}

void Runner::store(ParsedLine &parsed)
{
    CallRecord &call = parsed.call;
    QString number = std::move(parsed.dialledNumber);
    // The check box may change while the run goes on: asked for every call.
    if (m_listener.lookUpDirections())
        m_lookup->apply(parsed.mappedType, number, call.direction);
    call.numberTel = number.isEmpty() ? std::nullopt : std::optional<QString>(std::move(number));
    m_writer->write(call);
}

void Runner::noteReject(const ImportProgress &progress, qint64 line, LineFault fault, QByteArrayView raw,
                        const LogReader &reader)
{
    ++m_rejects.total;
    ++m_rejects.byFault[size_t(fault)];
    const bool keep =
        m_summary.rejectedLines.size() + m_pendingKept + m_rejects.kept.size() < ImportSummary::kRejectedLinesKept;
    const bool first = fault != LineFault::Overlong && !m_rejects.firstCallLike;
    if (!keep && !first)
        return;
    RejectedLine rejected{displayFileName(progress.path), line, fault, {}};
    if (fault != LineFault::Overlong)
        reader.decode(raw, rejected.text);
    if (first)
        m_rejects.firstCallLike = rejected;
    if (keep)
        m_rejects.kept.append(std::move(rejected));
}

void Runner::keepRejects()
{
    m_summary.rejectedLines.append(m_rejects.kept);
    for (size_t i = 0; i < m_rejects.byFault.size(); ++i)
        m_summary.rejectedByFault[i] += m_rejects.byFault[i];
    m_summary.linesRejected += m_rejects.total;
    m_rejects.clear();
}

void Runner::keepFileRejects(bool stored, qint64 calls, const QString &path)
{
    m_pendingKept += m_rejects.kept.size();
    m_pending.append(PendingFile{path, calls, stored, std::move(m_rejects)});
    m_rejects.clear();
}

// Small files are stored many to a transaction: a commit for each would
// cost more than storing it. The transaction open is ended first when this
// file would take it past its bounds, so that a large file has one of its
// own and others wait for the table only briefly.
void Runner::beginFile(qint64 bytes)
{
    if (m_transaction && (m_transactionFiles >= ImportRun::kFilesPerTransaction ||
                          m_transactionBytes + bytes > ImportRun::kBytesPerTransaction ||
                          m_transactionAge.hasExpired(ImportRun::kTransactionMs)))
        commitFiles();
    if (!m_transaction) {
        m_transaction.emplace(m_calls->beginWrite());
        m_transactionFiles = 0;
        m_transactionBytes = 0;
        m_transactionAge.start();
    }
    ++m_transactionFiles;
    m_transactionBytes += bytes;
    m_calls->markFileStart();
    m_fileMarked = true;
}

void Runner::endFile()
{
    m_writer->flush();
    m_calls->keepFile();
    m_fileMarked = false;
}

// Gives up the rows of the file being read. When the storage gave up the
// whole transaction with them, the files stored before in it are lost too.
void Runner::giveUpFile(const QString &reason)
{
    m_writer->discard();
    const bool marked = std::exchange(m_fileMarked, false);
    if (m_transaction && (!marked || !m_calls->dropFile())) {
        m_transaction.reset(); // rolls back what is left
        loseFiles(reason);
    }
}

void Runner::commitFiles()
{
    if (!m_transaction)
        return;
    try {
        m_transaction->commit();
    } catch (const db::DbError &e) {
        m_transaction.reset();
        loseFiles(e.message());
        return;
    }
    m_transaction.reset();
    for (PendingFile &file : m_pending) {
        m_rejects = std::move(file.rejects);
        keepRejects();
    }
    m_pending.clear();
    m_pendingKept = 0;
}

// The files of a transaction that did not commit: those read are not stored
// after all and are told so; those not recognised keep their lines.
void Runner::loseFiles(const QString &reason)
{
    const FileRejects current = std::move(m_rejects);
    for (PendingFile &file : m_pending) {
        if (file.stored) {
            m_summary.callsStored -= file.calls;
            --m_summary.filesRead;
            ++m_summary.filesFailed;
            report(ImportIssue::Kind::FileNotStored, file.path, reason);
        } else {
            m_rejects = std::move(file.rejects);
            keepRejects();
        }
    }
    m_pending.clear();
    m_pendingKept = 0;
    m_rejects = current;
}

// Whether the file is still being written: it changed since it was opened,
// or its last line has no line end and it was written only just now.
std::optional<QString> Runner::stillWritten(const LogReader &reader) const
{
    if (std::optional<QString> change = reader.changeSinceOpen())
        return change;
    if (!reader.lastLineEnded() &&
        reader.modifiedAtOpen().secsTo(QDateTime::currentDateTimeUtc()) < ImportRun::kSettleSeconds)
        return QStringLiteral("последняя строка не закончена, файл, видимо, еще пишется");
    return std::nullopt;
}

FileOutcome Runner::importFile(ImportProgress &progress)
{
    m_rejects.clear();
    LogReader reader(progress.path);
    if (!reader.open()) {
        report(ImportIssue::Kind::FileUnreadable, progress.path, reader.errorString());
        return FileOutcome::Failed;
    }
    progress.fileBytes = reader.size();

    qint64 stored = 0;
    bool adding = false;
    bool firstCallLine = true;
    std::optional<QByteArray> telStrBytes;
    if (m_telStrUsable)
        telStrBytes = reader.encode(m_settings.profile.telStr);
    const qint64 firstChunkLines = std::min(m_linesPerChunk, ChunkPipeline::kFirstChunkLines);

    try {
        beginFile(reader.size());

        QString line;
        QByteArrayView raw;
        for (;;) {
            const LogReader::Next next = reader.next(raw);
            if (next == LogReader::Next::End)
                break;
            if (next == LogReader::Next::Failed) {
                giveUpFile(reader.errorString());
                report(ImportIssue::Kind::FileUnreadable, progress.path, reader.errorString());
                return FileOutcome::Failed;
            }
            if (m_liveness.step())
                keepAlive(progress, reader.bytesConsumed(), stored);
            if (next == LogReader::Next::Overlong) {
                noteReject(progress, reader.linesRead(), LineFault::Overlong, {}, reader);
                continue;
            }
            // The calls of a file whose first call is stored are passed over;
            // only its subscriber-number lines still count.
            const bool skipping = !adding && !firstCallLine;
            if (skipping) {
                if (m_noSubscriberLines)
                    break;
                if (telStrBytes && !raw.contains(*telStrBytes))
                    continue;
            }

            reader.decode(raw, line);
            ParsedLine parsed = m_parser.parse(line);
            if (parsed.subscriberNumber)
                numbers.add(*parsed.subscriberNumber);
            if (skipping)
                continue;
            if (!parsed.isCallLine) {
                if (parsed.fault)
                    noteReject(progress, reader.linesRead(), *parsed.fault, raw, reader);
                continue;
            }
            if (firstCallLine) {
                // Whether the file is stored already is asked only once the
                // file's first call holds its lock: another program storing
                // the same file meanwhile is waited for, then seen.
                const QString &subscriber = m_parser.currentSubscriber();
                m_calls->lockFileStart(parsed.call.callData, parsed.call.callTime, subscriber);
                adding =
                    m_calls->isEmpty() || !m_calls->contains(parsed.call.callData, parsed.call.callTime, subscriber);
            }
            firstCallLine = false;
            if (!adding)
                continue;
            if (parsed.rejected) {
                noteReject(progress, reader.linesRead(), parsed.fault.value_or(LineFault::PriceUnreadable), raw,
                           reader);
                continue;
            }
            store(parsed);
            ++stored;
            // The file is stored: the rest of it is read on other threads,
            // once it has more lines than the threads' first chunk would
            // take. A smaller file is read through here: the threads would
            // cost more to start than it takes to read.
            if (m_parseThreads > 0 && reader.linesRead() >= firstChunkLines) {
                if (!storeInChunks(reader, progress, stored)) {
                    giveUpFile(m_chunkFailure);
                    report(ImportIssue::Kind::FileUnreadable, progress.path, m_chunkFailure);
                    return FileOutcome::Failed;
                }
                break;
            }
        }
        if (adding) {
            if (const std::optional<QString> why = stillWritten(reader)) {
                giveUpFile(*why);
                report(ImportIssue::Kind::FileStillWritten, progress.path, *why);
                return FileOutcome::Postponed;
            }
        }
        if ((adding || firstCallLine) && stored == 0 && m_rejects.firstCallLike) {
            // Lines that look like calls, none of them read: the layout does
            // not fit the file. Its lines are kept, to be looked at.
            const RejectedLine first = *m_rejects.firstCallLike;
            const QString reason = QStringLiteral("файл не распознан");
            giveUpFile(reason);
            if (m_transaction)
                keepFileRejects(false, 0, progress.path);
            else
                keepRejects();
            report(ImportIssue::Kind::FileNotRecognised, progress.path,
                   QStringLiteral("ни одна строка звонка не читается по формату оператора «%1»; "
                                  "первая: строка %2 (%3): %4")
                       .arg(m_settings.profile.operGSM)
                       .arg(first.line)
                       .arg(lineFaultText(first.fault), first.text));
            return FileOutcome::Failed;
        }
        endFile();
    } catch (const db::DbError &e) {
        giveUpFile(e.message());
        report(ImportIssue::Kind::FileNotStored, progress.path, e.message());
        return FileOutcome::Failed;
    } catch (...) {
        // A stop, or a failure that ends the run: the files before stay.
        giveUpFile(QStringLiteral("импорт прерван"));
        throw;
    }

    progress.fileBytesRead = reader.bytesConsumed();
    if (!adding && !firstCallLine)
        return FileOutcome::Skipped;
    m_summary.callsStored += stored;
    if (m_transaction)
        keepFileRejects(true, stored, progress.path);
    else
        keepRejects();
    return FileOutcome::Read;
}

bool Runner::storeInChunks(LogReader &reader, ImportProgress &progress, qint64 &stored)
{
    ChunkPipeline pipeline(reader, m_parser, &*m_lookup, m_parseThreads, m_linesPerChunk);
    qint64 bytesRead = progress.fileBytesRead;
    for (;;) {
        std::unique_ptr<LogChunk> chunk;
        const ChunkPipeline::Take took = pipeline.take(chunk, m_liveness.interval());
        if (took == ChunkPipeline::Take::End)
            return true;
        if (took == ChunkPipeline::Take::NotYet) {
            keepAlive(progress, bytesRead, stored);
            m_liveness.restart();
            continue;
        }
        if (chunk->readFailed) {
            m_chunkFailure = chunk->error;
            return false;
        }
        storeChunk(*chunk, reader, progress, stored);
        bytesRead = chunk->bytesConsumed;
        pipeline.recycle(std::move(chunk));
    }
}

// Stores a chunk read from a forgotten state: its first lines that depend on
// the lines before are read again from the true state (m_parser), the rest
// is taken as the threads left it, and m_parser moves to the chunk's end.
void Runner::storeChunk(LogChunk &chunk, const LogReader &reader, ImportProgress &progress, qint64 &stored)
{
    // Lines 0 … lastDependent are read again below and bring their faults
    // from the true state; the chunk's own stand for the rest, and for the
    // overlong lines, which are not read again.
    std::vector<std::pair<int, LineFault>> faults;
    for (const auto &[line, fault] : chunk.faults) {
        if (line > chunk.lastDependent || fault == LineFault::Overlong)
            faults.emplace_back(line, fault);
    }
    const QByteArray startSubscriber = m_parser.currentSubscriber().toUtf8();
    LogChunk again;
    if (chunk.lastDependent >= 0) {
        QString text;
        for (int i = 0; i <= chunk.lastDependent; ++i) {
            if (chunk.lines[size_t(i)].overlong)
                continue;
            reader.decode(chunk.line(i), text);
            const ParsedLine parsed = m_parser.parse(text);
            if (parsed.subscriberNumber)
                numbers.add(*parsed.subscriberNumber);
            if (parsed.fault)
                faults.emplace_back(i, *parsed.fault);
            if (parsed.isCallLine)
                addReadyCall(again, i, parsed, &*m_lookup);
        }
        std::sort(faults.begin(), faults.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    for (const auto &[line, fault] : faults)
        noteReject(progress, chunk.firstLine + line, fault, chunk.line(line), reader);
    for (const auto &[line, number] : chunk.subscriberNumbers) {
        if (line > chunk.lastDependent)
            numbers.add(number);
    }

    const auto write = [&](const LogChunk &from, const ReadyCall &c) {
        if (c.rejected)
            return; // counted with the chunk's faults
        // The check box may change while the run goes on: asked for every call.
        const bool lookUp = m_listener.lookUpDirections();
        db::StoredCall call;
        call.callData = QByteArrayView(c.callData, c.callDataSize);
        call.callTime = QByteArrayView(c.callTime, c.callTimeSize);
        call.type = c.type;
        call.direction = from.text(lookUp ? c.directionLookedUp : c.direction);
        call.abonNumber = c.inheritsSubscriber ? QByteArrayView(startSubscriber) : from.text(c.abonNumber);
        call.numberTel = from.text(lookUp ? c.numberTelLookedUp : c.numberTel);
        call.hasNumberTel = lookUp ? c.hasNumberTelLookedUp : c.hasNumberTel;
        call.timeCall = c.timeCall;
        call.price = c.price;
        call.priceTarif = c.priceTarif;
        call.month = c.month;
        m_writer->writeStored(call);
        ++stored;
        if (m_liveness.step())
            keepAlive(progress, chunk.bytesConsumed, stored);
    };
    for (const ReadyCall &c : again.calls)
        write(again, c);
    for (const ReadyCall &c : chunk.calls) {
        if (c.line > chunk.lastDependent)
            write(chunk, c);
    }
    // The texts live in the chunks.
    m_writer->releaseTexts();

    chunk.endState->takeForgottenFrom(m_parser);
    m_parser = std::move(*chunk.endState);
}

// Reads the files one after the other until the last one or a stop.
void runFiles(Runner &runner, const QStringList &files, ImportProgress &progress, ImportListener &listener,
              ImportSummary &summary)
{
    for (int i = 0; i < summary.filesFound; ++i) {
        if (listener.stopRequested()) {
            summary.stopped = true;
            break;
        }
        progress.fileIndex = i;
        progress.path = files.at(i);
        progress.fileBytes = 0;
        progress.fileBytesRead = 0;
        progress.callsStored = summary.callsStored;
        listener.fileStarted(progress);
        FileOutcome outcome;
        try {
            outcome = runner.importFile(progress);
        } catch (const RunStopped &) {
            summary.stopped = true;
            break;
        }
        switch (outcome) {
        case FileOutcome::Read:
            ++summary.filesRead;
            break;
        case FileOutcome::Skipped:
            ++summary.filesSkipped;
            break;
        case FileOutcome::Failed:
            ++summary.filesFailed;
            break;
        case FileOutcome::Postponed:
            ++summary.filesPostponed;
            break;
        }
        progress.callsStored = summary.callsStored;
        listener.fileFinished(progress, outcome);
    }
}

} // namespace

int ImportRun::defaultParseThreads()
{
    // The run's thread stores; a file is read by one more thread.
    return std::clamp(QThread::idealThreadCount() - 2, 1, 4);
}

ImportRun::ImportRun(const CurrentSettings &settings, const QString &dataFolder)
    : ImportRun(settings, db::BaseLocation{dataFolder, {}})
{
}

ImportRun::ImportRun(const CurrentSettings &settings, const db::BaseLocation &base)
    : m_settings(settings)
    , m_base(base)
{
}

ImportResult ImportRun::run(ImportListener &listener)
{
    ImportResult result;
    ImportSummary &summary = result.summary;
    Runner runner(m_settings, listener, result, m_keepAliveMs, m_parseThreads, m_linesPerChunk);

    const LogFileList listing = listLogFiles(m_settings.logFolder, m_settings.fileMask);
    for (const ListingProblem &problem : listing.problems)
        runner.report(ImportIssue::Kind::FolderUnreadable, problem.folder, problem.reason);
    summary.filesFound = int(listing.files.size());
    listener.filesListed(listing.files);

    if (!listing.files.isEmpty() && runner.openTables(m_base)) {
        ImportProgress progress;
        progress.fileCount = summary.filesFound;
        try {
            runFiles(runner, listing.files, progress, listener, summary);
        } catch (...) {
            runner.commitFiles();
            throw;
        }
        runner.commitFiles();
    }
    result.importedNumberList = runner.numbers.list();
    return result;
}

} // namespace telvoro::import
