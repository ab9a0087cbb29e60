/*
 * Runs the readers for dates, times, whole numbers and decimals over tables of texts and compares
 * what they return with what is expected. A slot ending in _data fills the table, and Qt Test then
 * calls the slot of the same name without the ending once per row, which fetches the columns by
 * name, so names and types must agree in both. Texts that must be refused stand beside those that
 * must read, since a reader reports refusal by an empty optional. Two slots work without a table:
 * one compares random decimals with the standard library's conversion, the other changes the
 * default locale and puts it back.
 */
#include "base/textread.h"

#include <QRandomGenerator>
#include <QTest>

#include <charconv>
#include <cstring>

using namespace telvoro;

// The reading rules a log's dates, times and numbers go through.
class TestTextRead final : public QObject
{
    Q_OBJECT

private slots:
    void dateOrderFromFormat_data();
    void dateOrderFromFormat();
    void readsDates_data();
    void readsDates();
    void twoDigitYearsFollowToday_data();
    void twoDigitYearsFollowToday();
    void readsTimes_data();
    void readsTimes();
    void readsWholeNumbers_data();
    void readsWholeNumbers();
    void readsDecimals_data();
    void readsDecimals();
    void decimalsAreTheNearestDouble();
    void ignoresTheSystemLocale();
};

// A fixed "today" so that dates without a year and two-digit years do not
// depend on when the tests run.
static const QDate kToday(2024, 6, 15);

// The enum goes through the table as an int, a type Qt Test can store and print without being told
// about it.
void TestTextRead::dateOrderFromFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("order");
    QTest::newRow("dd.mm.yyyy") << u"dd.mm.yyyy"_qs << int(DateOrder::DayMonthYear);
    QTest::newRow("upper case") << u"DD.MM.YYYY"_qs << int(DateOrder::DayMonthYear);
    QTest::newRow("mm/dd/yy") << u"mm/dd/yy"_qs << int(DateOrder::MonthDayYear);
    QTest::newRow("yyyy.mm.dd") << u"yyyy.mm.dd"_qs << int(DateOrder::YearMonthDay);
    // An e counts as a year letter, so this format has the same order as one starting with y.
    QTest::newRow("era first") << u"ee.mm.dd"_qs << int(DateOrder::YearMonthDay);
    // The x and the hyphen are passed over. The m is the first letter that means anything, and it
    // settles the order although d and y follow.
    QTest::newRow("first letter decides") << u"x-m-d-y"_qs << int(DateOrder::MonthDayYear);
    // Without a letter to go by the order is month first, as it is for the empty format below.
    QTest::newRow("no letter") << u"##.##"_qs << int(DateOrder::MonthDayYear);
    QTest::newRow("empty") << QString() << int(DateOrder::MonthDayYear);
}

void TestTextRead::dateOrderFromFormat()
{
    QFETCH(QString, format);
    QFETCH(int, order);
    QCOMPARE(int(dateOrderOf(format)), order);
}

// An invalid QDate in the last column means the text must be refused. The format column matters
// for the order of the parts only, as the rows further down show.
void TestTextRead::readsDates_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: does not read

    const QString dmy = u"dd.mm.yyyy"_qs;
    QTest::newRow("day month year") << dmy << u"05.03.2004"_qs << QDate(2004, 3, 5);
    QTest::newRow("one-digit parts") << dmy << u"5.3.2004"_qs << QDate(2004, 3, 5);
    QTest::newRow("blanks around parts") << dmy << u"  5 . 3 .2004 "_qs << QDate(2004, 3, 5);
    // The missing year comes from kToday, hence 2024.
    QTest::newRow("two numbers take this year") << dmy << u"05.03"_qs << QDate(2024, 3, 5);
    // The number of digits counts, not the value: 004 is the year 4, while 04 would go through the
    // two-digit rule and give 2004.
    QTest::newRow("three-digit year as written") << dmy << u"05.03.004"_qs << QDate(4, 3, 5);
    QTest::newRow("leap day") << dmy << u"29.02.2024"_qs << QDate(2024, 2, 29);
    QTest::newRow("no leap day") << dmy << u"29.02.2023"_qs << QDate();
    QTest::newRow("31 April") << dmy << u"31.04.2004"_qs << QDate();
    QTest::newRow("day 0") << dmy << u"00.03.2004"_qs << QDate();
    QTest::newRow("month 13") << dmy << u"05.13.2004"_qs << QDate();
    // QDate has no year 0, so four zeros cannot make a date.
    QTest::newRow("year 0") << dmy << u"05.03.0000"_qs << QDate();
    QTest::newRow("five-digit year") << dmy << u"05.03.10000"_qs << QDate();
    // Twenty nines exceed even a 64-bit integer. The number must be refused, not wrapped round to
    // some year that happens to be valid.
    QTest::newRow("huge number") << dmy << u"05.03.99999999999999999999"_qs << QDate();
    QTest::newRow("single number") << dmy << u"05"_qs << QDate();
    QTest::newRow("four numbers") << dmy << u"05.03.2004.1"_qs << QDate();
    QTest::newRow("trailing separator") << dmy << u"05.03.2004."_qs << QDate();
    QTest::newRow("empty part") << dmy << u"05..2004"_qs << QDate();
    QTest::newRow("other separator") << dmy << u"05/03/2004"_qs << QDate();
    // The whole text has to be a date: a valid date with something after it is refused, not read
    // up to the blank.
    QTest::newRow("time follows") << dmy << u"05.03.2004 14:22"_qs << QDate();
    QTest::newRow("word") << dmy << u"Итого"_qs << QDate();
    QTest::newRow("empty") << dmy << QString() << QDate();
    QTest::newRow("blanks only") << dmy << u"   "_qs << QDate();
    QTest::newRow("sign") << dmy << u"+5.03.2004"_qs << QDate();

    // The format has slashes and the text full stops, yet it reads: the format gives the order,
    // not the separator.
    QTest::newRow("month day year") << u"mm/dd/yyyy"_qs << u"03.05.2004"_qs << QDate(2004, 3, 5);
    QTest::newRow("month day, this year") << u"mm/dd"_qs << u"03.05"_qs << QDate(2024, 3, 5);
    QTest::newRow("no letter is m-d-y") << QString() << u"03.05.2004"_qs << QDate(2004, 3, 5);
    QTest::newRow("year month day") << u"yyyy.mm.dd"_qs << u"2004.03.05"_qs << QDate(2004, 3, 5);
    // With the year left out, the two numbers keep the order the format gives the rest: 03.05 is
    // month 3, day 5.
    QTest::newRow("y-m-d, two numbers are month day") << u"yyyy.mm.dd"_qs << u"03.05"_qs << QDate(2024, 3, 5);
    // Three numbers put the year first, and its two digits go through the hundred-year rule: 04
    // becomes 2004.
    QTest::newRow("y-m-d, two-digit year first") << u"yy.mm.dd"_qs << u"04.03.05"_qs << QDate(2004, 3, 5);
}

void TestTextRead::readsDates()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const std::optional<QDate> date = readDate(text, format, kToday);
    QCOMPARE(date.value_or(QDate()), expected);
    // The comparison above turns an empty optional into an invalid date. This one tells the two
    // apart, so a reader that returned an optional holding an invalid date would fail here.
    QCOMPARE(date.has_value(), expected.isValid());
}

// Each pair of rows sits on an edge of the hundred years. For 2024 they run from 1974 to 2073, so
// 74 is the first year and 73 the last; for 2004 they run from 1954 to 2053.
void TestTextRead::twoDigitYearsFollowToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("year");
    // The hundred years start 50 years before today's year.
    QTest::newRow("2024: 74 is 1974") << kToday << u"1.1.74"_qs << 1974;
    QTest::newRow("2024: 73 is 2073") << kToday << u"1.1.73"_qs << 2073;
    QTest::newRow("2024: 4 is 2004") << kToday << u"1.1.4"_qs << 2004;
    QTest::newRow("2024: 00 is 2000") << kToday << u"1.1.00"_qs << 2000;
    QTest::newRow("2004: 54 is 1954") << QDate(2004, 1, 1) << u"1.1.54"_qs << 1954;
    QTest::newRow("2004: 53 is 2053") << QDate(2004, 1, 1) << u"1.1.53"_qs << 2053;
    // For 2050 the range is exactly 2000 to 2099, so 99 and 0 fall in the same century. Only the
    // year of today counts, not its day or month.
    QTest::newRow("2050: 99 is 2099") << QDate(2050, 12, 31) << u"1.1.99"_qs << 2099;
    QTest::newRow("2050: 0 is 2000") << QDate(2050, 12, 31) << u"1.1.0"_qs << 2000;
    QTest::newRow("three digits stay") << kToday << u"1.1.074"_qs << 74;
}

void TestTextRead::twoDigitYearsFollowToday()
{
    QFETCH(QDate, today);
    QFETCH(QString, text);
    QFETCH(int, year);
    const std::optional<QDate> date = readDate(text, u"dd.mm.yyyy", today);
    // Stops the row here when nothing was read, since the next line looks into the optional.
    QVERIFY(date);
    QCOMPARE(date->year(), year);
}

// QTime() is invalid and stands for refusal. Midnight is QTime(0, 0), a valid time, so the two
// cannot be confused.
void TestTextRead::readsTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected"); // invalid: does not read

    QTest::newRow("h:m:s") << u"14:22:05"_qs << QTime(14, 22, 5);
    QTest::newRow("one-digit hour") << u"0:01:23"_qs << QTime(0, 1, 23);
    QTest::newRow("hour and minutes") << u"1:23"_qs << QTime(1, 23);
    QTest::newRow("hour alone") << u"14"_qs << QTime(14, 0);
    QTest::newRow("blanks around parts") << u" 14 : 22 : 05 "_qs << QTime(14, 22, 5);
    // The digits after the comma are a count of milliseconds: 250 is 250 ms, 999 is the largest,
    // and 1000 is refused, not carried into the next second.
    QTest::newRow("milliseconds after comma") << u"14:22:05,250"_qs << QTime(14, 22, 5, 250);
    QTest::newRow("milliseconds 999") << u"14:22:05,999"_qs << QTime(14, 22, 5, 999);
    QTest::newRow("milliseconds 1000") << u"14:22:05,1000"_qs << QTime();
    QTest::newRow("full stop is no decimal separator") << u"14:22:05.250"_qs << QTime();
    QTest::newRow("milliseconds need seconds") << u"14:22,250"_qs << QTime();
    // PM adds 12 to the hours 1 to 11, so 2:30 becomes 14:30. The marker may stand before or after
    // the time, with or without a blank.
    QTest::newRow("PM after") << u"2:30 PM"_qs << QTime(14, 30);
    QTest::newRow("pm before") << u"pm 2:30"_qs << QTime(14, 30);
    QTest::newRow("marker next to hour") << u"2PM"_qs << QTime(14, 0);
    // Hour 12 is the exception on a twelve-hour clock: with AM it becomes 0, with PM it stays 12.
    QTest::newRow("12 AM is midnight") << u"12:00 AM"_qs << QTime(0, 0);
    QTest::newRow("12 PM is noon") << u"12:15 PM"_qs << QTime(12, 15);
    QTest::newRow("AM keeps the hour") << u"11:59:59 am"_qs << QTime(11, 59, 59);
    // With a marker the hour must lie between 1 and 12, so 0 and 13 are refused although both are
    // good hours without one.
    QTest::newRow("hour 0 with marker") << u"0:30 AM"_qs << QTime();
    QTest::newRow("hour 13 with marker") << u"13:00 PM"_qs << QTime();
    QTest::newRow("two markers") << u"AM 2:30 PM"_qs << QTime();
    QTest::newRow("hour 23") << u"23:59:59"_qs << QTime(23, 59, 59);
    QTest::newRow("hour 24") << u"24:00"_qs << QTime();
    QTest::newRow("minute 60") << u"23:60"_qs << QTime();
    QTest::newRow("second 60") << u"23:59:60"_qs << QTime();
    QTest::newRow("huge hour") << u"99999999999999999999"_qs << QTime();
    QTest::newRow("separator without minutes") << u"14:"_qs << QTime();
    QTest::newRow("separator without seconds") << u"14:22:"_qs << QTime();
    QTest::newRow("no hour") << u":30"_qs << QTime();
    QTest::newRow("four parts") << u"1:2:3:4"_qs << QTime();
    // A lone hour reads, so the 1 by itself would be one o'clock. The word after it must make the
    // whole text fail.
    QTest::newRow("message count") << u"1 Msg"_qs << QTime();
    QTest::newRow("empty") << QString() << QTime();
    QTest::newRow("sign") << u"-1:00"_qs << QTime();
}

void TestTextRead::readsTimes()
{
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    const std::optional<QTime> time = readTime(text);
    // Whether the text read at all is compared first; the value is looked at only when there is
    // one.
    QCOMPARE(time.has_value(), expected.isValid());
    if (time)
        QCOMPARE(*time, expected);
}

// Rows that must be refused carry a 0 as value, which is not compared.
void TestTextRead::readsWholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << u"83"_qs << true << 83;
    QTest::newRow("leading zeros") << u"03"_qs << true << 3;
    QTest::newRow("leading blanks") << u"   83"_qs << true << 83;
    // Blanks are skipped in front of the number but not after it, unlike in the decimals, where
    // both ends may have them.
    QTest::newRow("trailing blank") << u"83 "_qs << false << 0;
    QTest::newRow("plus") << u"+83"_qs << true << 83;
    QTest::newRow("minus") << u"-83"_qs << true << -83;
    QTest::newRow("blank after sign") << u"- 83"_qs << false << 0;
    // The result is a 32-bit signed number. The rows from here on take both ends of its range and
    // the first value beyond each, which must be refused instead of wrapping.
    QTest::newRow("largest") << u"2147483647"_qs << true << 2147483647;
    QTest::newRow("above largest") << u"2147483648"_qs << false << 0;
    // 2147483648 does not fit an int, so the literal is negated as a long long first and then
    // narrowed to a value that fits.
    QTest::newRow("smallest") << u"-2147483648"_qs << true << int(-2147483648LL);
    QTest::newRow("below smallest") << u"-2147483649"_qs << false << 0;
    QTest::newRow("very long") << u"123456789012345678901234567890"_qs << false << 0;
    QTest::newRow("sign alone") << u"-"_qs << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("hexadecimal") << u"0x10"_qs << false << 0;
    QTest::newRow("decimal") << u"1,5"_qs << false << 0;
    QTest::newRow("one and a full stop") << u"3."_qs << false << 0;
    // U+0663 is a decimal digit to Unicode, and QChar::isDigit() accepts it; here only 0 to 9
    // count.
    QTest::newRow("Arabic-Indic digit") << u"\u0663"_qs << false << 0;
}

void TestTextRead::readsWholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(int, value);
    const std::optional<qint32> number = readWholeNumber(text);
    QCOMPARE(number.has_value(), reads);
    if (number)
        QCOMPARE(*number, value);
}

// The comma is the only decimal separator. Digits may be missing on one side of it, but not on
// both.
void TestTextRead::readsDecimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");

    QTest::newRow("comma") << u"1,50"_qs << true << 1.5;
    QTest::newRow("whole") << u"12"_qs << true << 12.0;
    QTest::newRow("blanks around") << u"  1,50  "_qs << true << 1.5;
    QTest::newRow("minus") << u"-1,5"_qs << true << -1.5;
    QTest::newRow("plus") << u"+2"_qs << true << 2.0;
    // The exponent applies to the number with its decimals: 1.5 times 100 is 150.
    QTest::newRow("exponent") << u"1,5e2"_qs << true << 150.0;
    QTest::newRow("negative exponent") << u"1E-2"_qs << true << 0.01;
    QTest::newRow("no leading digit") << u",5"_qs << true << 0.5;
    QTest::newRow("no trailing digit") << u"5,"_qs << true << 5.0;
    QTest::newRow("full stop") << u"1.5"_qs << false << 0.0;
    QTest::newRow("two separators") << u"1,5,0"_qs << false << 0.0;
    QTest::newRow("thousands blank") << u"1 000"_qs << false << 0.0;
    QTest::newRow("separator alone") << u","_qs << false << 0.0;
    QTest::newRow("exponent alone") << u"e5"_qs << false << 0.0;
    QTest::newRow("exponent without digits") << u"1e"_qs << false << 0.0;
    QTest::newRow("exponent sign without digits") << u"1e+"_qs << false << 0.0;
    QTest::newRow("blank after sign") << u"- 1"_qs << false << 0.0;
    QTest::newRow("letters") << u"abc"_qs << false << 0.0;
    // C and C++ conversions take this word for infinity, so a reader handing the text straight to
    // one would accept it.
    QTest::newRow("infinity text") << u"inf"_qs << false << 0.0;
    // The largest double is about 1.8e308. A number beyond it is refused, not returned as
    // infinity.
    QTest::newRow("overflow") << u"1e400"_qs << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
}

void TestTextRead::readsDecimals()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(double, value);
    const std::optional<double> number = readDecimal(text);
    QCOMPARE(number.has_value(), reads);
    // QCOMPARE allows doubles a small relative difference, so this checks the rules of reading;
    // the exact bits are checked in decimalsAreTheNearestDouble().
    if (number)
        QCOMPARE(*number, value);
}

void TestTextRead::decimalsAreTheNearestDouble()
{
    // Prices are read by a short way where it gives the same double: for
    // texts of up to and past the digits that way takes, the value must be
    // the very double the C library's conversion makes of them, bit for bit.
    QRandomGenerator random(2004);
    // The fixed seed produces the same texts on every run, so a text that fails once fails again.
    for (int round = 0; round < 200000; ++round) {
        // The upper bound is left out: 0 to 11 digits before the separator and 0 to 7 after it, up
        // to 18 in all.
        const int whole = random.bounded(0, 12);
        const int fraction = random.bounded(0, 8);
        QByteArray c = random.bounded(4) == 0 ? "-" : "";
        for (int i = 0; i < whole; ++i)
            c += char('0' + random.bounded(10));
        // Without whole digits a separator and at least one decimal are forced, so the text is not
        // left empty or a bare minus sign: 0 and 0 give something like ".7".
        if (fraction > 0 || whole == 0) {
            c += '.';
            for (int i = 0; i < std::max(fraction, 1); ++i)
                c += char('0' + random.bounded(10));
        }
        double expected = 0;
        // std::from_chars expects a full stop whatever the locale, so the reference is computed
        // before the text gets its comma.
        const auto [end, error] = std::from_chars(c.constData(), c.constData() + c.size(), expected);
        QVERIFY(error == std::errc() && end == c.constData() + c.size());
        const QString text = QString::fromLatin1(c).replace(u'.', u',');
        const std::optional<double> read = readDecimal(text);
        QVERIFY2(read, qPrintable(text));
        // Comparing the bytes also tells -0.0 from 0.0, which == would call equal. Texts such as
        // "-0" do come up, and their sign must survive.
        QVERIFY2(std::memcmp(&*read, &expected, sizeof expected) == 0, qPrintable(text));
    }
}

void TestTextRead::ignoresTheSystemLocale()
{
    // A machine whose own separators differ reads logs all the same.
    const QLocale before;
    // In this locale the comma groups thousands and the full stop separates decimals, the reverse
    // of what the readers expect, so one that followed the default locale would fail the next
    // lines.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(readDecimal(u"1,25").value_or(-1), 1.25);
    QVERIFY(!readDecimal(u"1.25"));
    QCOMPARE(readDate(u"05.03.2004", u"dd.mm.yyyy", kToday).value_or(QDate()), QDate(2004, 3, 5));
    // The default locale belongs to the whole process, so the earlier one is put back for whatever
    // runs next.
    QLocale::setDefault(before);
}

// Makes a main() with a QCoreApplication, which needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTextRead)
#include "test_textread.moc"
