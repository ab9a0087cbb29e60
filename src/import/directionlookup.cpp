#include "import/directionlookup.h"

#include <algorithm>

namespace telvoro::import {

namespace {

// The reference's kinds of code.
constexpr int kCityCodes = 1;          // city calls, and international calls into zone 7
constexpr int kInternationalCodes = 3; // other international calls

// The code is the first three characters of the rest of the number.
constexpr qsizetype kCodeLength = 3;

} // namespace

std::optional<DirectionLookup::Key> DirectionLookup::keyOf(QStringView oneCode, int codeType)
{
    if (oneCode.size() > kCodeLength)
        return std::nullopt;
    // The length, then each character in 16 bits of its own.
    quint64 packed = quint64(oneCode.size());
    for (qsizetype i = 0; i < oneCode.size(); ++i)
        packed |= quint64(oneCode[i].unicode()) << (16 * (i + 1));
    return Key(packed, codeType);
}

DirectionLookup::DirectionLookup(const QList<DialCodeEntry> &rows)
{
    // Appending in the given order keeps each key's rows in stored order.
    for (const DialCodeEntry &row : rows) {
        if (const std::optional<Key> key = keyOf(row.oneCode, row.type))
            m_byKey[*key].append(row);
    }
}

const DialCodeEntry *DirectionLookup::firstMatch(QStringView rest, QStringView code, int codeType) const
{
    if (code.isEmpty())
        return nullptr;
    const auto it = m_byKey.constFind(*keyOf(code, codeType));
    if (it == m_byKey.constEnd())
        return nullptr;
    for (const DialCodeEntry &row : *it) {
        // OneCode + TwoCode is a prefix of the rest, without building it.
        if (rest.startsWith(row.oneCode) && rest.sliced(row.oneCode.size()).startsWith(row.twoCode))
            return &row;
    }
    return nullptr;
}

std::optional<QString> DirectionLookup::placeFor(std::optional<int> mappedType, QStringView number) const
{
    if (!mappedType)
        return std::nullopt;

    QStringView rest;
    int codeType = 0;
    switch (*mappedType) {
    case CallType::CityOut:
    case CallType::CityIn:
        if (number.startsWith(u"810"))
            rest = number.sliced(std::min<qsizetype>(5, number.size()));
        else if (number.startsWith(u'8'))
            rest = number.sliced(1);
        else
            return std::nullopt;
        codeType = kCityCodes;
        break;
    case CallType::InternationalOut:
        if (number.startsWith(u"810") || number.startsWith(u"815")) {
            rest = number.sliced(3);
            codeType = kInternationalCodes;
        }
        // A call into zone 7 is looked up among the city codes instead.
        if (number.startsWith(u"8107") || number.startsWith(u"8157")) {
            rest = number.sliced(4);
            codeType = kCityCodes;
        }
        if (codeType == 0)
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }

    const QStringView code = rest.first(std::min(kCodeLength, rest.size()));
    if (const DialCodeEntry *row = firstMatch(rest, code, codeType))
        return row->punkt;
    return std::nullopt;
}

void DirectionLookup::apply(std::optional<int> mappedType, QString &number, QString &direction) const
{
    number.remove(u' ');
    if (const std::optional<QString> place = placeFor(mappedType, number))
        direction += QStringLiteral(" - ") + *place;
}

} // namespace telvoro::import
