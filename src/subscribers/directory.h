#pragma once

#include "base/error.h"
#include "base/records.h"
#include "db/tables.h"

#include <QList>
#include <QString>

#include <optional>

namespace telvoro::subscribers {

// The longest text the Name fields of Users.db and Groups.db hold.
constexpr int kNameFieldLength = 50;

// Whole-number fields of the directory (NumberTel, GroupID) hold 32-bit
// integers. The text is taken without surrounding spaces; leading zeros are
// allowed ("0501234567" is 501234567). None for anything else.
std::optional<qint32> parseIntegerField(const QString &text);
// A fee in hryvnia: the user's decimal separator, or "." or ",". None for
// anything that is not a finite number or that reports::Money cannot hold
// (beyond kLargestAmount in size).
std::optional<double> parseAmountField(const QString &text);
constexpr double kLargestAmount = 922337203685477.0;

QString notAWholeNumberMessage(const QString &text);
QString notAnAmountMessage(const QString &text);

// A directory change that cannot be made; nothing was written.
class DirectoryError : public Error
{
public:
    using Error::Error;
};

struct DirectoryEntry
{
    Subscriber subscriber;
    std::optional<QString> groupName; // none: no group, or a group that no longer exists
};

// Every subscriber in table order, with the name of its group.
QList<DirectoryEntry> listSubscribers(const db::BaseLocation &base);

struct SubscriberChange
{
    std::optional<QString> name;
    std::optional<double> fee;
    // A group name of Groups.db (the first group of that name); an empty
    // text takes the subscriber out of its group.
    std::optional<QString> groupName;
};

struct SubscriberSetResult
{
    bool added = false;
    int rows = 0; // rows written
};

// Sets the fields named in change on every Users.db row holding number, or
// appends a row for it when none does (unnamed, fee 0 and group 0 unless the
// change says otherwise). A group name that Groups.db does not hold, or a
// name longer than the field, is a DirectoryError and nothing is written.
SubscriberSetResult setSubscriber(const db::BaseLocation &base, qint32 number, const SubscriberChange &change);

// Appends a group; returns the number (Ind) the table gave it.
qint64 addGroup(const db::BaseLocation &base, const QString &name);

// The same on the table files of a data folder.
QList<DirectoryEntry> listSubscribers(const QString &dataFolder);
SubscriberSetResult setSubscriber(const QString &dataFolder, qint32 number, const SubscriberChange &change);
qint64 addGroup(const QString &dataFolder, const QString &name);

} // namespace telvoro::subscribers
