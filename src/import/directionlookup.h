#pragma once

#include "base/records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace telvoro::import {

// Names the place a city or international call went to, from the dialled
// number and the dialling-code reference. The rows are held in memory per
// run, keyed by (OneCode, Type), each key's rows in stored order, so no text
// from a log ever reaches a query.
class DirectionLookup
{
public:
    explicit DirectionLookup(const QList<DialCodeEntry> &rows);

    // Removes the spaces from number; for a city (1, 4) or international (6)
    // call whose number leads to a code of the reference, appends " - " and
    // the place to direction. mappedType is the type before the "1 Msg" override.
    //
    // A row's full code is OneCode followed by TwoCode (OneCode alone when
    // TwoCode is empty). A number too short to give a code selects nothing,
    // so rows with an empty OneCode never win.
    void apply(std::optional<int> mappedType, QString &number, QString &direction) const;

    // The place the rows name for the number as the lookup cuts it, or none;
    // the number must already be without spaces.
    std::optional<QString> placeFor(std::optional<int> mappedType, QStringView number) const;

private:
    const DialCodeEntry *firstMatch(QStringView rest, QStringView code, int codeType) const;

    // The rows by (OneCode, Type), OneCode packed into a number: the code a
    // number gives has at most three characters, so a row with a longer
    // OneCode is never looked for and is not kept.
    using Key = std::pair<quint64, int>;
    static std::optional<Key> keyOf(QStringView oneCode, int codeType);
    QHash<Key, QList<DialCodeEntry>> m_byKey;
};

} // namespace telvoro::import
