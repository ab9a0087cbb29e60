#pragma once

#include <QtGlobal>

#include <string>

namespace telvoro::reports::detail {

// A decimal number as its significant digits: value = 0.d1d2…dn × 10^point.
// No leading and no trailing zeros; zero has no digits.
struct DecimalDigits
{
    bool negative = false;
    std::string digits;
    int point = 0;

    bool isZero() const { return digits.empty(); }
};

// The shortest decimal that reads back as the same double; value is finite.
DecimalDigits decimalOf(double value);
// units × 10^-decimals, exactly.
DecimalDigits decimalOf(qint64 units, int decimals);
// Rounds, halves away from zero, so that the last digit kept has the power
// of ten lastPower.
void roundAt(DecimalDigits &number, int lastPower);

} // namespace telvoro::reports::detail
