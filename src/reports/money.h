#pragma once

#include <QtGlobal>

#include <compare>
#include <optional>
#include <stdexcept>

namespace telvoro::reports {

// A sum that left the range Money can hold.
class MoneyOverflow : public std::overflow_error
{
public:
    MoneyOverflow();
};

// An amount in hryvnia, held exactly: a signed 64-bit count of
// ten-thousandths. Prices and fees read from the tables enter a sum through
// fromDouble(), which rounds them to four decimals.
class Money
{
public:
    static constexpr qint64 kUnitsPerHryvnia = 10000;
    static constexpr int kDecimals = 4;

    constexpr Money() = default;
    static constexpr Money fromUnits(qint64 units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    // The value rounded to four decimals, halves away from zero. The value
    // is taken as the shortest decimal that reads back as the same double, so
    // a price stored as 1.00005 counts as 1.0001. None for a value that is
    // not finite or does not fit.
    static std::optional<Money> fromDouble(double value);

    constexpr qint64 units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }

    // Throw MoneyOverflow instead of wrapping around.
    Money &operator+=(Money other);
    Money &operator-=(Money other);
    friend Money operator+(Money a, Money b) { return a += b; }
    friend Money operator-(Money a, Money b) { return a -= b; }

    friend constexpr bool operator==(Money, Money) = default;
    friend constexpr auto operator<=>(Money, Money) = default;

private:
    qint64 m_units = 0;
};

} // namespace telvoro::reports
