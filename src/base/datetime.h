#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace telvoro {

// Date-time values as the tables and the settings store keep them: days since
// 30 December 1899, the fraction being the time of day.
double toDayCount(const QDateTime &value);
QDateTime fromDayCount(double days);

} // namespace telvoro
