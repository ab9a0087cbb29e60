#pragma once

#include "db/base.h"

#include "reports/numbertext.h"
#include "reports/reportcriteria.h"
#include "reports/reportsink.h"
#include "base/subscriberline.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace telvoro::reports {

// What one report run is asked to do.
struct ReportRequest
{
    ReportCriteria criteria;
    // The lines of the shown subscriber view (the check-list when it is
    // shown, else the tree node by node), with their ticks.
    QList<SubscriberLine> subscriberLines;
    QString dataFolder;
    // A server base's connection string; empty: the table files of dataFolder.
    QString connInfo;
    // The program's short date format (Qt notation, e.g. "dd.MM.yyyy"):
    // month texts are its characters 4–10. Empty: "dd.MM.yyyy".
    QString dateFormat;
    NumberLocale locale = NumberLocale::process();
    // Threads that read the call table, each its own range of rows; 0: one
    // per core, or as many as the sink takes at most. The results are the
    // same for any number.
    int threads = 0;
    // Rows per range handed to a thread; 0: the default. Small values only
    // serve tests that want groups to cross range edges.
    int rangeRows = 0;
};

// How a run ended.
enum class ReportEnd {
    Finished,  // "Отчет создан."
    Stopped,   // "Генерация отчета прервана пользователем."
    EmptyTable // "База пуста или повреждена."
};

struct ReportOutcome
{
    ReportEnd end = ReportEnd::Finished;
    ReportTotals totals;
    TotalsTexts totalsTexts; // Label7, Label8, Label9
    QString elapsedText;     // first status panel: "hh:mm:ss"
    QString statusText;      // second status panel, with unreadableRowsText when some were
    // Records passed over because a field their tests needed holds a value
    // that does not read (see db::CallRow::unreadable): a date not in
    // "YYYY-MM-DD", a price or a count that is a text. A field that is NULL
    // or an empty text is merely empty and is not counted, nor is a field
    // the record's tests did not get to (a bad price outside the dates).
    qint64 unreadableRows = 0;
};

// The second status panel while a run is on: "Создание отчета...".
QString reportRunningStatusText();
QString reportStatusText(ReportEnd end);
// "Не прочитано записей: N".
QString unreadableRowsText(qint64 rows);
// Milliseconds as "hh:mm:ss".
QString elapsedText(qint64 msecs);

// The page's hold on a running report: the stop request, and the hook that
// lets the window live while the run works on its thread.
class ReportControl
{
public:
    // The stop button: asks the run to stop at its next record; returns at once.
    // May be called from any thread.
    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    // Cleared at every start of a run, after a stop, and when the main window
    // becomes active.
    void clearStop() { m_stop.store(false, std::memory_order_relaxed); }

    // Called on the run's thread about every keepAliveMs while the run
    // works (the window processes its events there), and once after the
    // selection is built.
    std::function<void()> keepAlive;
    int keepAliveMs = 50;

private:
    std::atomic<bool> m_stop{false};
};

// Runs a report: hands the view (sink) its results in the order of one pass
// over Calls.db in stored order, and returns how the run ended with the
// totals and status texts. The sink is called on the calling thread only.
// A record that cannot be evaluated (an empty field it needs) is passed
// over, and counted when the field holds what does not read. Failures outside a record (Calls.db or Users.db cannot be read, a
// fee or a total too large) throw an Error; the sink keeps what it was given.
ReportOutcome runReport(const ReportRequest &request, ReportSink &sink, ReportControl &control);

} // namespace telvoro::reports
