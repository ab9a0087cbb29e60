#include "import/importrun.h"

#include "db/sqlite.h"
#include "db/tables.h"
#include "import/directionlookup.h"
#include "import/logfiles.h"
#include "import/logparser.h"
#include "import/logreader.h"

#include <QElapsedTimer>
#include <QStringEncoder>

#include <array>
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

// Lines between two looks at the clock.
constexpr int kLinesPerClockCheck = 64;
// The page cache of the call table during a run, in KiB: enough to keep the
// index of a large table in memory while rows go in.
constexpr const char *kImportCacheSize = "PRAGMA cache_size = -65536";

// Writes calls to Calls.db in batches of rows, one prepared statement for a
// whole batch, the texts converted into buffers kept from row to row. Rows
// wait in the batch until it is full or flush() is called, so a file is
// stored only once flushed within its transaction. The dates and times take
// the table's text forms (db::dateText, db::timeText), which the duplicate
// test looks for.
class CallWriter
{
public:
    static constexpr int kBatchRows = 64;

    explicit CallWriter(db::Database &calls)
        : m_batch(calls, insertSql(kBatchRows).constData())
        , m_single(calls, insertSql(1).constData())
    {
    }

    void write(const CallRecord &call)
    {
        Row &row = m_rows[m_pending++];
        row.date = dateText(call.callData, row.dateBytes);
        row.time = timeText(call.callTime, row.timeBytes);
        row.type = call.type;
        row.direction = utf8(call.direction, row.directionBytes);
        row.abonNumber = utf8(call.abonNumber, row.abonNumberBytes);
        row.hasNumberTel = call.numberTel.has_value();
        if (row.hasNumberTel)
            row.numberTel = utf8(*call.numberTel, row.numberTelBytes);
        row.timeCall = call.timeCall;
        row.price = call.price;
        row.priceTarif = call.priceTarif;
        row.month = call.month;
        if (m_pending == kBatchRows) {
            for (int i = 0; i < kBatchRows; ++i)
                bindRow(m_batch, i * kColumns, m_rows[i]);
            m_pending = 0;
            m_batch.run();
        }
    }

    // Writes the rows still waiting.
    void flush()
    {
        const int pending = m_pending;
        m_pending = 0;
        for (int i = 0; i < pending; ++i) {
            bindRow(m_single, 0, m_rows[i]);
            m_single.run();
        }
    }

    // Drops the rows still waiting, when their file is not stored.
    void discard() { m_pending = 0; }

private:
    static constexpr int kColumns = 10;

    struct Row
    {
        char dateBytes[16];
        char timeBytes[16];
        QByteArray directionBytes, abonNumberBytes, numberTelBytes;
        QByteArrayView date, time, direction, abonNumber, numberTel;
        std::optional<int> type;
        bool hasNumberTel = false;
        qint64 timeCall = 0;
        double price = 0, priceTarif = 0;
        int month = 0;
    };

    static QByteArray insertSql(int rows)
    {
        QByteArray sql = "INSERT INTO Calls (CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                         " TimeCall, Price, PriceTarif, Month) VALUES ";
        for (int i = 0; i < rows; ++i)
            sql += i ? ",(?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?)";
        return sql;
    }

    // The row's values into parameters base + 1 … base + 10; its texts stay
    // in the row until the statement has run.
    static void bindRow(db::Statement &s, int base, const Row &row)
    {
        s.bindUtf8Static(base + 1, row.date);
        s.bindUtf8Static(base + 2, row.time);
        if (row.type)
            s.bind(base + 3, qint64(*row.type));
        else
            s.bindNull(base + 3);
        s.bindUtf8Static(base + 4, row.direction);
        s.bindUtf8Static(base + 5, row.abonNumber);
        if (row.hasNumberTel)
            s.bindUtf8Static(base + 6, row.numberTel);
        else
            s.bindNull(base + 6);
        s.bind(base + 7, row.timeCall).bind(base + 8, row.price).bind(base + 9, row.priceTarif);
        s.bind(base + 10, qint64(row.month));
    }

    // "yyyy-MM-dd"
    static QByteArrayView dateText(QDate date, char *out)
    {
        int y = 0, m = 0, d = 0;
        date.getDate(&y, &m, &d);
        char *p = out;
        p = digits(p, y, 4);
        *p++ = '-';
        p = digits(p, m, 2);
        *p++ = '-';
        p = digits(p, d, 2);
        return QByteArrayView(out, p - out);
    }
    // "HH:mm:ss", with ".zzz" when there are milliseconds
    static QByteArrayView timeText(QTime time, char *out)
    {
        char *p = out;
        p = digits(p, time.hour(), 2);
        *p++ = ':';
        p = digits(p, time.minute(), 2);
        *p++ = ':';
        p = digits(p, time.second(), 2);
        if (time.msec()) {
            *p++ = '.';
            p = digits(p, time.msec(), 3);
        }
        return QByteArrayView(out, p - out);
    }
    static char *digits(char *out, int value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = char('0' + value % 10);
            value /= 10;
        }
        return out + width;
    }
    QByteArrayView utf8(QStringView text, QByteArray &buffer)
    {
        m_encoder.resetState();
        const qsizetype room = m_encoder.requiredSpace(text.size());
        if (buffer.size() < room)
            buffer.resize(room);
        char *end = m_encoder.appendToBuffer(buffer.data(), text);
        return QByteArrayView(buffer.constData(), end - buffer.constData());
    }

    db::Statement m_batch;
    db::Statement m_single;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
    std::array<Row, kBatchRows> m_rows;
    int m_pending = 0;
};

// The state of one run, shared by its files.
class Runner
{
public:
    Runner(const CurrentSettings &settings, ImportListener &listener, ImportResult &result, int keepAliveMs)
        : m_settings(settings)
        , m_listener(listener)
        , m_summary(result.summary)
        , m_parser(settings.profile, settings.typeMap)
        , m_keepAliveMs(keepAliveMs)
    {
        // A subscriber-number line can be told by its bytes: in a file whose
        // first call is stored already, only such lines are decoded.
        const QString &telStr = settings.profile.telStr;
        m_noSubscriberLines = telStr.isEmpty();
        m_telStrUsable = !telStr.isEmpty() && !telStr.contains(QChar::ReplacementCharacter);
    }

    void report(ImportIssue::Kind kind, const QString &path, const QString &reason)
    {
        const ImportIssue issue{kind, path, reason};
        m_summary.issues.append(issue);
        m_listener.issueFound(issue);
    }

    bool openTables(const QString &dataFolder)
    {
        try {
            m_calls.emplace(dataFolder);
            m_calls->database().exec(kImportCacheSize);
            m_writer.emplace(m_calls->database());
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
    std::optional<CallWriter> m_writer;
    std::optional<DirectionLookup> m_lookup;
    QElapsedTimer m_clock;
    int m_keepAliveMs;
    bool m_noSubscriberLines = false;
    bool m_telStrUsable = false;
};

void Runner::keepAlive(ImportProgress &progress, const LogReader &reader, qint64 storedInFile)
{
    if (m_clock.isValid() && m_clock.elapsed() < m_keepAliveMs)
        return;
    progress.fileBytesRead = reader.bytesConsumed();
    progress.callsStored = m_summary.callsStored + storedInFile;
    m_listener.keepAlive(progress);
    m_clock.start();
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
        int linesSinceClock = 0;
        for (;;) {
            const LogReader::Next next = reader.next(raw);
            if (next == LogReader::Next::End)
                break;
            if (next == LogReader::Next::Failed) {
                m_writer->discard();
                report(ImportIssue::Kind::FileUnreadable, progress.path, reader.errorString());
                return FileOutcome::Failed; // the transaction rolls back
            }
            if (++linesSinceClock == kLinesPerClockCheck) {
                linesSinceClock = 0;
                keepAlive(progress, reader, stored);
            }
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
