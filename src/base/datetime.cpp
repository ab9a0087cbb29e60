#include "base/datetime.h"

#include <cmath>

namespace telvoro {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsecPerDay = 86400000.0;
} // namespace

double toDayCount(const QDateTime &value)
{
    const qint64 days = kEpoch.daysTo(value.date());
    const double fraction = double(value.time().msecsSinceStartOfDay()) / kMsecPerDay;
    // Before the epoch the fraction still counts forward from midnight, with
    // the whole part negative: -1.25 is 29 December 1899, 06:00.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDateTime fromDayCount(double days)
{
    if (!std::isfinite(days))
        return {};
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    qint64 msecs = qint64(std::llround(fraction * kMsecPerDay));
    qint64 dayNumber = qint64(whole);
    if (msecs >= qint64(kMsecPerDay)) {
        msecs -= qint64(kMsecPerDay);
        dayNumber += days >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(dayNumber), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

} // namespace telvoro
