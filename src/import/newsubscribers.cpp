#include "import/newsubscribers.h"

#include "base/records.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "base/textread.h"

#include <QSet>

#include <algorithm>

namespace telvoro::import {

namespace {

// Digits after the leading blanks and a sign, and nothing else: a whole
// number, only too large for 32 bits when readWholeNumber refused it.
bool isDigitsOnly(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    if (i == text.size())
        return false;
    return std::all_of(text.begin() + i, text.end(),
                       [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

} // namespace

NewSubscribers addNewSubscribers(const QString &dataFolder, const QStringList &importedNumberList)
{
    return addNewSubscribers(db::BaseLocation{dataFolder, {}}, importedNumberList);
}

NewSubscribers addNewSubscribers(const db::BaseLocation &base, const QStringList &importedNumberList)
{
    NewSubscribers result;
    const auto users = db::openUsersStore(base);

    // The table is read under the write lock, so that a number another
    // program adds meanwhile is seen and not added a second time.
    auto transaction = users->beginWrite();
    QSet<qint64> known;
    for (const Subscriber &row : users->all()) {
        if (row.numberTel)
            known.insert(*row.numberTel);
    }

    QSet<QString> named;
    QList<Subscriber> added;
    for (const QString &entry : importedNumberList) {
        // A subscriber line too short to hold a number names nobody.
        if (entry.trimmed().isEmpty())
            continue;
        const std::optional<qint32> number = readWholeNumber(entry);
        if (!number) {
            if (!named.contains(entry)) {
                named.insert(entry);
                result.skipped.append({entry, isDigitsOnly(entry) ? SkippedNumber::Reason::TooLarge
                                                                  : SkippedNumber::Reason::NotWholeNumber});
            }
            continue;
        }
        if (known.contains(*number))
            continue;
        ++result.added;
        Subscriber row;
        row.groupId = 0;
        row.name = QStringLiteral("Абонент ") + QString::number(result.added);
        row.numberTel = *number;
        row.abonplata = 0;
        added.append(row);
        known.insert(*number);
    }
    users->appendAll(added);
    transaction.commit();
    return result;
}

} // namespace telvoro::import
