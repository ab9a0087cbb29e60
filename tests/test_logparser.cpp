/*
 * Checks how the log parser turns one text line into a call record, a subscriber number or a named
 * fault. Table-driven tests pair a function that fills rows with one that reads each row, builds a
 * line, parses it and compares the result. Most go through a helper with a fresh parser, so
 * nothing carries over between lines. Tests about carried state (the field slots, the current
 * subscriber, the types already mapped) keep one parser and depend on the order of its parse
 * calls. Two free functions, for durations and prices, are also tested directly.
 */
#include "import/logparser.h"
#include "importsupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <climits>

using namespace telvoro;
using namespace telvoro::import;

// Needed so that a data column can hold an optional type number: mapsTypesInMapOrder fetches its
// expected type this way, with an empty optional standing for no type.
Q_DECLARE_METATYPE(std::optional<int>)

// One log line at a time under a profile and a call-type map.
class TestLogParser final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these private slots in the order declared. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name without the suffix, which then runs
    // once per row. Renaming one of a pair without the other breaks that link.
    void readsADelimitedCallLine();
    void passesOverLinesWithoutDateAndTime_data();
    void passesOverLinesWithoutDateAndTime();
    void dropsQuotesFromTheDirection_data();
    void dropsQuotesFromTheDirection();
    void readsDurations_data();
    void readsDurations();
    void messageDurationMakesAnSms();
    void readsPriceFields_data();
    void readsPriceFields();
    void rejectsUnreadablePricesAndMonths_data();
    void rejectsUnreadablePricesAndMonths();
    void namesWhyALineIsNotStored_data();
    void namesWhyALineIsNotStored();
    void namesTheFieldsThatDoNotRead_data();
    void namesTheFieldsThatDoNotRead();
    void showsTheTextEachFieldIsReadFrom();
    void replacesTheFirstFullStopOfTheNumber_data();
    void replacesTheFirstFullStopOfTheNumber();
    void mapsTypesInMapOrder_data();
    void mapsTypesInMapOrder();
    void linesReadInTurnReadAsAlone();
    void subscriberLinesSetTheSubscriber();
    void subscriberLineCanBeACallLine();
    void slotsKeepEarlierTextButDateAndTimeAreEmptied();
    void separateDateAndTimeFields();
    void fixedWidthNeedsTheSevenLengths();
    void fixedWidthLaterFieldWinsASharedColumn();
    void delimiterVariants();
    void keepsTheFirst255Fields();
    void positionsOutsideTheSlots_data();
    void positionsOutsideTheSlots();
    void oddFixedWidthLengths_data();
    void oddFixedWidthLengths();
    void oddSubscriberPositions_data();
    void oddSubscriberPositions();
    void megabyteLines();
};

namespace {

// The parser takes the current day as an argument. A constant keeps the results the same on
// whatever day the tests run.
const QDate kToday(2024, 6, 15);

// The layout of the Kyivstar logs, as the program has it built in: date and
// time share field 1.
LogFormatProfile kyivstarProfile()
{
    return test::kyivstarPreset();
}

// The parser takes the map apart from the profile, so a test can replace one and keep the other.
// Order matters here: the last pair is the one an unmatched type falls back to, and several tests
// rely on it being roaming.
CallTypeMap kyivstarMap()
{
    return test::kyivstarPreset().pairs;
}

// A Kyivstar call line with the given fields 2 to 7.
QString kyivstarLine(const QString &type, const QString &direction, const QString &number, const QString &duration,
                     const QString &balance, const QString &reference)
{
    // Field 1 is fixed, so lines built here have a readable date and time and count as call lines.
    // The arguments are joined as they are, so a semicolon inside one would shift the fields after
    // it.
    return u"05.03.2004 14:22:05;"_qs + type + u';' + direction + u';' + number + u';' + duration + u';' + balance +
           u';' + reference;
}

// A call line in which every field reads, for tests that need some valid call or vary only the
// duration. The two blanks in the type text are part of the text the map is matched against.
QString plainLine(const QString &duration = u"60"_qs)
{
    return kyivstarLine(u"Исходящий  GSM-GSM"_qs, u"Киев"_qs, u"0501234567"_qs, duration, u"0,50"_qs, u"0,60"_qs);
}

// Builds a parser for this one line, so no slot text or subscriber from an earlier line can show
// in the result. The result outlives that parser, so its texts must not refer to the parser's
// buffers. Tests about carried state must not use this helper.
ParsedLine parseOne(const QString &line, const LogFormatProfile &profile = kyivstarProfile(),
                    const CallTypeMap &map = kyivstarMap())
{
    LogParser parser(profile, map, kToday);
    return parser.parse(line);
}

// A fixed-width layout: date 1-10, time 12-19, type 21-25, direction 27-38,
// number 40-49, duration 51-55, prices 57-66 and 67-76; 60 characters needed.
LogFormatProfile fixedWidthProfile()
{
    // Field type 1 selects cutting by columns; positions count from 1. The balance price is left
    // out of the needed length: 10 + 8 + 5 + 12 + 10 + 5 + 10 = 60.
    LogFormatProfile p;
    p.fieldType = 1;
    p.fields[FieldData].position = 1, p.fields[FieldData].length = 10;
    p.fields[FieldTime].position = 12, p.fields[FieldTime].length = 8;
    p.fields[FieldType].position = 21, p.fields[FieldType].length = 5;
    p.fields[FieldDir].position = 27, p.fields[FieldDir].length = 12;
    p.fields[FieldNum].position = 40, p.fields[FieldNum].length = 10;
    p.fields[FieldLen].position = 51, p.fields[FieldLen].length = 5;
    p.fields[FieldPriceS].position = 57, p.fields[FieldPriceS].length = 10;
    p.fields[FieldPrice].position = 67, p.fields[FieldPrice].length = 10;
    p.fDate = u"dd.mm.yyyy"_qs;
    p.fTime = u"hh:mm:ss"_qs;
    return p;
}

} // namespace

void TestLogParser::readsADelimitedCallLine()
{
    // Each field here needs some conversion: the quotes go, the full stop in the number becomes 0,
    // and the two prices use different decimal signs. The comma inside the quoted direction does
    // not cut, because the delimiter is a semicolon.
    const ParsedLine r = parseOne(kyivstarLine(u"Исходящий  GSM-GSM"_qs, u"\"Киев, Украина\""_qs, u"044.123"_qs,
                                               u"83"_qs, u"1.20"_qs, u"1,50"_qs));
    QVERIFY(r.isCallLine);
    QVERIFY(!r.rejected);
    QVERIFY(!r.subscriberNumber);
    QCOMPARE(r.call.callData, QDate(2004, 3, 5));
    QCOMPARE(r.call.callTime, QTime(14, 22, 5));
    // Both types agree here because the duration is plain seconds. They part only when the
    // duration marks a message, as messageDurationMakesAnSms shows.
    QCOMPARE(r.call.type, std::optional<int>(CallType::MobileOut));
    QCOMPARE(r.mappedType, std::optional<int>(CallType::MobileOut));
    QCOMPARE(r.call.direction, u"Киев, Украина"_qs);
    QCOMPARE(r.dialledNumber, u"0440123"_qs);
    QCOMPARE(r.call.numberTel, std::optional<QString>(u"0440123"_qs));
    QCOMPARE(r.call.abonNumber, QString());
    QCOMPARE(r.call.timeCall, 83);
    QCOMPARE(r.call.price, 1.5);      // reference price, field 7
    QCOMPARE(r.call.priceTarif, 1.2); // balance price, field 6
    QCOMPARE(r.call.month, 3);
}

void TestLogParser::passesOverLinesWithoutDateAndTime_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("heading") << u"Дата и время;Тип;Направление;Номер;Длит.;Стоим.;Справ."_qs;
    QTest::newRow("total") << u"Итого;;;;;12,50;12,50"_qs;
    QTest::newRow("empty") << QString();
    // Date and time share field 1 in this profile, so a field holding only the date leaves the
    // time empty, and both are needed for a call line.
    QTest::newRow("date without time") << u"05.03.2004;x;y;z;1;1;1"_qs;
    QTest::newRow("bad time") << u"05.03.2004 25:22:05;x;y;z;1;1;1"_qs;
    QTest::newRow("bad date") << u"32.03.2004 14:22:05;x;y;z;1;1;1"_qs;
}

void TestLogParser::passesOverLinesWithoutDateAndTime()
{
    QFETCH(QString, line);
    const ParsedLine r = parseOne(line);
    QVERIFY(!r.isCallLine);
    // Rejected is kept for call lines that cannot be stored. A line that is no call at all is not
    // rejected, even when it carries a fault such as an hour of 25.
    QVERIFY(!r.rejected);
    QVERIFY(!r.subscriberNumber);
}

void TestLogParser::dropsQuotesFromTheDirection_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("direction");
    QTest::newRow("surrounding quotes") << u"\"Киев\""_qs << u"Киев"_qs;
    // A quote anywhere makes the parser drop the first and the last character, whatever they are.
    // Here that removes the two outer letters and leaves the quote itself in place.
    QTest::newRow("quote in the middle") << u"Ки\"ев"_qs << u"и\"е"_qs;
    // The single character is both first and last, so cutting both ends must cope with a text of
    // length 1 and give an empty one.
    QTest::newRow("quote alone") << u"\""_qs << QString();
    // Without a quote the field is taken as it stands; the trailing blank shows that nothing is
    // trimmed.
    QTest::newRow("no quote") << u"Киев "_qs << u"Киев "_qs;
    QTest::newRow("empty") << QString() << QString();
}

void TestLogParser::dropsQuotesFromTheDirection()
{
    QFETCH(QString, field);
    QFETCH(QString, direction);
    const ParsedLine r = parseOne(kyivstarLine(u"x"_qs, field, u"1"_qs, u"1"_qs, u"0"_qs, u"0"_qs));
    QVERIFY(r.isCallLine);
    QCOMPARE(r.call.direction, direction);
}

void TestLogParser::readsDurations_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("seconds") << u"83"_qs << qint64(83);
    QTest::newRow("leading blanks") << u"  83"_qs << qint64(83);
    QTest::newRow("h:mm:ss") << u"0:01:23"_qs << qint64(83);
    // With one colon the parts are hours and minutes, not minutes and seconds: 1 × 3600 + 23 × 60
    // = 4980.
    QTest::newRow("two parts are hours and minutes") << u"1:23"_qs << qint64(4980);
    QTest::newRow("milliseconds dropped") << u"0:01:23,900"_qs << qint64(83);
    // A minus sign passes through, so code using a duration cannot count on it being zero or more.
    QTest::newRow("negative seconds") << u"-5"_qs << qint64(-5);
    QTest::newRow("message") << u"1 Msg"_qs << qint64(0);
    QTest::newRow("letters") << u"abc"_qs << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    // Text with colons is read as a time of day, so an hour of 25 does not read and the result is
    // 0 rather than 90000.
    QTest::newRow("beyond a day") << u"25:00:00"_qs << qint64(0);
    // This is 2 to the power 32, one more than 32 unsigned bits can hold. It gives 0 because it is
    // out of range, the same result as for text that is no number.
    QTest::newRow("beyond 32 bits") << u"4294967296"_qs << qint64(0);
}

void TestLogParser::readsDurations()
{
    QFETCH(QString, field);
    QFETCH(qint64, seconds);
    QCOMPARE(readDurationField(field), seconds);
}

void TestLogParser::messageDurationMakesAnSms()
{
    // The message mark changes only the stored type. The type from the map is kept beside it, so
    // both have to be checked.
    const ParsedLine r = parseOne(plainLine(u"1 Msg"_qs));
    QVERIFY(r.isCallLine);
    QCOMPARE(r.call.timeCall, 0);
    QCOMPARE(r.call.type, std::optional<int>(CallType::Sms));
    // The lookup still sees the type the map gave.
    QCOMPARE(r.mappedType, std::optional<int>(CallType::MobileOut));

    // Anywhere in the field, even where the map gives no type.
    const ParsedLine r2 = parseOne(plainLine(u"x1 Msgs"_qs), kyivstarProfile(), {});
    QCOMPARE(r2.call.type, std::optional<int>(CallType::Sms));
    QCOMPARE(r2.mappedType, std::optional<int>());
}

void TestLogParser::readsPriceFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("price");
    QTest::newRow("full stop") << u"1.50"_qs << true << 1.5;
    QTest::newRow("comma") << u"1,50"_qs << true << 1.5;
    QTest::newRow("blanks") << u" 3.25 "_qs << true << 3.25;
    QTest::newRow("whole") << u"12"_qs << true << 12.0;
    // What happens to unreadable text depends on the full stop. Without one it reads as 0, so the
    // line can still be stored; with one there is no value, and the line is rejected.
    QTest::newRow("letters give 0") << u"abc"_qs << true << 0.0;
    QTest::newRow("empty gives 0") << QString() << true << 0.0;
    // A single comma serves as the decimal sign, but 1,5,0 is no number with either sign. As it
    // holds no full stop, it gives 0 and not a missing value.
    QTest::newRow("two commas give 0") << u"1,5,0"_qs << true << 0.0;
    QTest::newRow("two full stops reject") << u"1.5.0"_qs << false << 0.0;
    // Both signs together do not read, so a price with a thousands separator, such as 1,234.50,
    // must not be expected to work. The full stop makes it a missing value instead of 0.
    QTest::newRow("comma and full stop reject") << u"1,5.0"_qs << false << 0.0;
    QTest::newRow("full stop alone rejects") << u"."_qs << false << 0.0;
    QTest::newRow("letters with full stop reject") << u"грн."_qs << false << 0.0;
}

void TestLogParser::readsPriceFields()
{
    QFETCH(QString, field);
    QFETCH(bool, reads);
    QFETCH(double, price);
    const std::optional<double> value = readPriceField(field);
    // The optional separates a price that reads as 0 from one that does not read, so its presence
    // is compared before its value.
    QCOMPARE(value.has_value(), reads);
    if (value)
        QCOMPARE(*value, price);
}

void TestLogParser::rejectsUnreadablePricesAndMonths_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("rejected");
    QTest::newRow("readable") << kyivstarLine(u"x"_qs, u"y"_qs, u"1"_qs, u"1"_qs, u"1.0"_qs, u"2.0"_qs) << false;
    // Either price is enough to reject the line. This row spoils the reference price and the next
    // one the balance price, each with the other left readable.
    QTest::newRow("reference price 1.5.0")
        << kyivstarLine(u"x"_qs, u"y"_qs, u"1"_qs, u"1"_qs, u"1.0"_qs, u"1.5.0"_qs) << true;
    QTest::newRow("balance price 1.5.0") << kyivstarLine(u"x"_qs, u"y"_qs, u"1"_qs, u"1"_qs, u"1.5.0"_qs, u"1.0"_qs)
                                         << true;
    // Characters 4 and 5 of the field are "3.": no month.
    QTest::newRow("one-digit day") << u"5.03.2004 14:22:05;x;y;1;1;1;1"_qs << true;
}

void TestLogParser::rejectsUnreadablePricesAndMonths()
{
    QFETCH(QString, line);
    QFETCH(bool, rejected);
    const ParsedLine r = parseOne(line);
    // Still a call line: the import makes its duplicate test on it.
    QVERIFY(r.isCallLine);
    QCOMPARE(r.rejected, rejected);
}

void TestLogParser::namesWhyALineIsNotStored_data()
{
    QTest::addColumn<bool>("fixedWidth");
    QTest::addColumn<QString>("line");
    // The column is a plain int because -1 has to stand for no fault; the small function below
    // turns a fault into its number for the rows that expect one.
    QTest::addColumn<int>("fault"); // -1: none
    const auto none = -1;
    const auto is = [](LineFault f) { return int(f); };
    QTest::newRow("a call") << false << plainLine() << none;
    QTest::newRow("heading") << false << u"Дата и время;Тип;Направление;Номер;Длит.;Стоим.;Справ."_qs << none;
    QTest::newRow("total") << false << u"Итого;;;;;12,50;12,50"_qs << none;
    // A date further along in the text does not make a fault. The rows that get a date fault have
    // a digit at the start of the field, after blanks at most, while headings and totals begin
    // with letters.
    QTest::newRow("period heading") << false << u"Период: 01.03.2004 - 31.03.2004"_qs << none;
    QTest::newRow("empty") << false << QString() << none;
    QTest::newRow("blanks") << false << u"    "_qs << none;
    QTest::newRow("subscriber line") << false << u"Тел./  1234567 (абонент)"_qs << none;
    QTest::newRow("date in another format")
        << false << u"2004-03-05 14:22:05;x;y;z;1;1;1"_qs << is(LineFault::DateUnreadable);
    QTest::newRow("no such day") << false << u"32.03.2004 14:22:05;x;y;z;1;1;1"_qs << is(LineFault::DateUnreadable);
    QTest::newRow("date after blanks") << false << u"  2004/03/05;x"_qs << is(LineFault::DateUnreadable);
    // The date reads and the time does not, so the time is named. When the date does not read
    // either, the line's own fault is the date.
    QTest::newRow("no such hour") << false << u"05.03.2004 25:22:05;x;y;z;1;1;1"_qs << is(LineFault::TimeUnreadable);
    QTest::newRow("date without time") << false << u"05.03.2004;x;y;z;1;1;1"_qs << is(LineFault::TimeUnreadable);
    QTest::newRow("price 1.5.0") << false << kyivstarLine(u"x"_qs, u"y"_qs, u"1"_qs, u"1"_qs, u"1.5.0"_qs, u"1.0"_qs)
                                 << is(LineFault::PriceUnreadable);
    // The date itself reads here, with a day of one digit. The month is taken from fixed places in
    // the field, which hold other characters, so the fault is the month and the line remains a
    // call line.
    QTest::newRow("one-digit day") << false << u"5.03.2004 14:22:05;x;y;1;1;1;1"_qs << is(LineFault::MonthUnreadable);
    QTest::newRow("fixed: a call") << true << u"05.03.2004 14:22:05 GOUMC Kiev         0501234567 00083 1,50"_qs
                                   << none;
    // The text ends after 30 characters where the layout needs 60. It begins with a date, so it is
    // reported as too short, while the short heading in the next row begins with a letter and gets
    // no fault.
    QTest::newRow("fixed: cut call") << true << u"05.03.2004 14:22:05 GOUMC Kiev"_qs << is(LineFault::TooShort);
    QTest::newRow("fixed: short heading") << true << u"Дата       Время"_qs << none;
    QTest::newRow("fixed: wrong date") << true << u"2004/03/05 14:22:05 GOUMC Kiev         0501234567 00083 1,50"_qs
                                       << is(LineFault::DateUnreadable);
}

void TestLogParser::namesWhyALineIsNotStored()
{
    QFETCH(bool, fixedWidth);
    QFETCH(QString, line);
    QFETCH(int, fault);
    // The fixed-width rows need a map of their own, since their type text is not one of the
    // Kyivstar texts. Both layouts then go through the same checks.
    const ParsedLine r =
        fixedWidth ? parseOne(line, fixedWidthProfile(), {{u"Мобильный исход."_qs, u"GOUMC"_qs}}) : parseOne(line);
    QCOMPARE(r.fault ? int(*r.fault) : -1, fault);
    // A fault on a call line is what keeps it from being stored.
    if (r.isCallLine)
        QCOMPARE(r.rejected, r.fault.has_value());
    // Rows without a fault ask for the text of Overlong instead, a fault that no row here
    // produces, so its text is checked too.
    QVERIFY(!lineFaultText(r.fault.value_or(LineFault::Overlong)).isEmpty());
}

void TestLogParser::namesTheFieldsThatDoNotRead_data()
{
    // Each failing field as "field:fault" (LogField and LineFault numbers), in field order.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("faults");
    const auto at = [](LogField field, LineFault fault) { return u"%1:%2"_qs.arg(int(field)).arg(int(fault)); };
    QTest::newRow("a call") << plainLine() << QStringList();
    QTest::newRow("heading") << u"Дата и время;Тип;Направление"_qs << QStringList();
    // Date and time are judged each on its own although they share a field: a wrong date does not
    // hide a wrong time, and the next row shows that it does not spoil a good one.
    QTest::newRow("date and time both wrong")
        << u"2004-03-05 14-22-05;x;y;z;1;1;1"_qs
        << QStringList{at(FieldData, LineFault::DateUnreadable), at(FieldTime, LineFault::TimeUnreadable)};
    QTest::newRow("date wrong, time fine")
        << u"2004-03-05 14:22:05;x;y;z;1;1;1"_qs << QStringList{at(FieldData, LineFault::DateUnreadable)};
    QTest::newRow("time wrong") << u"05.03.2004 25:22:05;x;y;z;1;1;1"_qs
                                << QStringList{at(FieldTime, LineFault::TimeUnreadable)};
    // Three faults in one line: the day of one digit puts the month out of place, 1.5.0 has two
    // full stops, and 2.a has a full stop but is no number. The month fault is filed under the
    // date field.
    QTest::newRow("both prices and the month")
        << u"5.03.2004 14:22:05;x;y;1;1;1.5.0;2.a"_qs
        << QStringList{at(FieldData, LineFault::MonthUnreadable), at(FieldPrice, LineFault::PriceUnreadable),
                       at(FieldPriceS, LineFault::PriceUnreadable)};
    QTest::newRow("reference price only") << kyivstarLine(u"x"_qs, u"y"_qs, u"1"_qs, u"1"_qs, u"1,5"_qs, u"1.5.0"_qs)
                                          << QStringList{at(FieldPriceS, LineFault::PriceUnreadable)};
}

void TestLogParser::namesTheFieldsThatDoNotRead()
{
    QFETCH(QString, line);
    QFETCH(QStringList, faults);
    const ParsedLine r = parseOne(line);
    QStringList found;
    // Walking the fields by number gives the faults in the order in which the rows list them, so
    // the two lists can be compared whole.
    for (int f = 0; f < kLogFieldCount; ++f) {
        if (r.fieldFaults[f])
            found << u"%1:%2"_qs.arg(f).arg(int(*r.fieldFaults[f]));
    }
    // The line as a whole has a fault exactly when one of its fields has one, for every row of
    // this table.
    QCOMPARE(found, faults);
    // The line's own fault is one of its fields' faults.
    QCOMPARE(r.fault.has_value(), !faults.isEmpty());
    if (r.fault)
        QVERIFY(std::find(r.fieldFaults.begin(), r.fieldFaults.end(), r.fault) != r.fieldFaults.end());
}

void TestLogParser::showsTheTextEachFieldIsReadFrom()
{
    LogParser parser(kyivstarProfile(), kyivstarMap(), kToday);
    parser.parse(kyivstarLine(u"Входящий"_qs, u"\"Киев\""_qs, u"044.123"_qs, u"0:01:23"_qs, u"1.50"_qs, u"x"_qs));
    // The texts come from the slots left by the last parse call, so they must be fetched before
    // the next line is parsed.
    const PerLogField<QString> texts = parser.fieldTexts();
    // The shared first field is cut into the date and the time; the others
    // are the slots as cut, before any reading.
    const QStringList expected = {u"05.03.2004"_qs, u"14:22:05"_qs, u"Входящий"_qs, u"\"Киев\""_qs,
                                  u"044.123"_qs,    u"0:01:23"_qs,  u"1.50"_qs,     u"x"_qs};
    QCOMPARE(QStringList(texts.begin(), texts.end()), expected);

    // Separate date and time fields are their slots as they stand.
    LogFormatProfile p = kyivstarProfile();
    // Date and time are cut out of one field only when both have the same position. With the time
    // moved to field 2 the date keeps its whole slot, including the blank at the end, as the check
    // below expects.
    p.fields[FieldTime].position = 2;
    LogParser separate(p, kyivstarMap(), kToday);
    separate.parse(u"05.03.2004 ;10:00;t"_qs);
    QCOMPARE(separate.fieldTexts()[FieldData], u"05.03.2004 "_qs);
    QCOMPARE(separate.fieldTexts()[FieldTime], u"10:00"_qs);
}

void TestLogParser::replacesTheFirstFullStopOfTheNumber_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("hasNumberTel");
    QTest::newRow("one full stop") << u"044.123"_qs << u"0440123"_qs << true;
    // The full stop is replaced by the digit 0, not removed, so 8.044.12 becomes 80044.12. The
    // second full stop stays in the number.
    QTest::newRow("only the first") << u"8.044.12"_qs << u"80044.12"_qs << true;
    QTest::newRow("spaces stay") << u"8 044 212"_qs << u"8 044 212"_qs << true;
    // An empty number field leaves the dialled number as empty text but gives the call no number
    // at all, so the two members have to be told apart.
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestLogParser::replacesTheFirstFullStopOfTheNumber()
{
    QFETCH(QString, field);
    QFETCH(QString, number);
    QFETCH(bool, hasNumberTel);
    const ParsedLine r = parseOne(kyivstarLine(u"x"_qs, u"y"_qs, field, u"1"_qs, u"0"_qs, u"0"_qs));
    QCOMPARE(r.dialledNumber, number);
    QCOMPARE(r.call.numberTel.has_value(), hasNumberTel);
    if (hasNumberTel)
        QCOMPARE(*r.call.numberTel, number);
}

void TestLogParser::mapsTypesInMapOrder_data()
{
    QTest::addColumn<CallTypeMap>("map");
    QTest::addColumn<QString>("typeField");
    QTest::addColumn<std::optional<int>>("type");

    // The same two pairs in both orders. The parser takes the first pair whose log text matches,
    // so the order decides the type for a text that both match.
    const CallTypeMap specificFirst = {{u"Мобильн. вход."_qs, u"Входящий GSM-GSM"_qs},
                                       {u"Город вход."_qs, u"Входящий"_qs}};
    const CallTypeMap bareFirst = {{u"Город вход."_qs, u"Входящий"_qs}, {u"Мобильн. вход."_qs, u"Входящий GSM-GSM"_qs}};
    QTest::newRow("specific pair first") << specificFirst << u"Входящий GSM-GSM"_qs << std::optional<int>(3);
    QTest::newRow("bare text") << specificFirst << u"Входящий"_qs << std::optional<int>(4);
    // The field has only to begin with the pair's text. The longer text of the first pair does not
    // fit this field, so the second pair matches and gives 4.
    QTest::newRow("field longer than the text") << specificFirst << u"Входящий SM"_qs << std::optional<int>(4);
    QTest::newRow("bare pair first wins") << bareFirst << u"Входящий GSM-GSM"_qs << std::optional<int>(4);
    QTest::newRow("no match takes the last pair")
        << kyivstarMap() << u"Неизвестно"_qs << std::optional<int>(CallType::Roaming);
    // The lower-case field matches neither pair, so the last one applies. In this order that is
    // the mobile pair, hence 3 and not 4.
    QTest::newRow("case matters") << bareFirst << u"входящий"_qs << std::optional<int>(3);
    QTest::newRow("empty map") << CallTypeMap() << u"Входящий"_qs << std::optional<int>();
    // If an empty log text counted as a beginning of every field, the first pair would win here.
    // It is passed over, and the last pair gives roaming.
    QTest::newRow("empty log text matches nothing")
        << CallTypeMap{{u"SMS-ка"_qs, QString()}, {u"Роуминг"_qs, u"Вызов"_qs}} << u"x"_qs
        << std::optional<int>(CallType::Roaming);
    QTest::newRow("empty type name") << CallTypeMap{{QString(), u"Вход"_qs}} << u"Входящий"_qs << std::optional<int>();
    // The name in a pair may itself be shortened. This one also begins the name that gives 3 in
    // the rows above, yet 2 is expected, so the order in which type names are tried matters.
    QTest::newRow("type name is a beginning")
        << CallTypeMap{{u"Мобильн"_qs, u"Вход"_qs}} << u"Входящий"_qs << std::optional<int>(2);
    // The pair matches the field, but its name belongs to no call type, so the result is no type
    // and not a fallback to some other one.
    QTest::newRow("unknown type name") << CallTypeMap{{u"?"_qs, u"Вход"_qs}} << u"Входящий"_qs << std::optional<int>();
}

void TestLogParser::mapsTypesInMapOrder()
{
    QFETCH(CallTypeMap, map);
    QFETCH(QString, typeField);
    QFETCH(std::optional<int>, type);
    const ParsedLine r =
        parseOne(kyivstarLine(typeField, u"y"_qs, u"1"_qs, u"1"_qs, u"0"_qs, u"0"_qs), kyivstarProfile(), map);
    QVERIFY(r.isCallLine);
    QCOMPARE(r.call.type, type);
    QCOMPARE(r.mappedType, type);
}

void TestLogParser::linesReadInTurnReadAsAlone()
{
    // One parser reads line after line, keeping what it met before (the
    // types it mapped, its buffers); each line's own fields must come out as
    // a parser of its own reads them, and a result kept must keep its texts
    // while the next lines are read.
    const QStringList types{u"Входящий GSM-GSM"_qs,         u"Входящий"_qs,  u"Входящий SM"_qs, u"Исходящий SM"_qs,
                            u"SPG - Исходящий  GSM-GSM"_qs, u"Телефония"_qs, u"Вход"_qs,        QString()};
    const QStringList directions{u"\"Киев\""_qs, u"Львов"_qs, u"\""_qs, QString()};
    const QStringList numbers{u"044.123"_qs, u"0501234567"_qs, QString(), u"8 044 123 45 67"_qs};
    QStringList lines;
    // Stepping by 5 through 8 types gives the order 0, 5, 2, 7, 4, 1, 6, 3, so each type comes
    // back five times in 40 lines and a remembered type is used again. Every line has all seven
    // fields; a shorter one would take over earlier slots and rightly differ from a line read
    // alone.
    for (int i = 0; i < 40; ++i)
        lines << kyivstarLine(types.at((i * 5) % types.size()), directions.at(i % directions.size()),
                              numbers.at((i / 3) % numbers.size()), u"60"_qs, u"0,50"_qs, u"0,60"_qs);
    LogParser inTurn(kyivstarProfile(), kyivstarMap(), kToday);
    std::vector<ParsedLine> kept;
    for (const QString &line : lines)
        kept.push_back(inTurn.parse(line));
    // The comparison starts only after the last line has been parsed, when the parser's buffers
    // have been used again many times.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine alone = parseOne(lines.at(i));
        const ParsedLine &r = kept[size_t(i)];
        QVERIFY(r.isCallLine);
        QCOMPARE(r.mappedType, alone.mappedType);
        QCOMPARE(r.call.type, alone.call.type);
        QCOMPARE(r.call.direction, alone.call.direction);
        QCOMPARE(r.dialledNumber, alone.dialledNumber);
        QCOMPARE(r.call.numberTel, alone.call.numberTel);
    }
}

void TestLogParser::subscriberLinesSetTheSubscriber()
{
    LogParser parser(kyivstarProfile(), kyivstarMap(), kToday);
    // Before any subscriber line the calls have no subscriber.
    QCOMPARE(parser.parse(plainLine()).call.abonNumber, QString());

    // The number is cut by column, not searched for: seven characters from column 8 of the whole
    // line. The marker takes columns 1 to 5, the colon and a blank take 6 and 7.
    const ParsedLine head = parser.parse(u"Тел./: 5012345 Иванов"_qs);
    QVERIFY(!head.isCallLine);
    QCOMPARE(head.subscriberNumber, std::optional<QString>(u"5012345"_qs));
    QCOMPARE(parser.currentSubscriber(), u"5012345"_qs);
    QCOMPARE(parser.parse(plainLine()).call.abonNumber, u"5012345"_qs);
    // Other lines do not change it.
    QVERIFY(!parser.parse(u"Итого;;;;;1;1"_qs).subscriberNumber);
    QCOMPARE(parser.parse(plainLine()).call.abonNumber, u"5012345"_qs);

    // TelStr anywhere in the line; a short line gives a short number.
    QCOMPARE(parser.parse(u"Абонент Тел./"_qs).subscriberNumber, std::optional<QString>(u" Тел./"_qs));
    QCOMPARE(parser.parse(u"xxТел./5"_qs).subscriberNumber, std::optional<QString>(u"5"_qs));
    // The marker is found, but the line ends before column 8. The result is an empty number, not a
    // missing one, and it replaces the subscriber, as the next check shows.
    QCOMPARE(parser.parse(u"Тел./"_qs).subscriberNumber, std::optional<QString>(QString()));
    QCOMPARE(parser.parse(plainLine()).call.abonNumber, QString());

    // An empty TelStr never matches.
    LogFormatProfile noMarker = kyivstarProfile();
    // Empty text is contained in every line, so without a rule of its own an empty marker would
    // turn each line into a subscriber line and overwrite the number.
    noMarker.telStr.clear();
    LogParser other(noMarker, kyivstarMap(), kToday);
    QVERIFY(!other.parse(u"Тел./: 5012345"_qs).subscriberNumber);
    QVERIFY(!other.parse(QString()).subscriberNumber);
}

void TestLogParser::subscriberLineCanBeACallLine()
{
    LogFormatProfile p = kyivstarProfile();
    // The first field and its delimiter take columns 1 to 20 and the marker 21 to 25, so the
    // number starts in column 26.
    p.phonePosition = 26; // just after "05.03.2004 14:22:05;Тел./"
    LogParser parser(p, kyivstarMap(), kToday);
    const ParsedLine r = parser.parse(u"05.03.2004 14:22:05;Тел./5012345;Киев;0441234567;60;1;1"_qs);
    QCOMPARE(r.subscriberNumber, std::optional<QString>(u"5012345"_qs));
    QVERIFY(r.isCallLine);
    QVERIFY(!r.rejected);
    // The number is set first, so the line's own call carries it.
    QCOMPARE(r.call.abonNumber, u"5012345"_qs);
    QCOMPARE(r.call.direction, u"Киев"_qs);
}

void TestLogParser::slotsKeepEarlierTextButDateAndTimeAreEmptied()
{
    LogFormatProfile p = kyivstarProfile();
    p.fields[FieldTime].position = 8; // the time in a field of its own, after the prices
    LogParser parser(p, kyivstarMap(), kToday);

    // The line fills all eight slots, so each one holds a text that the shorter line below can
    // either replace or leave.
    const ParsedLine full = parser.parse(u"05.03.2004;Входящий;Киев;0441234567;60;1,00;2,00;14:22:05"_qs);
    QVERIFY(full.isCallLine);
    QCOMPARE(full.call.price, 2.0);

    // A line of five fields: the fields it has replace the earlier ones, the
    // prices stay from the line before, and the time slot was emptied, so it
    // is no call line although the last line had a time there.
    const ParsedLine shortLine = parser.parse(u"06.03.2004;Входящий;Львов;0321234567;61"_qs);
    QVERIFY(!shortLine.isCallLine);
    // The slots show both rules at once: 1 and 3 hold the new line's text, 7 still holds the old
    // price, and 8 is empty because the time is read from it.
    QCOMPARE(parser.slot(1), u"06.03.2004");
    QCOMPARE(parser.slot(3), u"Львов");
    QCOMPARE(parser.slot(7), u"2,00");
    QCOMPARE(parser.slot(8), u"");

    // A short line with its date and time reads its other fields from the
    // earlier line.
    p.fields[FieldTime].position = 2, p.fields[FieldType].position = 3, p.fields[FieldDir].position = 4,
    p.fields[FieldNum].position = 5, p.fields[FieldLen].position = 6, p.fields[FieldPrice].position = 7,
    p.fields[FieldPriceS].position = 8;
    LogParser two(p, kyivstarMap(), kToday);
    QVERIFY(two.parse(u"05.03.2004;14:22:05;Входящий;Киев;044;60;1,00;2,50"_qs).isCallLine);
    // Only three fields are given, so slots 4 to 8 keep the texts of the line before. Direction
    // and reference price therefore come from the earlier call, while date and time are this
    // line's own.
    const ParsedLine carried = two.parse(u"06.03.2004;10:00:00;Входящий"_qs);
    QVERIFY(carried.isCallLine);
    QCOMPARE(carried.call.callData, QDate(2004, 3, 6));
    QCOMPARE(carried.call.direction, u"Киев"_qs);
    QCOMPARE(carried.call.price, 2.5);
}

void TestLogParser::separateDateAndTimeFields()
{
    // The delimited UMC layout: both prices in field 10.
    LogFormatProfile p;
    // With a comma as the delimiter a price can have only a full stop as its decimal sign; 1,25
    // would be cut into two fields.
    p.fieldDelimiter = u","_qs;
    p.fields[FieldData].position = 7;
    p.fields[FieldTime].position = 8;
    p.fields[FieldType].position = 6;
    p.fields[FieldDir].position = 4;
    p.fields[FieldNum].position = 5;
    p.fields[FieldLen].position = 9;
    p.fields[FieldPrice].position = 10;
    p.fields[FieldPriceS].position = 10;
    p.fDate = u"dd.mm.yyyy"_qs;
    p.fTime = u"hh:mm:ss"_qs;
    const ParsedLine r = parseOne(u"1,2,3,Kiev,0501234567,GOUMC,07.11.2003,09:15:00,00:02:10,1.25"_qs, p,
                                  {{u"Мобильный исход."_qs, u"GOUMC"_qs}});
    QVERIFY(r.isCallLine);
    QVERIFY(!r.rejected);
    QCOMPARE(r.call.callData, QDate(2003, 11, 7));
    QCOMPARE(r.call.callTime, QTime(9, 15));
    QCOMPARE(r.call.type, std::optional<int>(CallType::MobileOut));
    // The duration 00:02:10 is 2 × 60 + 10 = 130 seconds.
    QCOMPARE(r.call.timeCall, 130);
    QCOMPARE(r.call.price, 1.25);
    QCOMPARE(r.call.priceTarif, 1.25);
    QCOMPARE(r.call.month, 11);
}

void TestLogParser::fixedWidthNeedsTheSevenLengths()
{
    // Columns: date 1-10, time 12-19, type 21-25, direction 27-38, number
    // 40-49, duration 51-55, reference price 57-66, balance price 67-76.
    // The seven lengths without the balance price add up to 60.
    LogFormatProfile p;
    p.fieldType = 1;
    p.fields[FieldData].position = 1, p.fields[FieldData].length = 10;
    p.fields[FieldTime].position = 12, p.fields[FieldTime].length = 8;
    p.fields[FieldType].position = 21, p.fields[FieldType].length = 5;
    p.fields[FieldDir].position = 27, p.fields[FieldDir].length = 12;
    p.fields[FieldNum].position = 40, p.fields[FieldNum].length = 10;
    p.fields[FieldLen].position = 51, p.fields[FieldLen].length = 5;
    p.fields[FieldPriceS].position = 57, p.fields[FieldPriceS].length = 10;
    p.fields[FieldPrice].position = 67, p.fields[FieldPrice].length = 10;
    p.fDate = u"dd.mm.yyyy"_qs;
    p.fTime = u"hh:mm:ss"_qs;
    const CallTypeMap map = {{u"Мобильный исход."_qs, u"GOUMC"_qs}};

    const QString line60 = u"05.03.2004 14:22:05 GOUMC Kiev         0501234567 00083 1,50"_qs;
    QCOMPARE(line60.size(), 60);
    LogParser parser(p, map, kToday);
    const ParsedLine r = parser.parse(line60);
    QVERIFY(r.isCallLine);
    QVERIFY(!r.rejected);
    QCOMPARE(r.call.callData, QDate(2004, 3, 5));
    QCOMPARE(r.call.callTime, QTime(14, 22, 5));
    QCOMPARE(r.call.type, std::optional<int>(CallType::MobileOut));
    QCOMPARE(r.call.direction, u"Kiev        "_qs);
    QCOMPARE(r.call.numberTel, std::optional<QString>(u"0501234567"_qs));
    QCOMPARE(r.call.timeCall, 83);
    QCOMPARE(r.call.price, 1.5);      // cut short at the end of the line
    QCOMPARE(r.call.priceTarif, 0.0); // starts past the end: empty
    QCOMPARE(r.call.month, 3);

    // One character less fills no slot at all.
    const ParsedLine shorter = parser.parse(line60.chopped(1));
    QVERIFY(!shorter.isCallLine);
    QCOMPARE(parser.slot(1), u"");
    QCOMPARE(parser.slot(27), u"Kiev        ");
}

void TestLogParser::fixedWidthLaterFieldWinsASharedColumn()
{
    LogFormatProfile p;
    p.fieldType = 1;
    // Date and time share column 1: the time's piece, cut later, fills it.
    p.fields[FieldData].position = 1, p.fields[FieldData].length = 5;
    // The fields are cut in the order date, time, type, direction, number, duration, balance
    // price, reference price. The date's five characters are overwritten by the time's 19, which
    // hold both date and time.
    p.fields[FieldTime].position = 1, p.fields[FieldTime].length = 19;
    p.fields[FieldPrice].position = 21, p.fields[FieldPrice].length = 4;
    // The balance price puts 1234 into slot 21, then the reference price puts 12 there. Both
    // prices are read from the slot afterwards, so both are 12.
    p.fields[FieldPriceS].position = 21, p.fields[FieldPriceS].length = 2;
    p.fDate = u"dd.mm.yyyy"_qs;
    p.fTime = u"hh:mm:ss"_qs;
    // The two blanks at the end are needed: the lengths 5, 19 and 2 add up to 26, and the line has
    // exactly 26 characters with them.
    const ParsedLine r = parseOne(u"05.03.2004 14:22:05 1234  "_qs, p, {});
    QVERIFY(r.isCallLine);
    QCOMPARE(r.call.price, 12.0);
    QCOMPARE(r.call.priceTarif, 12.0);
    QCOMPARE(r.call.callTime, QTime(14, 22, 5));
}

void TestLogParser::delimiterVariants()
{
    LogFormatProfile p = kyivstarProfile();

    // An empty delimiter cuts nothing: the whole line is slot 1.
    p.fieldDelimiter.clear();
    LogParser whole(p, kyivstarMap(), kToday);
    const ParsedLine r = whole.parse(u"05.03.2004 14:22:05;a;b"_qs);
    // The date and the time are still read from the start of the slot, although the rest of the
    // line now follows them there.
    QVERIFY(r.isCallLine);
    QCOMPARE(whole.slot(1), u"05.03.2004 14:22:05;a;b");
    QCOMPARE(whole.slot(2), u"");

    // A longer delimiter: only its first character goes with the field.
    p.fieldDelimiter = u";;"_qs;
    LogParser longer(p, kyivstarMap(), kToday);
    // The search goes on one character after the start of each match. After a, the rest is
    // ;b;;;c;d, which gives ;b; then ;;c;d gives an empty field; then ;c;d has no delimiter left
    // and is the last field.
    longer.parse(u"a;;b;;;c;d"_qs);
    QCOMPARE(longer.slot(1), u"a");
    QCOMPARE(longer.slot(2), u";b");
    QCOMPARE(longer.slot(3), u"");
    QCOMPARE(longer.slot(4), u";c;d");
    QCOMPARE(longer.slot(5), u"");

    // Empty fields and a delimiter at the end.
    p.fieldDelimiter = u";"_qs;
    LogParser plain(p, kyivstarMap(), kToday);
    // The delimiter at the end opens one more field, which is empty. Four slots are set from three
    // delimiters.
    plain.parse(u";x;;"_qs);
    QCOMPARE(plain.slot(1), u"");
    QCOMPARE(plain.slot(2), u"x");
    QCOMPARE(plain.slot(3), u"");
    QCOMPARE(plain.slot(4), u"");

    // A field type other than 0 and 1 fills no slot.
    p.fieldType = 2;
    LogParser none(p, kyivstarMap(), kToday);
    // The same line is a call under the unchanged profile, so only the field type can be what
    // stops it here.
    QVERIFY(!none.parse(plainLine()).isCallLine);
    QCOMPARE(none.slot(2), u"");
}

void TestLogParser::keepsTheFirst255Fields()
{
    QStringList fields;
    for (int i = 1; i <= 300; ++i)
        fields << QString::number(i);
    LogParser parser(kyivstarProfile(), kyivstarMap(), kToday);
    parser.parse(fields.join(u';'));
    QCOMPARE(parser.slot(1), u"1");
    // The slot holds just its own field, not the rest of the line with fields 256 to 300 joined to
    // it.
    QCOMPARE(parser.slot(255), u"255");
    QCOMPARE(parser.slot(256), u"");
}

void TestLogParser::positionsOutsideTheSlots_data()
{
    QTest::addColumn<int>("position");
    // Slots are numbered 1 to 255, so 0 and 256 are the nearest positions outside. The two extreme
    // values would expose arithmetic on a position before its range is checked.
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("256") << 256;
    QTest::newRow("INT_MAX") << INT_MAX;
    QTest::newRow("INT_MIN") << INT_MIN;
}

void TestLogParser::positionsOutsideTheSlots()
{
    QFETCH(int, position);
    const QString line = kyivstarLine(u"Входящий"_qs, u"Киев"_qs, u"0441234567"_qs, u"60"_qs, u"1,00"_qs, u"2,00"_qs);

    // Every field but the date outside the slots: a call line of empty fields.
    LogFormatProfile p = kyivstarProfile();
    // A position outside the slots reads as empty text and is no error. Empty text in turn gives
    // the last type of the map, no number, a duration of 0 and a price of 0, so the line is still
    // a call.
    p.fields[FieldType].position = p.fields[FieldDir].position = p.fields[FieldNum].position =
        p.fields[FieldLen].position = p.fields[FieldPrice].position = p.fields[FieldPriceS].position = position;
    const ParsedLine r = parseOne(line, p);
    QVERIFY(r.isCallLine);
    QVERIFY(!r.rejected);
    QCOMPARE(r.call.type, std::optional<int>(CallType::Roaming)); // last pair
    QCOMPARE(r.call.direction, QString());
    QVERIFY(!r.call.numberTel);
    QCOMPARE(r.call.timeCall, 0);
    QCOMPARE(r.call.price, 0.0);

    // The date outside them: no call line, in either layout.
    p.fields[FieldData].position = p.fields[FieldTime].position = position;
    QVERIFY(!parseOne(line, p).isCallLine);
    p.fieldType = 1;
    // The time gets a length so that the fixed-width layout has a real piece to cut, which then
    // has no slot to go into.
    p.fields[FieldTime].length = 19;
    QVERIFY(!parseOne(line, p).isCallLine);
}

void TestLogParser::oddFixedWidthLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("0") << 0;
    QTest::newRow("-5") << -5;
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void TestLogParser::oddFixedWidthLengths()
{
    QFETCH(int, length);
    LogFormatProfile p = kyivstarProfile();
    p.fieldType = 1;
    p.fields[FieldData].position = p.fields[FieldTime].position = 1;
    p.fields[FieldData].length = 0;
    p.fields[FieldTime].length = 19; // cut after the date: fills the shared slot
    p.fields[FieldType].position = 21;
    // Five of these six lengths count towards the needed length. For INT_MAX the sum is 19 + 5 ×
    // 2147483647 = 10737418254; wrapped to 32 bits it would be -2147483634, and any line would
    // seem long enough. The sum therefore has to be made in a wider type or be limited.
    p.fields[FieldType].length = p.fields[FieldDir].length = p.fields[FieldNum].length = p.fields[FieldLen].length =
        p.fields[FieldPrice].length = p.fields[FieldPriceS].length = length;
    const QString line = u"05.03.2004 14:22:05 Входящий"_qs;
    LogParser parser(p, kyivstarMap(), kToday);
    const ParsedLine r = parser.parse(line);
    if (length == INT_MAX) {
        // No line is long enough.
        QVERIFY(!r.isCallLine);
    } else {
        // The sum is at most 19: the line qualifies; empty pieces.
        QVERIFY(r.isCallLine);
        QCOMPARE(parser.slot(21), u"");
    }
}

void TestLogParser::oddSubscriberPositions_data()
{
    QTest::addColumn<int>("phonePosition");
    QTest::addColumn<int>("lTel");
    QTest::addColumn<QString>("number");
    // Characters before the first one count but hold nothing.
    QTest::newRow("position 0") << 0 << 3 << u"Те"_qs;
    QTest::newRow("position -2") << -2 << 5 << u"Те"_qs;
    QTest::newRow("position past the end") << 50 << 7 << QString();
    QTest::newRow("position INT_MAX") << INT_MAX << INT_MAX << QString();
    // The cut would end at INT_MIN + INT_MAX - 1 = -2, still before the first character. Position
    // and length must be added without overflow for this row and the one above.
    QTest::newRow("position INT_MIN") << INT_MIN << INT_MAX << QString();
    QTest::newRow("length 0") << 8 << 0 << QString();
    QTest::newRow("negative length") << 8 << -7 << QString();
    // The length is cut down to what the line has left, which from column 8 is the seven digits.
    QTest::newRow("length INT_MAX") << 8 << INT_MAX << u"5012345"_qs;
}

void TestLogParser::oddSubscriberPositions()
{
    QFETCH(int, phonePosition);
    QFETCH(int, lTel);
    QFETCH(QString, number);
    LogFormatProfile p = kyivstarProfile();
    p.phonePosition = phonePosition;
    p.lTel = lTel;
    const ParsedLine r = parseOne(u"Тел./: 5012345"_qs, p);
    // The marker is in the line in every row, so a subscriber number is always reported; an odd
    // position or length can only make it empty or shorter.
    QCOMPARE(r.subscriberNumber, std::optional<QString>(number));
}

void TestLogParser::megabyteLines()
{
    // Each of these takes a few milliseconds; a rule that rescans the line
    // per field or per character would take minutes.
    QElapsedTimer timer;
    timer.start();

    // A direction field of a million characters.
    const QString longDirection(1'000'000, u'x');
    const ParsedLine r =
        parseOne(kyivstarLine(u"Входящий"_qs, longDirection, u"1"_qs, u"1"_qs, u"1,00"_qs, u"2,00"_qs));
    QVERIFY(r.isCallLine);
    QCOMPARE(r.call.direction.size(), longDirection.size());
    QCOMPARE(r.call.price, 2.0);

    // A million delimiters, and a million characters without one.
    LogParser parser(kyivstarProfile(), kyivstarMap(), kToday);
    // Only the first 255 of these fields have a slot, so the cutting has no need to go through the
    // remaining delimiters.
    QVERIFY(!parser.parse(QString(1'000'000, u';')).isCallLine);
    QCOMPARE(parser.slot(255), u"");
    QVERIFY(!parser.parse(QString(1'000'000, u'7')).isCallLine);
    QCOMPARE(parser.slot(1).size(), 1'000'000);

    // A million-digit price with a full stop, and a long multi-character
    // delimiter that almost matches everywhere.
    QCOMPARE(readPriceField(QString(1'000'000, u'0') + u"1.5"_qs), std::optional<double>(1.5));
    LogFormatProfile p = kyivstarProfile();
    // The delimiter is 1000 letters a and a final b. In a line of only a it fits at nearly every
    // place up to its last character, the worst case for a plain search: about 1000 comparisons at
    // each of a million places.
    p.fieldDelimiter = QString(1000, u'a') + u'b';
    LogParser almost(p, kyivstarMap(), kToday);
    QVERIFY(!almost.parse(QString(1'000'000, u'a')).isCallLine);
    QVERIFY(!almost.parse(u"Тел./"_qs + QString(1'000'000, u'1')).isCallLine);
    // Seven characters from column 8 are taken from the million digits, so the length of the line
    // has no effect on the subscriber number.
    QCOMPARE(almost.currentSubscriber(), u"1111111"_qs);

    // The limit covers all the parses above together and lies far above their normal time, so a
    // slow machine passes while a cost that grows with the square of the length does not.
    QVERIFY2(timer.elapsed() < 20'000, qPrintable(QString::number(timer.elapsed())));
}

// Runs the tests with a core application only, so no display is needed. The include after it
// brings in the meta-object code, which has to be compiled here because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLogParser)
#include "test_logparser.moc"
