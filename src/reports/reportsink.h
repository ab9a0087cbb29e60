#pragma once

#include "reports/money.h"
#include "reports/numbertext.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace telvoro::reports {

// One counted call, as the detail views show it.
struct CountedCall
{
    QDate callData;
    QTime callTime;
    qint64 type = 0;   // CallType code
    QString direction; // empty when the table holds none
    QString numberTel; // the other party's number; empty when none
    // The other party as the list shows it: the full text of the first line
    // of the subscriber view whose key occurs in numberTel, else numberTel.
    QString otherParty;
    qint64 timeCall = 0; // seconds
    QString label;       // the entry's label, cut to 50 characters
    qsizetype entry = 0; // the entry's place among the run's ticked lines, from 0
    Money money;         // the call's money (prices as the money boxes say)
    qint64 month = 0;    // the record's Month
    QString monthText;   // characters 4–10 of the call date's short date text
};

// What a closed group adds up to.
struct GroupSummary
{
    qint64 seconds = 0;
    Money money; // the calls' money and, with "Учитывать абонплату", the fee
    qint64 count = 0;
    QString monthText; // of the group's last counted call
};

struct ReportTotals
{
    qint64 seconds = 0;
    Money money;
    qint64 count = 0;
};

// The texts of the three totals labels.
struct TotalsTexts
{
    QString time;  // Label7
    QString money; // Label8
    QString count; // Label9

    bool operator==(const TotalsTexts &) const = default;
};

// The totals as a finished or stopped run writes them: hours with thousands
// separators and " час.", money and " грн.", the count.
TotalsTexts totalsTexts(const ReportTotals &totals, const NumberLocale &locale);
// "0" in each label: a run's start, and a run over an empty table.
TotalsTexts zeroTotalsTexts();

// The reading threads a run into the report list, or into its rows written
// as they come, uses at most (see ReportSink::mostReadingThreads).
constexpr int kMostReadingThreads = 8;

// Where a report run hands its results, in this order within a run: begin,
// then for each group groupOpened, callCounted per call (detail mode only)
// and groupClosed, and totals once at the end. A stopped run does not close
// its last group. Every call comes on the thread that runs the report.
class ReportSink
{
public:
    virtual ~ReportSink();

    // The view is emptied and set up for detail or summary rows.
    virtual void begin(bool detail) = 0;
    // At the first counted call of a group: the entry's label and that call's Month.
    virtual void groupOpened(const QString &label, qint64 month) = 0;
    // Detail mode only, for every counted call.
    virtual void callCounted(const CountedCall &call) = 0;
    virtual void groupClosed(const GroupSummary &summary) = 0;
    virtual void totals(const ReportTotals &totals, const TotalsTexts &texts) = 0;

    // The reading threads a run uses at most when the request leaves their
    // number to it; 0: one per core. A sink that takes each call slower than
    // a few threads read gains nothing from more, whose calls would only
    // wait for it in memory.
    virtual int mostReadingThreads() const { return 0; }
};

} // namespace telvoro::reports
