#pragma once

#include "db/base.h"

#include "base/records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvoro::subscribers {

// The root node that collects every subscriber without a (known) group.
QString noGroupNodeText();

// The text that stands for a subscriber in the tree and the check-list:
// "Name  (NumberTel)", or the number alone for an unnamed subscriber. The
// report takes the number back from the end of this text. None when the row
// has no number.
std::optional<QString> SubscriberLabel(const Subscriber &subscriber);
QString SubscriberLabel(const QString &name, qint64 numberTel);

struct SubscriberNode
{
    QString label;
    qint64 rowId = 0; // the Users.db row it stands for
};

// One root node of the subscriber tree and its members, in table order.
struct GroupNode
{
    QString text;
    std::optional<qint64> ind; // none for the "Без группы" node
    QList<SubscriberNode> members;
};

// Group number (Ind) -> position of the group's root node in one build; 0
// holds the "Без группы" node. A map rather than fixed slots, so that any
// Ind the table hands out gets its node.
using GroupNodeTable = QHash<qint64, qsizetype>;

// What one rebuild puts into the two views. A rebuild stops at the first row
// it cannot show: the roots and labels gathered before it stay, and error
// says why. When it stopped while walking the groups, the check-list is not
// touched at all (checkListReplaced is false).
struct SubscriberViewsContent
{
    QList<GroupNode> roots;
    GroupNodeTable groupNodes;
    QStringList checkList; // labels in table order; the list sorts them
    bool checkListReplaced = false;
    std::optional<QString> error;
};

// Builds the views' content from the two tables' rows in their stored order:
// one root per group, then "Без группы"; each subscriber under the group its
// GroupID names in this build, else under "Без группы".
SubscriberViewsContent buildSubscriberViews(const QList<SubscriberGroup> &groups, const QList<Subscriber> &users);

// The same from the tables in dataFolder; a table that cannot be read stops
// the build like a faulty row.
SubscriberViewsContent readSubscriberViews(const QString &dataFolder);
SubscriberViewsContent readSubscriberViews(const db::BaseLocation &base);

// The check-list's order: alphabetical without regard to case, in the
// collation of the user's locale; equal texts keep their table order.
void sortForCheckList(QStringList &labels);

} // namespace telvoro::subscribers
