#pragma once

#include "base/keyedmemo.h"
#include "reports/money.h"
#include "reports/viewtexts.h"

#include <QString>

#include <vector>

namespace telvoro::reports {

// What a counted call's row of the report list is made of: its values, and
// the texts it shows as they are.
struct CallCells
{
    const QString &label;
    qint64 day = 0;  // Julian day of the call
    int msecs = 0;   // its time of day
    qint64 type = 0; // CallType code
    const QString &direction;
    const QString &otherParty;
    qint64 seconds = 0; // TimeCall
    Money money;
    const QString &monthText;
};

// The texts of the report list's cells of counted calls: one place for the
// list model, which makes them when a view asks, and for the writers that
// put a detailed report's rows out as they come. The texts of dates, times,
// durations and sums are those of ViewFormats and FormatFixed; as calls
// repeat them, each is made once and then kept in a small table of recent
// values, so a million rows cost a few thousand formattings. An object is
// used on one thread at a time.
class CallTexts
{
public:
    // keepRecent false: every text is made anew, nothing kept but the last.
    explicit CallTexts(const ViewFormats &formats = {}, bool keepRecent = true);

    // The text of a cell made anew, nothing kept: for readers of the list on
    // any thread (the export writes it on its own).
    static QString cellText(const CallCells &call, int column, const ViewFormats &formats);

    const ViewFormats &formats() const { return m_formats; }
    // Forgets every kept text.
    void setFormats(const ViewFormats &formats);

    // The text of column `column` (ListColumn) of the call's row.
    const QString &cell(const CallCells &call, int column);

    const QString &date(qint64 day);
    const QString &time(int msecs);
    const QString &duration(qint64 seconds); // minutes, two decimals
    const QString &money(Money money);       // hryvnia, two decimals

private:
    // Times are whole seconds, their low bits mostly alike: the memo's hash
    // spreads them.
    using Memo = KeyedMemo<QString>;

    ViewFormats m_formats;
    Memo m_dates;
    Memo m_times; // a day has 86,400 seconds
    Memo m_durations;
    Memo m_money;
    QString m_type;
};

// The list's figures: a group's time in hours with thousands separators, a
// call's in minutes, and money in hryvnia, each with two decimals.
QString groupHoursText(qint64 seconds, const NumberLocale &locale);
QString callMinutesText(qint64 seconds, const NumberLocale &locale);
QString moneyCellText(Money money, const NumberLocale &locale);

} // namespace telvoro::reports
