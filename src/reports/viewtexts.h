#pragma once

#include "reports/money.h"
#include "reports/numbertext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

namespace telvoro::reports {

// How the report views write dates, times and numbers: the program's short
// date and long time formats (Qt notation) and the number separators.
struct ViewFormats
{
    QString dateFormat = QStringLiteral("dd.MM.yyyy");
    QString timeFormat = QStringLiteral("HH:mm:ss");
    NumberLocale locale = NumberLocale::process();

    // From the profile's fDate and fTime ("dd.mm.yyyy", "hh:mm:ss"); an
    // empty one keeps the default above.
    static ViewFormats fromProfile(const QString &fDate, const QString &fTime, const NumberLocale &locale);

    QString dateText(const QDate &date) const { return date.toString(dateFormat); }
    QString timeText(const QTime &time) const { return time.toString(timeFormat); }
};

// A time format in the profile's notation ("hh:mm:ss", "hh:nn") as a Qt
// display format: 24-hour hours unless the format holds an AM/PM marker,
// "m" and "n" minutes. Empty for an empty one.
QString qtTimeFormat(const QString &profileFormat);

// "Январь" … "Декабрь" for 1 … 12; a month outside them has no name.
QString monthName(qint64 month);
// The report's names of the call types, 1 "Город исход." … 9 "Локальный
// исход.", 10 "?"; any other code is written as "?".
QString callTypeName(qint64 code);

// One call as the fixed-column line of the report tree: date, time, type
// name, direction, number, minutes and money, each padded to its width (a
// longer field stays whole and moves the rest to the right).
QString DetailLine(const QDate &callData, const QTime &callTime, qint64 type, const QString &direction,
                   const QString &numberTel, qint64 timeCall, Money money, const ViewFormats &formats);

// The report list's ten columns.
namespace ListColumn {
constexpr int Subscriber = 0;
constexpr int Date = 1;
constexpr int Time = 2;
constexpr int Type = 3;
constexpr int Direction = 4;
constexpr int Number = 5;
constexpr int Duration = 6;
constexpr int Money = 7;
constexpr int Count = 8;
constexpr int Month = 9;
constexpr int ColumnCount = 10;
} // namespace ListColumn

// The column captions; column 6 reads "Время (мин.)" in detail mode and
// "Время (час.)" otherwise ("Время" before any run).
QStringList listColumnCaptions(std::optional<bool> detail = std::nullopt);
// The widths of the ten columns: as designed before any run, then as a run
// sets them (columns 1 to 5 hidden, width 0, in summary mode).
QList<int> listColumnWidths(std::optional<bool> detail = std::nullopt);
// Right-aligned columns of the list (the others are left-aligned).
bool listColumnRightAligned(int column);

// "Потраченное время: …", "Потраченные деньги: …", "Количество звонков: …".
QString timeSummaryText(qint64 seconds, const NumberLocale &locale);
QString moneySummaryText(Money money, const NumberLocale &locale);
QString countSummaryText(qint64 count);
inline QString detailFolderText()
{
    return QStringLiteral("Детализация звонков");
}

// A date of the list as written in its format. A two-digit year is taken
// between 1930 and 2029, as spreadsheets and the system's own settings take
// it by default; read as it stands it would fall in the 1900s, and a call of
// 2003 would come before one of 1999.
QDate readViewDate(const QString &text, const QString &dateFormat);

// The list's sort rule for two cells: as date-times when both read as a date
// or a time (they hold the date separator "." twice, or the time separator
// ":"), else as numbers when both read as numbers (the text up to the first
// space, thousands separators removed), else as text, case-sensitive, in the
// locale's order. Each cell is read once into a SortCell.
struct SortCell
{
    std::optional<double> dateTime; // days, the fraction the time of day
    std::optional<double> number;
    QString text;
};
SortCell sortCell(const QString &text, const ViewFormats &formats);

} // namespace telvoro::reports

namespace telvoro::reports {

// "Фильтровать по номеру": from a tree node, the characters in columns 64
// to 78 of its text (a DetailLine's number field; fewer or none for a
// shorter text); from a list row, its "№ телефона" cell; spaces removed.
QString numberFilterFromTreeText(const QString &nodeText);
QString numberFilterFromListCell(const QString &cell);

} // namespace telvoro::reports
