/*
 * Turns typed numbers and amounts into values and reads and changes the subscriber and group
 * tables of a call base. The parsers report bad input as an empty optional, with matching
 * functions for the message to show, while the directory operations throw DirectoryError. Listing
 * joins each subscriber to its group's name; changing goes the other way, from a group's name to
 * its number. The overloads taking a data folder wrap it in a BaseLocation whose second member is
 * left at its default and forward to the others.
 */
#include "subscribers/directory.h"

#include "db/sqlite.h"
#include "db/stores.h"
#include "reports/money.h"

#include <QHash>
#include <QLocale>

#include <cmath>
#include <limits>

namespace telvoro::subscribers {

// Accepts ASCII digits with one optional leading sign, so "+7" gives 7 while a lone "-" or "1 000"
// gives nothing. Parsing in 64 bits lets "2147483648" be read and then refused by the range check
// instead of wrapping.
std::optional<qint32> parseIntegerField(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        const bool sign = i == 0 && (c == u'-' || c == u'+') && t.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<double> parseAmountField(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The user's locale is tried first and wins: under an English one "1,234" is 1234. The second
    // pass takes either decimal mark, so "12.5" is still read where the locale expects a comma.
    double value = QLocale().toDouble(t, &ok);
    if (!ok) {
        QString plain = t;
        plain.replace(u',', u'.');
        value = QLocale::c().toDouble(plain, &ok);
    }
    // A fee larger than a report's sum can hold would stop every report
    // that counts it.
    if (!ok || !reports::Money::fromDouble(value))
        return std::nullopt;
    return value;
}

// The limits in the text are those parseIntegerField enforces; change them together.
QString notAWholeNumberMessage(const QString &text)
{
    return QStringLiteral("«%1» не является целым числом (от -2147483648 до 2147483647)").arg(text);
}

QString notAnAmountMessage(const QString &text)
{
    return QStringLiteral("«%1» не является суммой (число не больше %2 по модулю)")
        .arg(text)
        .arg(kLargestAmount, 0, 'f', 0);
}

QList<DirectoryEntry> listSubscribers(const db::BaseLocation &base)
{
    // Inserting into a QHash replaces the value of an existing key, hence the backward walk.
    QHash<qint64, QString> groupNames;
    const QList<SubscriberGroup> groups = db::openGroupsStore(base)->all();
    for (auto it = groups.crbegin(); it != groups.crend(); ++it) // the first of equal numbers wins
        groupNames.insert(it->ind, it->name);

    QList<DirectoryEntry> entries;
    for (const Subscriber &subscriber : db::openUsersStore(base)->all()) {
        DirectoryEntry entry{subscriber, std::nullopt};
        // Group 0 means no group. A number without a group row also leaves the name unset, so the
        // subscriber is still listed.
        if (subscriber.groupId && *subscriber.groupId != 0 && groupNames.contains(*subscriber.groupId))
            entry.groupName = groupNames.value(*subscriber.groupId);
        entries.append(entry);
    }
    return entries;
}

namespace {

void checkName(const QString &name)
{
    // QString counts UTF-16 units, so a character outside the basic plane counts as two.
    if (name.size() > kNameFieldLength)
        throw DirectoryError(QStringLiteral("имя длиннее %1 знаков: \"%2\"").arg(kNameFieldLength).arg(name));
}

// The match is exact and case-sensitive, and the first row with the name wins.
qint64 groupIndFor(const db::BaseLocation &base, const QString &name)
{
    for (const SubscriberGroup &group : db::openGroupsStore(base)->all()) {
        if (!group.nameIsNull && group.name == name)
            return group.ind;
    }
    throw DirectoryError(QStringLiteral("в Groups.db нет группы \"%1\"").arg(name));
}

} // namespace

SubscriberSetResult setSubscriber(const db::BaseLocation &base, qint32 number, const SubscriberChange &change)
{
    // The name check and the group lookup can throw, so both come before the write transaction
    // begins.
    if (change.name)
        checkName(*change.name);
    std::optional<qint64> groupId;
    // An unset group name leaves the group alone; an empty one sets it to 0.
    if (change.groupName)
        groupId = change.groupName->isEmpty() ? 0 : groupIndFor(base, *change.groupName);

    const auto users = db::openUsersStore(base);
    SubscriberSetResult result;
    db::WriteTransaction transaction = users->beginWrite();
    // Every row with this number is changed, and fields absent from the change keep their values.
    for (Subscriber subscriber : users->all()) {
        if (subscriber.numberTel != number)
            continue;
        if (change.name)
            subscriber.name = *change.name;
        if (change.fee)
            subscriber.abonplata = *change.fee;
        if (groupId)
            subscriber.groupId = groupId;
        users->update(subscriber);
        ++result.rows;
    }
    // With no such number a row is added, even for an empty change; what is not given becomes an
    // empty name, a zero fee and group 0.
    if (result.rows == 0) {
        Subscriber subscriber;
        subscriber.numberTel = number;
        subscriber.name = change.name.value_or(QString());
        subscriber.abonplata = change.fee.value_or(0);
        subscriber.groupId = groupId.value_or(0);
        users->append(subscriber);
        result.added = true;
        result.rows = 1;
    }
    transaction.commit();
    return result;
}

qint64 addGroup(const db::BaseLocation &base, const QString &name)
{
    // setSubscriber reads an empty group name as no group, so a group without a name could not be
    // chosen there.
    if (name.isEmpty())
        throw DirectoryError(QStringLiteral("у группы должно быть имя"));
    checkName(name);
    return db::openGroupsStore(base)->append(name);
}

QList<DirectoryEntry> listSubscribers(const QString &dataFolder)
{
    return listSubscribers(db::BaseLocation{dataFolder, {}});
}

SubscriberSetResult setSubscriber(const QString &dataFolder, qint32 number, const SubscriberChange &change)
{
    return setSubscriber(db::BaseLocation{dataFolder, {}}, number, change);
}

qint64 addGroup(const QString &dataFolder, const QString &name)
{
    return addGroup(db::BaseLocation{dataFolder, {}}, name);
}

} // namespace telvoro::subscribers
