#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace telvoro {

// One row of Calls.db: one imported call.
struct CallRecord
{
    QDate callData;
    QTime callTime;
    std::optional<int> type; // CallType code; empty when the log text matched no type
    QString direction;
    QString abonNumber;               // the subscriber's own number, as cut from the log
    std::optional<QString> numberTel; // the other party; empty when the log field was empty
    qint64 timeCall = 0;              // seconds
    double price = 0;                 // reference price ("Стоимость справочная")
    double priceTarif = 0;            // balance price ("Стоимость балансовая")
    int month = 0;

    bool operator==(const CallRecord &) const = default;
};

// One row of Users.db.
struct Subscriber
{
    qint64 rowId = 0;
    std::optional<qint64> groupId; // Ind of the group; empty or 0 is no group
    QString name;
    std::optional<qint64> numberTel;
    double abonplata = 0;
};

// One row of Groups.db.
struct SubscriberGroup
{
    qint64 ind = 0;
    QString name;
    bool nameIsNull = false;
};

// One row of TelCodes.db.
struct DialCodeEntry
{
    QString oneCode;
    QString twoCode;
    QString punkt;
    int type = 0; // 1: city and zone-7 codes, 3: other international codes

    bool operator==(const DialCodeEntry &) const = default;
};

// Call type codes as Calls.db stores them: the 1-based place of a name in
// callTypeNames(). The tenth name, "?", is never assigned.
namespace CallType {
constexpr int CityOut = 1;
constexpr int MobileOut = 2;
constexpr int MobileIn = 3;
constexpr int CityIn = 4;
constexpr int CorporateOut = 5;
constexpr int InternationalOut = 6;
constexpr int Roaming = 7;
constexpr int Sms = 8;
constexpr int LocalOut = 9;
constexpr int Count = 9;
} // namespace CallType

// The ten names in code order, "?" last.
const QStringList &callTypeNames();
// The code of the first of the nine names, in code order, that begins with
// typeName; none for an empty name or one that begins none of them.
std::optional<int> callTypeCodeFor(const QString &typeName);

} // namespace telvoro
