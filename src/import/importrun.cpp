#include "import/importrun.h"

#include "app/livenessbudget.h"
#include "db/sqlite.h"
#include "db/tables.h"
#include "import/directionlookup.h"
#include "import/logfiles.h"
#include "import/logparser.h"
#include "import/logreader.h"

#include <optional>

namespace telvoro::import {

ImportListener::~ImportListener() = default;
void ImportListener::filesListed(const QStringList &) {}
void ImportListener::fileStarted(const ImportProgress &) {}
void ImportListener::fileFinished(const ImportProgress &, FileOutcome) {}
void ImportListener::issueFound(const ImportIssue &) {}
void ImportListener::keepAlive(const ImportProgress &) {}
bool ImportListener::lookUpDirections() { return true; }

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

// The state of one run, shared by its files.
class Runner
{
public:
    Runner(const CurrentSettings &settings, ImportListener &listener, ImportResult &result, int keepAliveMs)
        : m_settings(settings)
        , m_listener(listener)
        , m_summary(result.summary)
        , m_parser(settings.profile, settings.typeMap)
        , m_liveness(keepAliveMs)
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

    bool openTables(const QString &dataFolder)
    {
        try {
            m_calls.emplace(dataFolder);
            m_writer.emplace(*m_calls);
            m_lookup.emplace(db::TelCodesTable(dataFolder).all());
            return true;
        } catch (const db::DbError &e) {
            m_writer.reset();
            m_calls.reset();
            report(ImportIssue::Kind::TablesUnusable, dataFolder, e.message());
            return false;
        }
    }

    FileOutcome importFile(ImportProgress &progress);
    ImportedNumbers numbers;

private:
    void keepAlive(ImportProgress &progress, const LogReader &reader, qint64 storedInFile);
    void store(ParsedLine &parsed);

    const CurrentSettings &m_settings;
    ImportListener &m_listener;
    ImportSummary &m_summary;
    LogParser m_parser;
    std::optional<db::CallsTable> m_calls;
    std::optional<db::CallsWriter> m_writer;
    std::optional<DirectionLookup> m_lookup;
    LivenessBudget m_liveness;
    bool m_noSubscriberLines = false;
    bool m_telStrUsable = false;
};

void Runner::keepAlive(ImportProgress &progress, const LogReader &reader, qint64 storedInFile)
{
    progress.fileBytesRead = reader.bytesConsumed();
    progress.callsStored = m_summary.callsStored + storedInFile;
    m_listener.keepAlive(progress);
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

FileOutcome Runner::importFile(ImportProgress &progress)
{
    LogReader reader(progress.path);
    if (!reader.open()) {
        report(ImportIssue::Kind::FileUnreadable, progress.path, reader.errorString());
        return FileOutcome::Failed;
    }
    progress.fileBytes = reader.size();

    qint64 stored = 0;
    qint64 rejected = 0;
    bool adding = false;
    bool firstCallLine = true;
    std::optional<QByteArray> telStrBytes;
    if (m_telStrUsable)
        telStrBytes = reader.encode(m_settings.profile.telStr);

    try {
        db::Transaction transaction(m_calls->database());
        const bool tableWasEmpty = m_calls->isEmpty();
        adding = tableWasEmpty;

        QString line;
        QByteArrayView raw;
        for (;;) {
            const LogReader::Next next = reader.next(raw);
            if (next == LogReader::Next::End)
                break;
            if (next == LogReader::Next::Failed) {
                m_writer->discard();
                report(ImportIssue::Kind::FileUnreadable, progress.path, reader.errorString());
                return FileOutcome::Failed; // the transaction rolls back
            }
            if (m_liveness.step())
                keepAlive(progress, reader, stored);
            if (next == LogReader::Next::Overlong) {
                ++rejected;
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
            if (!parsed.isCallLine || skipping)
                continue;
            if (firstCallLine && !tableWasEmpty)
                adding = !m_calls->contains(parsed.call.callData, parsed.call.callTime, m_parser.currentSubscriber());
            firstCallLine = false;
            if (!adding)
                continue;
            if (parsed.rejected) {
                ++rejected;
                continue;
            }
            store(parsed);
            ++stored;
        }
        m_writer->flush();
        transaction.commit();
    } catch (const db::DbError &e) {
        m_writer->discard();
        report(ImportIssue::Kind::FileNotStored, progress.path, e.message());
        return FileOutcome::Failed;
    }

    progress.fileBytesRead = reader.bytesConsumed();
    if (!adding && !firstCallLine)
        return FileOutcome::Skipped;
    m_summary.callsStored += stored;
    m_summary.linesRejected += rejected;
    return FileOutcome::Read;
}

} // namespace

ImportRun::ImportRun(const CurrentSettings &settings, const QString &dataFolder)
    : m_settings(settings)
    , m_dataFolder(dataFolder)
{
}

ImportResult ImportRun::run(ImportListener &listener)
{
    ImportResult result;
    ImportSummary &summary = result.summary;
    Runner runner(m_settings, listener, result, m_keepAliveMs);

    const LogFileList listing = listLogFiles(m_settings.logFolder, m_settings.fileMask);
    for (const ListingProblem &problem : listing.problems)
        runner.report(ImportIssue::Kind::FolderUnreadable, problem.folder, problem.reason);
    summary.filesFound = int(listing.files.size());
    listener.filesListed(listing.files);

    if (!listing.files.isEmpty() && runner.openTables(m_dataFolder)) {
        ImportProgress progress;
        progress.fileCount = summary.filesFound;
        for (int i = 0; i < summary.filesFound; ++i) {
            progress.fileIndex = i;
            progress.path = listing.files.at(i);
            progress.fileBytes = 0;
            progress.fileBytesRead = 0;
            progress.callsStored = summary.callsStored;
            listener.fileStarted(progress);
            const FileOutcome outcome = runner.importFile(progress);
            switch (outcome) {
            case FileOutcome::Read: ++summary.filesRead; break;
            case FileOutcome::Skipped: ++summary.filesSkipped; break;
            case FileOutcome::Failed: ++summary.filesFailed; break;
            }
            progress.callsStored = summary.callsStored;
            listener.fileFinished(progress, outcome);
        }
    }
    result.importedNumberList = runner.numbers.list();
    return result;
}

} // namespace telvoro::import
