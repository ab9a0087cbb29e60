#include "reports/money.h"

#include "reports/decimaldigits.h"

#include <cmath>

namespace telvoro::reports {

MoneyOverflow::MoneyOverflow()
    : std::overflow_error("сумма слишком велика")
{
}

std::optional<Money> Money::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // The usual price: value × 10000 lies well away from a half, and then
    // rounding the product gives what rounding the decimal would.
    const double scaled = value * double(kUnitsPerHryvnia);
    if (std::fabs(scaled) < 1e12) {
        const double fraction = std::fabs(scaled - std::trunc(scaled));
        if (std::fabs(fraction - 0.5) > 1e-6)
            return fromUnits(qint64(std::round(scaled)));
    }
    // Near a half, or large: round the decimal digits themselves.
    detail::DecimalDigits number = detail::decimalOf(value);
    detail::roundAt(number, -kDecimals);
    const int power = number.point + kDecimals; // digits before the units' point
    if (power > 19)
        return std::nullopt;
    quint64 units = 0;
    for (int i = 0; i < power; ++i) {
        const int digit = i < int(number.digits.size()) ? number.digits[std::size_t(i)] - '0' : 0;
        if (units > (~quint64(0) - quint64(digit)) / 10)
            return std::nullopt;
        units = units * 10 + quint64(digit);
    }
    const quint64 limit = number.negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    if (units > limit)
        return std::nullopt;
    return fromUnits(number.negative ? qint64(0 - units) : qint64(units));
}

Money &Money::operator+=(Money other)
{
    qint64 result = 0;
    if (__builtin_add_overflow(m_units, other.m_units, &result))
        throw MoneyOverflow();
    m_units = result;
    return *this;
}

Money &Money::operator-=(Money other)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(m_units, other.m_units, &result))
        throw MoneyOverflow();
    m_units = result;
    return *this;
}

} // namespace telvoro::reports
