/*
 * Writes doubles and Money as text with a locale's separators, and reads such text back. The
 * Format functions first turn the value into DecimalDigits, then fixedText() or generalText()
 * rounds those digits and lays them out, switching to an exponent when the whole part needs more
 * digits than the precision allows. Doubles pass notFiniteText() first; Money skips it, being an
 * integer count. readNumberText() goes the other way, rewriting the text into C form for
 * from_chars.
 */
#include "reports/numbertext.h"

#include "reports/decimaldigits.h"

#include <charconv>
#include <cmath>
#include <string>

namespace telvoro::reports {

using detail::DecimalDigits;

namespace {

// Fifteen significant digits hide the binary tail of a double: 0.1 + 0.2 is 0.30000000000000004 in
// shortest form and reads 0.3.
constexpr int kGeneralPrecision = 15;

QChar firstCharOr(const QString &text, QChar fallback)
{
    // A separator here is a single QChar, so only the first one of the locale's string is used,
    // and the fallback covers an empty string.
    return text.isEmpty() ? fallback : text.at(0);
}

// "d", "d.ddd", then "E" and the power: the digits as they are.
QString exponentText(const DecimalDigits &number, const NumberLocale &locale)
{
    // The number must not be zero, since the first digit is read unchecked.
    QString text;
    if (number.negative)
        text += u'-';
    text += QLatin1Char(number.digits[0]);
    if (number.digits.size() > 1) {
        text += locale.decimalSeparator;
        text += QLatin1StringView(number.digits.data() + 1, qsizetype(number.digits.size() - 1));
    }
    text += u'E';
    // One digit moves in front of the separator, so the power is point less 1: digits 12345 with
    // point 3 read 1.2345E2. A positive power gets no plus.
    text += QString::number(number.point - 1);
    return text;
}

QString integerDigits(const DecimalDigits &number)
{
    if (number.point <= 0)
        return QStringLiteral("0");
    QString text;
    text.reserve(number.point);
    // Places past the stored digits are the trimmed zeros: digits 12 with point 4 read 1200.
    for (int i = 0; i < number.point; ++i)
        text += i < int(number.digits.size()) ? QLatin1Char(number.digits[std::size_t(i)]) : QLatin1Char('0');
    return text;
}

QString groupedThousands(const QString &digits, QChar separator)
{
    QString text;
    text.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come, so groups align from the right: 1234567 is split before
        // the 2 and the 5. The test on i keeps a separator from leading 123456. The digits must
        // come without a sign.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text += digits.at(i);
    }
    return text;
}

QString fixedText(DecimalDigits number, int precision, int decimals, bool thousands, const NumberLocale &locale)
{
    precision = std::max(precision, 1);
    decimals = std::max(decimals, 0);
    // The coarser of the two limits wins. With precision 3 and 2 decimals, 123.456 is rounded at
    // power 0 and reads 123.00, the decimals being filled with zeros.
    if (!number.isZero())
        detail::roundAt(number, std::max(number.point - precision, -decimals));
    // Tested after rounding because a carry can add a whole digit: at precision 3, 999.6 becomes
    // 1000 and reads 1E3. The exponent form ignores `decimals` and `thousands`.
    if (!number.isZero() && number.point > precision)
        return exponentText(number, locale);

    QString text;
    // Checked after rounding, so -0.001 with two decimals reads 0.00 without a minus.
    if (number.negative && !number.isZero())
        text += u'-';
    const QString whole = integerDigits(number);
    text += thousands ? groupedThousands(whole, locale.thousandsSeparator) : whole;
    if (decimals > 0) {
        text += locale.decimalSeparator;
        for (int i = 0; i < decimals; ++i) {
            // Negative positions are the zeros between the separator and the first digit: 0.05 has
            // digit 5 and point -1, so i = 0 gives 0 and i = 1 gives 5.
            const int at = number.point + i;
            text += at >= 0 && at < int(number.digits.size()) ? QLatin1Char(number.digits[std::size_t(at)])
                                                              : QLatin1Char('0');
        }
    }
    return text;
}

QString generalText(DecimalDigits number, const NumberLocale &locale)
{
    detail::roundAt(number, number.point - kGeneralPrecision);
    if (number.isZero())
        return QStringLiteral("0");
    // Plain notation covers 0.00001 (point -4) up to fifteen whole digits; 0.000001 reads 1E-6 and
    // 10 to the 15th reads 1E15.
    if (number.point > kGeneralPrecision || number.point < -4)
        return exponentText(number, locale);
    QString text;
    if (number.negative)
        text += u'-';
    text += integerDigits(number);
    // Digits left after the whole part, counting leading zeros when point is negative: 12.5 has
    // one, 0.05 has two, and 1200 comes out negative and gets no separator.
    const int fractionDigits = int(number.digits.size()) - number.point;
    if (fractionDigits > 0) {
        text += locale.decimalSeparator;
        for (int i = 0; i < fractionDigits; ++i) {
            const int at = number.point + i;
            text += at >= 0 ? QLatin1Char(number.digits[std::size_t(at)]) : QLatin1Char('0');
        }
    }
    return text;
}

std::optional<QString> notFiniteText(double value)
{
    // Has to run before decimalOf(), which finds no digits in "nan" or "inf" and would return
    // zero.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return std::nullopt;
}

DecimalDigits moneyDigits(Money value)
{
    // Taken from the integer units without passing through double, so large sums keep all their
    // digits.
    return detail::decimalOf(value.units(), Money::kDecimals);
}

} // namespace

NumberLocale NumberLocale::process()
{
    return fromLocale(QLocale::system());
}

NumberLocale NumberLocale::fromLocale(const QLocale &locale)
{
    NumberLocale result;
    result.decimalSeparator = firstCharOr(locale.decimalPoint(), u'.');
    result.thousandsSeparator = firstCharOr(locale.groupSeparator(), u',');
    return result;
}

QString FormatFixed(double value, int precision, int decimals, const NumberLocale &locale)
{
    if (auto special = notFiniteText(value))
        return *special;
    return fixedText(detail::decimalOf(value), precision, decimals, false, locale);
}

QString FormatFixed(Money value, int precision, int decimals, const NumberLocale &locale)
{
    return fixedText(moneyDigits(value), precision, decimals, false, locale);
}

QString FormatThousands(double value, int precision, int decimals, const NumberLocale &locale)
{
    if (auto special = notFiniteText(value))
        return *special;
    return fixedText(detail::decimalOf(value), precision, decimals, true, locale);
}

QString FormatThousands(Money value, int precision, int decimals, const NumberLocale &locale)
{
    return fixedText(moneyDigits(value), precision, decimals, true, locale);
}

QString FormatGeneral(double value, const NumberLocale &locale)
{
    if (auto special = notFiniteText(value))
        return *special;
    return generalText(detail::decimalOf(value), locale);
}

QString FormatGeneral(Money value, const NumberLocale &locale)
{
    return generalText(moneyDigits(value), locale);
}

QString wholeNumberText(qint64 value)
{
    return QString::number(value);
}

// Reads the whole text or nothing: empty text, spaces, a leading plus, a bare ".5" or leftover
// characters give nullopt.
std::optional<double> readNumberText(QStringView text, const NumberLocale &locale)
{
    std::string c; // the same number in the C form from_chars reads
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Takes ASCII digits only, which keeps the casts to char below lossless. A position past the
    // end counts as no digit, so the lookahead needs no bounds checks of its own.
    auto isDigit = [&](qsizetype at) { return at < n && text.at(at) >= u'0' && text.at(at) <= u'9'; };

    if (i < n && text.at(i) == u'-') {
        c += '-';
        ++i;
    }
    if (!isDigit(i))
        return std::nullopt;
    while (isDigit(i))
        c += char(text.at(i++).unicode());
    // Thousands separators stand before groups of exactly three digits.
    while (i < n && text.at(i) == locale.thousandsSeparator && text.at(i) != locale.decimalSeparator &&
           isDigit(i + 1) && isDigit(i + 2) && isDigit(i + 3) && !isDigit(i + 4)) {
        // The loop condition has made sure of three digits and no fourth, so 1,2345 stops at the
        // separator and is refused at the end. If both separators are the same character, it is
        // taken as the decimal one.
        for (qsizetype k = i + 1; k <= i + 3; ++k)
            c += char(text.at(k).unicode());
        i += 4;
    }
    if (i < n && text.at(i) == locale.decimalSeparator) {
        ++i;
        if (!isDigit(i))
            return std::nullopt;
        c += '.';
        while (isDigit(i))
            c += char(text.at(i++).unicode());
    }
    if (i < n && (text.at(i) == u'E' || text.at(i) == u'e')) {
        ++i;
        c += 'e';
        if (i < n && (text.at(i) == u'-' || text.at(i) == u'+'))
            c += char(text.at(i++).unicode());
        if (!isDigit(i))
            return std::nullopt;
        while (isDigit(i))
            c += char(text.at(i++).unicode());
    }
    if (i != n)
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(c.data(), c.data() + c.size(), value);
    // A number too large for a double, such as 1E999, is reported by from_chars as an error and
    // gives nullopt rather than infinity.
    if (result.ec != std::errc() || result.ptr != c.data() + c.size())
        return std::nullopt;
    return value;
}

} // namespace telvoro::reports
