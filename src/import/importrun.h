#pragma once

#include "base/livenessbudget.h"
#include "base/settings.h"
#include "db/base.h"
#include "import/logparser.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

namespace telvoro::import {

// Something that kept part of a run from being done; the fronts word it.
struct ImportIssue
{
    enum class Kind {
        FolderUnreadable,  // the log folder or one of its subfolders cannot be listed
        FileUnreadable,    // a log file cannot be opened or read: nothing of it is stored
        FileNotStored,     // the call table failed while a file was stored: nothing of it is stored
        TablesUnusable,    // Calls.db or TelCodes.db cannot be opened: the run stops
        FileNotRecognised, // call lines, none of them readable under the layout: nothing is stored
        FileStillWritten,  // changed while read, or its last line not ended: left to be read whole next time
    };
    Kind kind;
    QString path;   // the folder, file or table concerned, for showing (displayFileName)
    QString reason; // the system's or the table layer's own words
};

// A line of a file read by the run that was not stored, and why.
struct RejectedLine
{
    QString path;    // the file, for showing (displayFileName)
    qint64 line = 0; // 1-based
    LineFault fault = LineFault::DateUnreadable;
    QString text; // as decoded; empty for an overlong line
};

// What a run did.
struct ImportSummary
{
    // Rejected lines kept with their text, the first of a run; all of them
    // are counted in rejectedByFault.
    static constexpr qsizetype kRejectedLinesKept = 10000;

    int filesFound = 0;
    int filesRead = 0;      // read through, their calls stored (a file without calls counts here)
    int filesSkipped = 0;   // passed over: their first call was stored before
    int filesFailed = 0;    // not read, not stored or not recognised: none of their calls are kept
    int filesPostponed = 0; // being written while read: none of their calls are kept this time
    qint64 callsStored = 0;
    // Lines that look like call lines and were not stored (see LineFault), of
    // the files read and of those not recognised.
    qint64 linesRejected = 0;
    std::array<qint64, kLineFaultCount> rejectedByFault{};
    QList<RejectedLine> rejectedLines; // the first kRejectedLinesKept of them, in the order read
    bool stopped = false;              // the listener stopped the run before its last file was through
    QList<ImportIssue> issues;
};

// Where a run is, for the fronts to show.
struct ImportProgress
{
    int fileIndex = 0; // 0-based
    int fileCount = 0;
    QString path; // as the listing gives it (fileNameFromBytes); shown through displayFileName
    qint64 fileBytes = 0;
    qint64 fileBytesRead = 0;
    qint64 callsStored = 0; // in the run so far, this file's calls included
};

enum class FileOutcome { Read, Skipped, Failed, Postponed };

// The front a run reports to: the import window or the command line.
class ImportListener
{
public:
    virtual ~ImportListener();

    virtual void filesListed(const QStringList &files);
    virtual void fileStarted(const ImportProgress &progress);
    virtual void fileFinished(const ImportProgress &progress, FileOutcome outcome);
    virtual void issueFound(const ImportIssue &issue);
    // Called about every keepAliveMs while a file is read, so that the front
    // can process its events and show the progress.
    virtual void keepAlive(const ImportProgress &progress);
    // Asked once for every call as it is stored: whether its direction is to
    // be looked up in the dialling-code reference.
    virtual bool lookUpDirections();
    // Asked before each file and at every keepAlive: true stops the run. The
    // file being read then is not stored at all; the files before it stay.
    virtual bool stopRequested();
};

// The subscriber numbers met by a run, in the order of their lines, each cut
// to its first 20 characters; a number seen again is entered again. The list
// holds 10000 entries in that way; past them a number is entered only when it
// is not in the list yet, so that no subscriber is lost and repeats do not
// grow it without end.
class ImportedNumbers
{
public:
    static constexpr qsizetype kLimit = 10000;
    static constexpr qsizetype kNumberLength = 20;

    void add(const QString &number);
    const QStringList &list() const { return m_list; }

private:
    QStringList m_list;
    QSet<QString> m_beyondLimit; // every distinct number, kept once the limit is reached
};

struct ImportResult
{
    ImportSummary summary;
    QStringList importedNumberList;
};

// One import run: every log file of the log folder and its direct subfolders
// that matches the mask is read under the profile and the map; its calls are
// appended to Calls.db unless its first call is stored already. Each file is
// stored whole or not at all; small files share a transaction, a file's
// calls being given up alone when it fails. A file told Read to the listener
// is stored once its transaction commits, by the next file past the bounds
// below or at the end of the run; should that commit fail, each of its files
// is told FileNotStored and counted failed. A run killed meanwhile leaves
// those files unstored, to be stored whole by the next run. A file that changes while
// it is read, or whose last line has no line end while it was written in the
// last kSettleSeconds, is not stored this time (FileStillWritten), so that
// the next run reads it whole. A file with call-like lines of which none is
// stored is not recognised (FileNotRecognised) and fails.
class ImportRun
{
public:
    static constexpr int kDefaultKeepAliveMs = LivenessBudget::kDefaultIntervalMs;
    // A file last written this long ago is done, even without a line end at its end.
    static constexpr qint64 kSettleSeconds = 60;
    // A transaction holds at most this many files, of at most this many
    // bytes together (a larger file has one of its own), and takes no new
    // file after this long, so that another program waits for the table
    // only briefly.
    static constexpr int kFilesPerTransaction = 500;
    static constexpr qint64 kBytesPerTransaction = 4 * 1024 * 1024;
    static constexpr int kTransactionMs = 1000;

    ImportRun(const CurrentSettings &settings, const QString &dataFolder);
    ImportRun(const CurrentSettings &settings, const db::BaseLocation &base);
    void setKeepAliveInterval(int ms) { m_keepAliveMs = ms; }
    static constexpr int kDefaultLinesPerChunk = 8192;

    // Threads that parse a file's lines, in chunks of lines read by one more
    // thread, while the run's own thread stores them; 0 does everything on
    // the run's thread. The rows stored are the same either way.
    void setParseThreads(int threads, int linesPerChunk = kDefaultLinesPerChunk)
    {
        m_parseThreads = threads;
        m_linesPerChunk = linesPerChunk;
    }
    static int defaultParseThreads();

    ImportResult run(ImportListener &listener);

private:
    CurrentSettings m_settings;
    db::BaseLocation m_base;
    int m_keepAliveMs = kDefaultKeepAliveMs;
    int m_parseThreads = defaultParseThreads();
    int m_linesPerChunk = kDefaultLinesPerChunk;
};

} // namespace telvoro::import
