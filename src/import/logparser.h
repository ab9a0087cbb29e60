#pragma once

#include "base/settings.h"
#include "base/records.h"
#include "base/textread.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telvoro::import {

// Why a line that looks like a call line is not stored.
enum class LineFault {
    Overlong,        // longer than the reader hands out (LogReader::kMaxLineBytes)
    TooShort,        // shorter than the fixed-width fields need
    DateUnreadable,  // the date text does not read under the layout's date format
    TimeUnreadable,  // the date reads, the time text does not
    PriceUnreadable, // a price field holds a "." and does not read as a number
    MonthUnreadable, // no month at characters 4 and 5 of the date field
};
inline constexpr int kLineFaultCount = 6;

// The fault as the user reads it.
QString lineFaultText(LineFault fault);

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
    // Why the line is not stored: set for a rejected call line, and for a
    // line that is no call line although it looks like one (digits where the
    // date belongs, or a fixed-width line too short for its fields).
    std::optional<LineFault> fault;
    // The field each fault lies in, for a line with a fault: every field that
    // does not read, with why (fault is the first of them as the line is
    // read; TooShort lies in no field). On a date that does not read the
    // time is tried all the same, so that both can be named; both prices and
    // the month are each named when they fail.
    PerLogField<std::optional<LineFault>> fieldFaults;
    // The call's fields, for a call line (a rejected one has them too, the
    // unreadable prices or month as 0, but must not be stored). direction and
    // the dialled number are as cut from the log (quotes and the first "."
    // handled), before any direction lookup; dialledNumber is the number
    // whether or not it is empty, numberTel holds it only when not empty.
    CallRecord call;
    QString dialledNumber;
    // The Type as mapped from the map, before the "1 Msg" override (the
    // direction lookup decides by this one).
    std::optional<int> mappedType;
    // After forgetState(): the call line read a slot that no line since has
    // filled, so its fields depend on lines before; it must be read again
    // from the true state.
    bool readsForgottenSlot = false;
    // After forgetState(): no subscriber-number line came since, so
    // call.abonNumber is empty here and is the subscriber of the lines before.
    bool inheritsSubscriber = false;
};

// Reads log lines under one profile and call-type map. Keeps the field slots
// and the current subscriber number from line to line for a whole import
// run, across files.
//
// Positions are 1-based characters of the decoded line. The slots are 1 to
// 255: a position outside them fills nothing and reads as the empty text, so
// a date or time position outside them makes no line a call line. An empty
// delimiter cuts nothing (the whole line is slot 1); a delimited line with
// more than 255 fields keeps its first 255. A slot the current line does not
// fill keeps the text an earlier line put there (zData and zTime excepted,
// which are emptied before every line).
class LogParser
{
public:
    static constexpr int kSlotCount = 255;

    // today gives the year of dates written without one and places the
    // years written with two digits.
    LogParser(const LogFormatProfile &profile, const CallTypeMap &map, QDate today = QDate::currentDate());

    ParsedLine parse(QStringView line);
    const QString &currentSubscriber() const { return m_subscriber; }

    // The text each of the eight fields was read from by the last parse():
    // the slot at its position, and for a date and time sharing a slot the
    // date text and the time text as parse() cuts them from it. A field the
    // last line did not fill shows what an earlier line left in its slot.
    PerLogField<QString> fieldTexts() const;

    // Reading a file in pieces on several threads: a piece is read from a
    // forgotten state (every slot and the subscriber unknown), the lines that
    // depend on what came before are flagged in their ParsedLine, and the
    // state at the end of the piece is completed from the true state at its
    // start with takeForgottenFrom().
    void forgetState();
    // Every slot and the subscriber that no line filled since forgetState()
    // take earlier's text; the state is then whole again.
    void takeForgottenFrom(const LogParser &earlier);
    // The text of a slot as the last lines left it; empty outside 1-255.
    QStringView slot(int position) const;

private:
    void setSlot(int position, QStringView text);
    void cutDelimited(QStringView line);
    bool cutFixedWidth(QStringView line); // false: the line is too short for the fields
    std::optional<int> mapType(QStringView typeField);
    std::optional<int> mapTypeOnce(QStringView typeField) const;
    std::pair<QStringView, QStringView> dateAndTimeTexts() const;

    LogFormatProfile m_profile;
    CallTypeMap m_map;
    QList<std::optional<int>> m_pairCodes; // the code of each map pair's type name
    DateOrder m_dateOrder;
    QDate m_today;
    // 1-based. Plain buffers: filled anew for every line, they keep their
    // room without the checks a QString's resize makes.
    std::array<std::u16string, kSlotCount + 1> m_slots;
    std::bitset<kSlotCount + 1> m_known; // slots filled since forgetState()
    // The type texts met so far, the first few, with what they map to: a
    // log has a handful of them, each on many lines.
    std::vector<std::pair<QString, std::optional<int>>> m_typesMet;
    // The direction and the number of the last call line, whose buffers the
    // next line's texts take when no ParsedLine holds them any more.
    QString m_direction, m_dialledNumber;
    QString m_subscriber;
    bool m_subscriberKnown = true;
    bool m_forgotten = false; // whether forgetState() was called and not made whole
};

// The characters of text from 1-based position start, at most length of them,
// cut short at both ends of the text; empty for a length below 1.
QStringView textPiece(QStringView text, qint64 start, qint64 length);

// A price field: with a ".", its first "." becomes "," and the result must
// read as a decimal number (none: the line is rejected); without one, a text
// that does not read gives 0.
std::optional<double> readPriceField(QStringView field);

// A duration field in seconds: a whole number as it stands, else a time of
// day as hours, minutes and seconds (milliseconds dropped), else 0.
qint64 readDurationField(QStringView field);

} // namespace telvoro::import
