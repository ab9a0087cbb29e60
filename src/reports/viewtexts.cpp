/*
 * Makes the texts that the report views show, and reads some of them back for sorting and
 * filtering. ViewFormats carries the profile's date and time formats and number separators into
 * both directions, so a cell must be read with the formats it was written with. DetailLine lays a
 * call out in fixed columns, and numberFilterFromTreeText relies on those positions to cut the
 * phone number out again.
 */
#include "reports/viewtexts.h"

#include "base/settings.h"

#include <QLocale>

#include <array>

namespace telvoro::reports {

namespace {

// Days from 30 December 1899, as the tables count them.
constexpr qint64 kDayZero = 2415019; // QDate(1899, 12, 30).toJulianDay()

// Pads but never cuts: a longer text keeps its full length and pushes the columns after it to the
// right.
QString padRight(const QString &text, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

QString padLeft(const QString &text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), u' ') + text;
}

} // namespace

ViewFormats ViewFormats::fromProfile(const QString &fDate, const QString &fTime, const NumberLocale &locale)
{
    ViewFormats formats;
    // A format that converts to nothing leaves the default of ViewFormats in place.
    if (const QString date = qtDateFormat(fDate); !date.isEmpty())
        formats.dateFormat = date;
    if (const QString time = qtTimeFormat(fTime); !time.isEmpty())
        formats.timeFormat = time;
    formats.locale = locale;
    return formats;
}

QString qtTimeFormat(const QString &profileFormat)
{
    // An AM/PM marker makes the hours run 1 to 12 and becomes Qt's marker.
    static const QStringList markers = {QStringLiteral("am/pm"), QStringLiteral("ampm"), QStringLiteral("a/p")};
    QString format = profileFormat;
    bool twelveHours = false;
    for (const QString &marker : markers) {
        if (format.contains(marker, Qt::CaseInsensitive)) {
            // The marker is swapped for a control character first; otherwise the loop would take
            // the "m" of "am/pm" for minutes. "h:nn am/pm" becomes "h:mm AP", while "hh:nn:ss"
            // becomes "HH:mm:ss".
            format.replace(marker, QStringLiteral("\x01"), Qt::CaseInsensitive);
            twelveHours = true;
        }
    }
    QString out;
    for (QChar c : std::as_const(format)) {
        switch (c.toLower().unicode()) {
        case u'h':
            out += twelveHours ? u'h' : u'H';
            break;
        case u'n':
        // Both letters mean minutes, since a time format has no months; Qt wants a lower-case "m"
        // for them.
        case u'm':
            out += u'm';
            break;
        case u's':
            out += u's';
            break;
        case u'z':
            out += u'z';
            break;
        case 1:
            out += QStringLiteral("AP");
            break;
        default:
            // Anything else stands as it is, quoted so Qt takes it literally.
            out += c.isLetter() ? QStringLiteral("'%1'").arg(c) : QString(c);
        }
    }
    return out;
}

QString monthName(qint64 month)
{
    static const std::array<QString, 12> names = {
        QStringLiteral("Январь"),   QStringLiteral("Февраль"), QStringLiteral("Март"),   QStringLiteral("Апрель"),
        QStringLiteral("Май"),      QStringLiteral("Июнь"),    QStringLiteral("Июль"),   QStringLiteral("Август"),
        QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь"),
    };
    // Months count from 1; a value outside 1 to 12 gives an empty text.
    return month >= 1 && month <= 12 ? names[std::size_t(month - 1)] : QString();
}

QString callTypeName(qint64 code)
{
    static const std::array<QString, 10> names = {
        QStringLiteral("Город исход."),      QStringLiteral("Мобильный исход."),
        QStringLiteral("Мобильн. вход."),    QStringLiteral("Город вход."),
        QStringLiteral("Корпорация исход."), QStringLiteral("Международ. исход."),
        QStringLiteral("Роуминг"),           QStringLiteral("SMS-ка"),
        QStringLiteral("Локальный исход."),  QStringLiteral("?"),
    };
    // Codes count from 1. One outside the table gives the same "?" as code 10, so the caller
    // always has something to show.
    return code >= 1 && code <= 10 ? names[std::size_t(code - 1)] : QStringLiteral("?");
}

// Builds one call's line by column widths. With a date of 10 characters the number column starts
// at 10 + 1 + 8 + 3 + 20 + 1 + 20 = 63 and is 15 wide; numberFilterFromTreeText has these two
// figures fixed, so a change of widths here must be made there too.
QString DetailLine(const QDate &callData, const QTime &callTime, qint64 type, const QString &direction,
                   const QString &numberTel, qint64 timeCall, Money money, const ViewFormats &formats)
{
    QString line;
    line.reserve(104);
    line += formats.dateText(callData);
    line += u' ';
    // The time ignores formats.timeFormat, which keeps this column at 8 characters whatever the
    // profile says.
    line += callTime.toString(QStringLiteral("HH:mm:ss"));
    line += QStringLiteral(" - ");
    // The longest type name has 18 characters, so this column is always exactly 20 wide.
    line += padRight(callTypeName(type), 20);
    line += u' ';
    line += padRight(direction, 20);
    line += padLeft(numberTel, 15);
    // timeCall is in seconds: 90 is passed on as 1.5 minutes.
    line += padLeft(FormatFixed(double(timeCall) / 60.0, exactPrecision(2), 2, formats.locale), 6);
    line += QStringLiteral(" мин.");
    line += padLeft(FormatGeneral(money, formats.locale), 6);
    line += QStringLiteral(" грн.");
    return line;
}

QStringList listColumnCaptions(std::optional<bool> detail)
{
    // Without a value for detail the caption names no unit; with one, durations are in minutes for
    // single calls and in hours for sums.
    QString duration = QStringLiteral("Время");
    if (detail)
        duration = *detail ? QStringLiteral("Время (мин.)") : QStringLiteral("Время (час.)");
    return {QStringLiteral("Абонент"),
            QStringLiteral("Дата"),
            QStringLiteral("Время"),
            QStringLiteral("Тип звонка"),
            QStringLiteral("Направление"),
            QStringLiteral("№ телефона"),
            duration,
            QStringLiteral("Стоимость (грн)"),
            QStringLiteral("Кол-во"),
            QStringLiteral("Месяц")};
}

QList<int> listColumnWidths(std::optional<bool> detail)
{
    QList<int> widths = {150, 70, 60, 100, 50, 105, 75, 70, 50, 70};
    if (detail) {
        // These replace columns 1 to 5, from the date to the phone number. Detail only widens the
        // number from 105 to 155; without detail all five get width 0, as a sum has no single call
        // to describe.
        const QList<int> shown = *detail ? QList<int>{70, 60, 100, 50, 155} : QList<int>{0, 0, 0, 0, 0};
        for (int i = 0; i < 5; ++i)
            widths[i + 1] = shown[i];
    }
    return widths;
}

bool listColumnRightAligned(int column)
{
    return column != ListColumn::Subscriber && column != ListColumn::Type && column != ListColumn::Direction;
}

QString timeSummaryText(qint64 seconds, const NumberLocale &locale)
{
    // Shows the same duration twice: 5400 seconds also appear as 1.5 hours.
    return QStringLiteral("Потраченное время: ") + wholeNumberText(seconds) + QStringLiteral(" сек. (") +
           FormatThousands(double(seconds) / 3600.0, exactPrecision(2), 2, locale) + QStringLiteral(" час.)");
}

QString moneySummaryText(Money money, const NumberLocale &locale)
{
    return QStringLiteral("Потраченные деньги: ") + FormatGeneral(money, locale) + QStringLiteral(" грн.");
}

QString countSummaryText(qint64 count)
{
    return QStringLiteral("Количество звонков: ") + wholeNumberText(count);
}

QDate readViewDate(const QString &text, const QString &dateFormat)
{
    QDate date = QDate::fromString(text, dateFormat);
    // Qt reads a two-digit year as 19yy. Years below 1930 are moved on a century, so "24" becomes
    // 2024 while "30" stays 1930. The test for "yyyy" is needed because such a format also
    // contains "yy", and a written 1924 must stay.
    if (date.isValid() && !dateFormat.contains(QLatin1String("yyyy")) && dateFormat.contains(QLatin1String("yy")) &&
        date.year() < 1930)
        date = date.addYears(100);
    return date;
}

// Gives a cell up to three sort values: its text always, a date or time and a number where they
// can be read. A failed reading leaves that value unset, and the sort falls back to the next kind.
SortCell sortCell(const QString &text, const ViewFormats &formats)
{
    SortCell cell;
    cell.text = text;
    if (text.count(u'.') >= 2) {
        const QDate date = readViewDate(text, formats.dateFormat);
        // Dates are whole days and times a fraction of one: 1 January 1900 gives 2 and 18:00 gives
        // 0.75.
        if (date.isValid())
            cell.dateTime = double(date.toJulianDay() - kDayZero);
    } else if (text.contains(u':')) {
        const QTime time = QTime::fromString(text, formats.timeFormat);
        if (time.isValid())
            cell.dateTime = time.msecsSinceStartOfDay() / 86400000.0;
    }
    // Only the part before the first space is read, so a unit after the number does no harm.
    QString number = text.left(text.indexOf(u' ') < 0 ? text.size() : text.indexOf(u' '));
    // Thousands separators go before the test for a point, as the point may be that separator:
    // with "." and "," as thousands and decimal separators, "1.234,50 грн" becomes "1234.50" and
    // then 1234.5.
    number.remove(formats.locale.thousandsSeparator);
    if (formats.locale.decimalSeparator != u'.') {
        if (number.contains(u'.'))
            return cell; // "." is no decimal separator here
        number.replace(formats.locale.decimalSeparator, u'.');
    }
    bool ok = false;
    // The C locale is used because the decimal separator is a point by now, whatever the profile
    // has.
    const double value = QLocale::c().toDouble(number, &ok);
    if (ok && !number.isEmpty())
        cell.number = value;
    return cell;
}

} // namespace telvoro::reports

namespace telvoro::reports {

QString numberFilterFromTreeText(const QString &nodeText)
{
    // Takes the number column of a DetailLine and drops its padding. A text of 63 characters or
    // fewer gives an empty filter.
    return nodeText.mid(63, 15).remove(u' ');
}

QString numberFilterFromListCell(const QString &cell)
{
    // remove works in place, so it is given a copy of the cell.
    return QString(cell).remove(u' ');
}

} // namespace telvoro::reports
