/*
 * Turns the rows of the groups and users tables into the content of the subscriber tree and the
 * check-list. The groups are walked first and leave a table from group number to root position;
 * the subscriber walk then uses it to hang each labelled subscriber under a root. Both walks write
 * into one SubscriberViewsContent and stop at the first faulty row, with the error set and the
 * earlier results kept. The reading variant opens the users table only after the group walk
 * succeeded.
 */
#include "subscribers/subscriberviews.h"

#include "db/sqlite.h"
#include "db/stores.h"

#include <QCollator>

#include <algorithm>

namespace telvoro::subscribers {

QString noGroupNodeText()
{
    return QStringLiteral("Без группы");
}

QString SubscriberLabel(const QString &name, qint64 numberTel)
{
    const QString number = QString::number(numberTel);
    if (name.isEmpty())
        return number;
    return name + QStringLiteral("  (") + number + u')';
}

std::optional<QString> SubscriberLabel(const Subscriber &subscriber)
{
    if (!subscriber.numberTel)
        return std::nullopt;
    return SubscriberLabel(subscriber.name, *subscriber.numberTel);
}

void sortForCheckList(QStringList &labels)
{
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(labels.begin(), labels.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

namespace {

QString unnamedGroupMessage(const SubscriberGroup &group)
{
    return QStringLiteral("В таблице Groups.db у группы № %1 нет названия").arg(group.ind);
}

// Position counts from 0 and the message from 1, so the first row is named as row 1.
QString missingNumberMessage(const Subscriber &subscriber, qsizetype position)
{
    if (subscriber.name.isEmpty())
        return QStringLiteral("В таблице Users.db у абонента в строке %1 нет номера телефона").arg(position + 1);
    return QStringLiteral("В таблице Users.db у абонента «%1» (строка %2) нет номера телефона")
        .arg(subscriber.name)
        .arg(position + 1);
}

// The group walk; false when it stopped at a group without a name.
bool addGroupNodes(SubscriberViewsContent &content, const QList<SubscriberGroup> &groups)
{
    for (const SubscriberGroup &group : groups) {
        if (group.nameIsNull || group.name.isEmpty()) {
            content.error = unnamedGroupMessage(group);
            return false;
        }
        content.groupNodes.insert(group.ind, content.roots.size());
        content.roots.append({group.name, group.ind, {}});
    }
    // Inserted last, so 0 leads to this node even if a group has the number 0. Groups 3 and 7 give
    // the positions 3 -> 0, 7 -> 1 and 0 -> 2.
    content.groupNodes.insert(0, content.roots.size());
    content.roots.append({noGroupNodeText(), std::nullopt, {}});
    content.checkListReplaced = true;
    return true;
}

void addSubscriberNodes(SubscriberViewsContent &content, const QList<Subscriber> &users)
{
    // Needs a group walk that returned true: only then does entry 0 exist.
    const qsizetype noGroup = content.groupNodes.value(0);
    for (qsizetype i = 0; i < users.size(); ++i) {
        const Subscriber &subscriber = users.at(i);
        const std::optional<QString> label = SubscriberLabel(subscriber);
        if (!label) {
            content.error = missingNumberMessage(subscriber, i);
            return;
        }
        content.checkList.append(*label);
        // A subscriber without a group number and one whose number has no node both end up here:
        // with groups 3 and 7 only, number 5 goes to position 2.
        const qsizetype parent = subscriber.groupId ? content.groupNodes.value(*subscriber.groupId, noGroup) : noGroup;
        content.roots[parent].members.append({*label, subscriber.rowId});
    }
}

} // namespace

SubscriberViewsContent buildSubscriberViews(const QList<SubscriberGroup> &groups, const QList<Subscriber> &users)
{
    SubscriberViewsContent content;
    if (addGroupNodes(content, groups))
        addSubscriberNodes(content, users);
    return content;
}

SubscriberViewsContent readSubscriberViews(const QString &dataFolder)
{
    return readSubscriberViews(db::BaseLocation{dataFolder, {}});
}

SubscriberViewsContent readSubscriberViews(const db::BaseLocation &base)
{
    SubscriberViewsContent content;
    QList<SubscriberGroup> groups;
    try {
        groups = db::openGroupsStore(base)->all();
    } catch (const db::DbError &e) {
        content.error = e.message();
        return content;
    }
    if (!addGroupNodes(content, groups))
        return content;
    QList<Subscriber> users;
    try {
        users = db::openUsersStore(base)->all();
    } catch (const db::DbError &e) {
        // The group walk has already filled the roots and set checkListReplaced, so this error
        // comes with groups that have no members and an empty check-list.
        content.error = e.message();
        return content;
    }
    addSubscriberNodes(content, users);
    return content;
}

} // namespace telvoro::subscribers
