#pragma once

#include "app/settings.h"
#include "db/records.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace telvoro::import {

// What one log line yields.
struct ParsedLine
{
    // Set when the line holds the profile's TelStr: the number cut from it
    // (PozTel/LTel). The line is still read as a possible call line.
    std::optional<QString> subscriberNumber;
    // The date text and the time text read: the line is a call line.
    // call.callData and call.callTime are then always set.
    bool isCallLine = false;
    // A call line whose price (with ".") or month does not read: no record.
    bool rejected = false;
    // The call's fields, for a call line that is not rejected. direction and
    // the dialled number are as cut from the log (quotes and the first "."
    // handled), before any direction lookup; dialledNumber is the number
    // whether or not it is empty, numberTel holds it only when not empty.
    CallRecord call;
    QString dialledNumber;
    // The Type as mapped from the map, before the "1 Msg" override (the
    // direction lookup decides by this one).
    std::optional<int> mappedType;
};

// Reads log lines under one profile and call-type map. Keeps the field slots
// and the current subscriber number from line to line for a whole import
// run, across files.
class LogParser
{
public:
    static constexpr int kSlotCount = 255;

    LogParser(const LogFormatProfile &profile, const CallTypeMap &map);

    ParsedLine parse(QStringView line);
    const QString &currentSubscriber() const { return m_subscriber; }

private:
    LogFormatProfile m_profile;
    CallTypeMap m_map;
    std::array<QString, kSlotCount + 1> m_slots; // 1-based
    QString m_subscriber;
};

} // namespace telvoro::import
