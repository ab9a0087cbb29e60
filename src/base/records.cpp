/*
 * Holds the call type names in code order and finds a code by the beginning of a name.
 */
#include "base/records.h"

namespace telvoro {

const QStringList &callTypeNames()
{
    static const QStringList names = {
        QStringLiteral("Город исход."),      QStringLiteral("Мобильный исход."),
        QStringLiteral("Мобильн. вход."),    QStringLiteral("Город вход."),
        QStringLiteral("Корпорация исход."), QStringLiteral("Международ. исход."),
        QStringLiteral("Роуминг"),           QStringLiteral("SMS-ка"),
        QStringLiteral("Локальный исход."),  QStringLiteral("?"),
    };
    return names;
}

std::optional<int> callTypeCodeFor(const QString &typeName)
{
    if (typeName.isEmpty())
        return std::nullopt;
    const QStringList &names = callTypeNames();
    // Count is 9, so "?" at place 9 is not tried. "Город" begins the names at places 0 and 3; the
    // first one wins and gives code 1.
    for (int i = 0; i < CallType::Count; ++i) {
        if (names.at(i).startsWith(typeName))
            return i + 1;
    }
    return std::nullopt;
}

} // namespace telvoro
