#pragma once

#include "reports/money.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace telvoro::reports {

// The separators report texts are written with and read back with. One
// object is handed to everything that writes or reads such texts (the
// report's labels, lists and trees, the charts, the export), so that they
// always agree. The process locale (LC_ALL, LC_NUMERIC, LANG) gives the
// default; reading log files never uses it.
struct NumberLocale
{
    QChar decimalSeparator = u'.';
    QChar thousandsSeparator = u',';

    // The separators of the process locale.
    static NumberLocale process();
    static NumberLocale fromLocale(const QLocale &locale);

    bool operator==(const NumberLocale &) const = default;
};

// v rounded (halves away from zero) to P significant digits but to no more
// than D decimals, written with exactly D decimals, at least one digit
// before the separator and a leading "-" when negative. When the rounded
// integer part has more than P digits the exponent form is written instead:
// the P significant digits as one digit, the separator and the rest (without
// trailing zeros), then "E" and the power of ten ("1.17E3", "2E-5").
// A double is taken as the shortest decimal that reads back as the same
// double ("12.35" for 741.0 / 60); a Money as its exact value.
QString FormatFixed(double value, int precision, int decimals, const NumberLocale &locale);
QString FormatFixed(Money value, int precision, int decimals, const NumberLocale &locale);

// The precision the report's figures are written with: every digit of a
// value below 10^15 up to the last of `decimals` decimals, so that a price, a
// sum or a duration is never shortened to fewer digits nor written in the
// exponent form. A value that fits a smaller precision is written byte for
// byte as that one writes it.
constexpr int kExactWholeDigits = 15;
constexpr int exactPrecision(int decimals)
{
    return kExactWholeDigits + decimals;
}

// FormatFixed with the thousands separator between the groups of three
// digits before the decimal separator.
QString FormatThousands(double value, int precision, int decimals, const NumberLocale &locale);
QString FormatThousands(Money value, int precision, int decimals, const NumberLocale &locale);

// The shortest text with at most 15 significant digits: no trailing zeros,
// no separator for a whole value; the exponent form when the integer part
// has more than 15 digits or the value is below 0.00001 (and not zero).
QString FormatGeneral(double value, const NumberLocale &locale);
QString FormatGeneral(Money value, const NumberLocale &locale);

// Whole numbers (seconds, counts): plain decimal digits, "-" when negative.
QString wholeNumberText(qint64 value);

// Reads back a text the formats above write: an optional "-", digits with
// thousands separators between them, the decimal separator and digits, an
// exponent "E" with an optional sign. None for anything else.
std::optional<double> readNumberText(QStringView text, const NumberLocale &locale);

} // namespace telvoro::reports
