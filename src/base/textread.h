#pragma once

#include <QDate>
#include <QStringView>
#include <QTime>

#include <optional>

// The conversions from log text to dates, times and numbers. They follow the
// program's own fixed rules (date separator ".", time separator ":", decimal
// separator ","), never the regional settings of the machine, so a log reads
// the same everywhere. A "blank" is the space character.
namespace telvoro {

// The order of the numbers in a date text.
enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

// The order a date format gives: the first of the letters d, m, y or e in it,
// in any case (d: day-month-year, m: month-day-year, y or e: year-month-day);
// a format with none of them gives month-day-year.
DateOrder dateOrderOf(QStringView dateFormat);

// A date: two or three numbers separated by ".", blanks allowed around them,
// the whole text used up, naming a real day of the years 1 to 9999. With two
// numbers the year is today's. A year of one or two digits falls in the
// hundred years that begin 50 years before today's year.
std::optional<QDate> readDate(QStringView text, DateOrder order, QDate today);
std::optional<QDate> readDate(QStringView text, QStringView dateFormat, QDate today);

// A time of day: an hour, optionally ":" and minutes, optionally ":" and
// seconds, optionally "," and milliseconds (0-999), with one "AM" or "PM"
// marker (any case) before or after, and blanks around the parts. Hours
// 0-23, or 1-12 with a marker (12 AM is midnight); minutes and seconds 0-59.
std::optional<QTime> readTime(QStringView text);

// A whole number: leading blanks, an optional sign and decimal digits, within
// the 32-bit range. Nothing may follow the digits.
std::optional<qint32> readWholeNumber(QStringView text);

// A decimal number: an optional sign, digits with at most one decimal
// separator ",", optionally an exponent (e or E, optional sign, digits);
// leading and trailing blanks allowed. A value beyond the range of a double
// does not read.
std::optional<double> readDecimal(QStringView text);

} // namespace telvoro
