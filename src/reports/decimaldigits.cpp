/*
 * Breaks a double or a scaled integer into sign, significant digits and the position of the
 * decimal point, and rounds that form digit by digit. The conversions and roundAt() keep the form
 * free of outer zeros, which the text code relies on when it counts digits. The sign stays set
 * even when the number is or becomes zero, so test isZero() before writing a minus.
 */
#include "reports/decimaldigits.h"

#include <charconv>

namespace telvoro::reports::detail {

namespace {

void trimTrailingZeros(DecimalDigits &number)
{
    while (!number.digits.empty() && number.digits.back() == '0')
        number.digits.pop_back();
    if (number.digits.empty())
        number.point = 0;
}

} // namespace

DecimalDigits decimalOf(double value)
{
    // Scientific form, shortest round trip: "-1.2345e+02".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char *p = buffer;
    const char *end = result.ptr;
    DecimalDigits number;
    if (p < end && *p == '-') {
        number.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            number.digits += *p;
    }
    int exponent = 0;
    if (p < end) {
        const char *e = p + 1;
        // from_chars accepts no leading plus, so "+02" is read from its first digit.
        if (e < end && *e == '+')
            ++e;
        std::from_chars(e, end, exponent);
    }
    const auto firstDigit = number.digits.find_first_not_of('0');
    if (firstDigit == std::string::npos) {
        number.digits.clear();
        number.point = 0;
        return number;
    }
    number.digits.erase(0, firstDigit);
    // The scientific form has one digit before its point and this form none, hence the extra 1:
    // 1.2345e+02 gives digits 12345 and point 3.
    number.point = exponent + 1 - int(firstDigit);
    trimTrailingZeros(number);
    return number;
}

DecimalDigits decimalOf(qint64 units, int decimals)
{
    DecimalDigits number;
    number.negative = units < 0;
    // Negating as unsigned also covers the lowest qint64, whose magnitude no qint64 can hold.
    quint64 magnitude = number.negative ? 0 - quint64(units) : quint64(units);
    while (magnitude) {
        number.digits.insert(number.digits.begin(), char('0' + magnitude % 10));
        magnitude /= 10;
    }
    // Set before trimming, while the digit count still includes trailing zeros: 120000 units with
    // 4 decimals give point 2, and then the digits shrink to 12.
    number.point = int(number.digits.size()) - decimals;
    trimTrailingZeros(number);
    return number;
}

void roundAt(DecimalDigits &number, int lastPower)
{
    const int kept = number.point - lastPower;
    const int count = int(number.digits.size());
    if (kept >= count)
        return;
    // With kept at 0 the first digit still decides, so 0.5 rounded at power 0 becomes 1; 0.05 has
    // kept -1 and becomes zero.
    if (kept < 0) {
        number.digits.clear();
        number.point = 0;
        return;
    }
    const bool up = number.digits[std::size_t(kept)] >= '5';
    number.digits.resize(std::size_t(kept));
    if (up) {
        // A 9 rounded up turns into a zero that carries, and trailing zeros are not stored, so it
        // is dropped: 1.296 at power -2 goes from 129 to 12 to 13, that is 1.3.
        while (!number.digits.empty() && number.digits.back() == '9')
            number.digits.pop_back();
        if (number.digits.empty()) {
            // Every digit kept was a 9: 0.99…×10^p became 0.1×10^(p+1).
            number.digits.push_back('1');
            ++number.point;
            return;
        }
        ++number.digits.back();
    }
    trimTrailingZeros(number);
}

} // namespace telvoro::reports::detail
