#pragma once

#include "db/base.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace telvoro::import {

// A number of the list that cannot be a subscriber's NumberTel.
struct SkippedNumber
{
    enum class Reason { NotWholeNumber, TooLarge };
    QString text;
    Reason reason;
};

struct NewSubscribers
{
    int added = 0;
    QList<SkippedNumber> skipped; // each text once, in list order
};

// Adds to Users.db every number of the list that no subscriber has: NumberTel
// the number the text reads as (so 0501234567 is the stored 501234567), Name
// "Абонент " and the count of numbers added so far by this call, no fee, no
// group. A number met again is added once. A text that is not a 32-bit whole
// number is passed over and named in the result. The table is read and
// written in one write transaction: the rows go in together or not at all,
// and a number added by someone else meanwhile is not added again. A table
// failure throws db::DbError.
NewSubscribers addNewSubscribers(const QString &dataFolder, const QStringList &importedNumberList);
NewSubscribers addNewSubscribers(const db::BaseLocation &base, const QStringList &importedNumberList);

} // namespace telvoro::import
