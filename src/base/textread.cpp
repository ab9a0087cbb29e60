#include "base/textread.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <limits>

namespace telvoro {

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kDateSeparator = u'.';
constexpr char16_t kTimeSeparator = u':';
// The systems the program serves write "," as their decimal separator; the
// milliseconds of a time take the same separator as the prices of a log, so
// "14:22:05,250" reads and "14:22:05.250" does not.
constexpr char16_t kDecimalSeparator = u',';

// Numbers above this are only ever too large for any field they can fill, so
// the scanner stops growing them there (but keeps consuming the digits).
constexpr qint64 kSaturated = 100000;

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Walks a text from the left; every step either consumes or leaves the
// position as it was, so each reader is a single pass.
class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipBlanks()
    {
        while (!atEnd() && m_text.at(m_pos) == kBlank)
            ++m_pos;
    }

    bool take(char16_t c)
    {
        if (atEnd() || m_text.at(m_pos) != c)
            return false;
        ++m_pos;
        return true;
    }

    // A run of decimal digits: its value (saturated) and its digit count.
    bool number(qint64 &value, qsizetype &digits)
    {
        const qsizetype start = m_pos;
        value = 0;
        while (!atEnd() && isDigit(m_text.at(m_pos))) {
            if (value < kSaturated)
                value = value * 10 + (m_text.at(m_pos).unicode() - u'0');
            ++m_pos;
        }
        digits = m_pos - start;
        return digits > 0;
    }

    // "AM" or "PM" in any case: 0 for AM, 12 for PM.
    std::optional<int> marker()
    {
        if (m_text.size() - m_pos < 2)
            return std::nullopt;
        // Asked of every time: most hold a digit here.
        const char16_t first = m_text.at(m_pos).unicode();
        if (first != u'A' && first != u'a' && first != u'P' && first != u'p')
            return std::nullopt;
        const QStringView two = m_text.sliced(m_pos, 2);
        int base = -1;
        if (two.compare(u"AM", Qt::CaseInsensitive) == 0)
            base = 0;
        else if (two.compare(u"PM", Qt::CaseInsensitive) == 0)
            base = 12;
        if (base < 0)
            return std::nullopt;
        m_pos += 2;
        return base;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// A blank-surrounded number of a date.
bool datePart(Scanner &s, qint64 &value, qsizetype &digits)
{
    s.skipBlanks();
    const bool ok = s.number(value, digits);
    s.skipBlanks();
    return ok;
}

} // namespace

DateOrder dateOrderOf(QStringView dateFormat)
{
    for (QChar c : dateFormat) {
        switch (c.unicode()) {
        case u'd':
        case u'D':
            return DateOrder::DayMonthYear;
        case u'm':
        case u'M':
            return DateOrder::MonthDayYear;
        case u'y':
        case u'Y':
        case u'e':
        case u'E':
            return DateOrder::YearMonthDay;
        default:
            break;
        }
    }
    return DateOrder::MonthDayYear;
}

std::optional<QDate> readDate(QStringView text, DateOrder order, QDate today)
{
    Scanner s(text);
    qint64 n[3] = {0, 0, 0};
    qsizetype digits[3] = {0, 0, 0};
    int count = 0;
    // A single number names no month, so at least two are needed.
    if (!datePart(s, n[0], digits[0]) || !s.take(kDateSeparator) || !datePart(s, n[1], digits[1]))
        return std::nullopt;
    count = 2;
    if (s.take(kDateSeparator)) {
        if (!datePart(s, n[2], digits[2]))
            return std::nullopt;
        count = 3;
    }
    if (!s.atEnd())
        return std::nullopt;

    qint64 year = today.year();
    qint64 month = 0;
    qint64 day = 0;
    qsizetype yearDigits = 0;
    if (count == 2) {
        // The two numbers are the month and the day, in the format's order.
        if (order == DateOrder::DayMonthYear) {
            day = n[0];
            month = n[1];
        } else {
            month = n[0];
            day = n[1];
        }
    } else {
        switch (order) {
        case DateOrder::DayMonthYear:
            day = n[0], month = n[1], year = n[2], yearDigits = digits[2];
            break;
        case DateOrder::MonthDayYear:
            month = n[0], day = n[1], year = n[2], yearDigits = digits[2];
            break;
        case DateOrder::YearMonthDay:
            year = n[0], month = n[1], day = n[2], yearDigits = digits[0];
            break;
        }
        if (yearDigits <= 2) {
            const int centuryBase = today.year() - 50;
            year += centuryBase / 100 * 100;
            if (year < centuryBase)
                year += 100;
        }
    }
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const QDate date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDate> readDate(QStringView text, QStringView dateFormat, QDate today)
{
    return readDate(text, dateOrderOf(dateFormat), today);
}

std::optional<QTime> readTime(QStringView text)
{
    Scanner s(text);
    s.skipBlanks();
    std::optional<int> base = s.marker();
    s.skipBlanks();

    qint64 hour = 0, minute = 0, second = 0, msec = 0;
    qsizetype digits = 0;
    if (!s.number(hour, digits))
        return std::nullopt;
    s.skipBlanks();
    if (s.take(kTimeSeparator)) {
        s.skipBlanks();
        if (!s.number(minute, digits))
            return std::nullopt;
        s.skipBlanks();
        if (s.take(kTimeSeparator)) {
            s.skipBlanks();
            if (!s.number(second, digits))
                return std::nullopt;
            s.skipBlanks();
            if (s.take(kDecimalSeparator)) {
                s.skipBlanks();
                if (!s.number(msec, digits))
                    return std::nullopt;
                s.skipBlanks();
            }
        }
    }
    if (!base) {
        base = s.marker();
        s.skipBlanks();
    }
    if (!s.atEnd())
        return std::nullopt;

    if (base) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = (hour == 12 ? 0 : hour) + *base;
    } else if (hour > 23) {
        return std::nullopt;
    }
    if (minute > 59 || second > 59 || msec > 999)
        return std::nullopt;
    return QTime(int(hour), int(minute), int(second), int(msec));
}

std::optional<qint32> readWholeNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == kBlank)
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 value = 0;
    for (; i < n; ++i) {
        if (!isDigit(text.at(i)))
            return std::nullopt;
        value = value * 10 + (text.at(i).unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<double> readDecimal(QStringView text)
{
    // Checks the form and copies it as the C locale writes numbers, so that
    // the conversion itself depends on no locale.
    QVarLengthArray<char, 64> ascii;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto at = [&](qsizetype k) { return k < n ? text.at(k).unicode() : char16_t(0); };

    while (at(i) == kBlank)
        ++i;
    if (at(i) == u'-') {
        ascii.append('-');
        ++i;
    } else if (at(i) == u'+') {
        ++i;
    }
    // The digits as a whole number too, for the short forms read below
    // without the conversion.
    quint64 mantissa = 0;
    qsizetype mantissaDigits = 0;
    qsizetype wholeDigits = 0;
    while (i < n && isDigit(text.at(i))) {
        ascii.append(char(text.at(i).unicode()));
        mantissa = mantissa * 10 + (text.at(i).unicode() - u'0');
        ++mantissaDigits;
        ++i;
    }
    wholeDigits = mantissaDigits;
    bool separator = false;
    if (at(i) == kDecimalSeparator) {
        separator = true;
        ascii.append('.');
        ++i;
        while (i < n && isDigit(text.at(i))) {
            ascii.append(char(text.at(i).unicode()));
            if (mantissaDigits < 19)
                mantissa = mantissa * 10 + (text.at(i).unicode() - u'0');
            ++mantissaDigits;
            ++i;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    const bool exponent = at(i) == u'e' || at(i) == u'E';
    if (exponent) {
        ascii.append('e');
        ++i;
        if (at(i) == u'-' || at(i) == u'+') {
            ascii.append(char(at(i)));
            ++i;
        }
        qsizetype exponentDigits = 0;
        while (i < n && isDigit(text.at(i))) {
            ascii.append(char(text.at(i).unicode()));
            ++exponentDigits;
            ++i;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    while (at(i) == kBlank)
        ++i;
    if (i != n)
        return std::nullopt;

    // A price as logs write it, "123,45": at most 15 digits are a whole
    // number a double holds exactly, and so is a power of ten up to 10^22,
    // so one division rounds once, to the same double the conversion gives.
    const qsizetype fractionDigits = mantissaDigits - wholeDigits;
    if (!exponent && mantissaDigits <= 15 && (!separator || (wholeDigits > 0 && fractionDigits > 0))) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double magnitude = double(mantissa) / kPowers[fractionDigits];
        return ascii.front() == '-' ? -magnitude : magnitude;
    }

    double value = 0;
    const char *first = ascii.constData();
    const char *last = first + ascii.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace telvoro
