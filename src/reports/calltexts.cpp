/*
 * Turns the values of a counted call into the text of a given list column, and formats group
 * hours. In cell(), ready texts are returned as references to the call's own strings, while dates,
 * times, durations and sums go through a memo keyed by the raw value. A returned reference may
 * thus point into the call, this object or a static string, so read it before the next row or
 * setFormats().
 */
#include "reports/calltexts.h"

#include <QDate>
#include <QTime>

namespace telvoro::reports {

QString groupHoursText(qint64 seconds, const NumberLocale &locale)
{
    return FormatThousands(double(seconds) / 3600.0, exactPrecision(2), 2, locale);
}

QString moneyCellText(Money money, const NumberLocale &locale)
{
    return FormatFixed(money, exactPrecision(2), 2, locale);
}

QString callMinutesText(qint64 seconds, const NumberLocale &locale)
{
    // 100 seconds are 1.666… minutes and read 1.67.
    return FormatFixed(double(seconds) / 60.0, exactPrecision(2), 2, locale);
}

CallTexts::CallTexts(const ViewFormats &formats, bool keepRecent)
    : m_formats(formats)
    , m_dates(keepRecent ? 10 : 0)
    , m_times(keepRecent ? 17 : 0)
    , m_durations(keepRecent ? 12 : 0)
    , m_money(keepRecent ? 12 : 0)
{
}

QString CallTexts::cellText(const CallCells &call, int column, const ViewFormats &formats)
{
    // The text is returned by value because `fresh` owns the memos that the reference may point
    // into, and it is gone after the return.
    CallTexts fresh(formats, false);
    return fresh.cell(call, column);
}

void CallTexts::setFormats(const ViewFormats &formats)
{
    // The memo keys hold only the raw values, not the formats, so texts made with the old formats
    // would still be found if the four memos were not emptied here.
    m_formats = formats;
    m_dates.clear();
    m_times.clear();
    m_durations.clear();
    m_money.clear();
}

const QString &CallTexts::date(qint64 day)
{
    return m_dates.get(day, [&] { return m_formats.dateText(QDate::fromJulianDay(day)); });
}

const QString &CallTexts::time(int msecs)
{
    return m_times.get(msecs, [&] { return m_formats.timeText(QTime::fromMSecsSinceStartOfDay(msecs)); });
}

const QString &CallTexts::duration(qint64 seconds)
{
    return m_durations.get(seconds, [&] { return callMinutesText(seconds, m_formats.locale); });
}

const QString &CallTexts::money(Money money)
{
    // Keyed by ten-thousandths: 12345 and 12349 units are separate entries though both read 1.23.
    return m_money.get(money.units(), [&] { return moneyCellText(money, m_formats.locale); });
}

const QString &CallTexts::cell(const CallCells &call, int column)
{
    static const QString one = QStringLiteral("1");
    static const QString none;
    switch (column) {
    case ListColumn::Subscriber:
        return call.label;
    case ListColumn::Date:
        return date(call.day);
    case ListColumn::Time:
        return time(call.msecs);
    case ListColumn::Type:
        // Held in a member so that the returned reference outlives this call; the next Type cell
        // overwrites it.
        m_type = callTypeName(call.type);
        return m_type;
    case ListColumn::Direction:
        return call.direction;
    case ListColumn::Number:
        return call.otherParty;
    case ListColumn::Duration:
        return duration(call.seconds);
    case ListColumn::Money:
        return money(call.money);
    case ListColumn::Count:
        return one;
    case ListColumn::Month:
        return call.monthText;
    default:
        return none;
    }
}

} // namespace telvoro::reports
