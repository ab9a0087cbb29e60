/*
 * Table-driven Qt Test checks of how amounts and numbers turn into report texts and back. Money
 * holds an amount as a whole count of ten-thousandths, the Format functions write a double or a
 * Money under a given NumberLocale, and readNumberText parses such a text again. Several tables go
 * through addBothLocales, so one expected text written with "." and a space gives a row for either
 * locale. Significant digits and decimals are passed in together and both limit the figures shown.
 * The tests share nothing but the two constant locales, so their order does not matter.
 */
#include "reports/money.h"
#include "reports/numbertext.h"
#include "reports/reportsink.h"

#include <QTest>

#include <cstdlib>
#include <functional>
#include <limits>

using namespace telvoro;
using namespace telvoro::reports;

// Registers the type with Qt's meta-type system, through which addColumn and QFETCH pass a row's
// values. The macro specialises a Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(telvoro::reports::NumberLocale)

// The report's amounts and number texts, written under a "." and a ","
// decimal separator.
class TestReportNumbers final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the cases through the private slots and pairs them by name: the _data slot
    // runs first, then the test once per row. Rename a test and its _data slot together, or QFETCH
    // finds no table.
    void moneyRoundsToFourDecimals_data();
    void moneyRoundsToFourDecimals();
    void moneyRefusesToOverflow();
    void formatFixed_data();
    void formatFixed();
    void formatFixedOfMoney_data();
    void formatFixedOfMoney();
    void formatThousands_data();
    void formatThousands();
    void formatGeneral_data();
    void formatGeneral();
    void exponentForm_data();
    void exponentForm();
    void exactFigures_data();
    void exactFigures();
    void exactFiguresKeepFittingTexts_data();
    void exactFiguresKeepFittingTexts();
    void textsReadBack_data();
    void textsReadBack();
    void readBackRefuses_data();
    void readBackRefuses();
    void totalsTexts();
    void localeSeparators();
};

// The group separators differ too, a plain space against a no-break space, so a formatter that
// ignored its locale argument would fail one of the two rows. Neither pair is the C locale's,
// which groups with a comma (see localeSeparators).
static const NumberLocale kDot{u'.', u' '};
static const NumberLocale kComma{u',', QChar(0x00A0)};

// Puts the same case into the table under both locales: expected is written
// with "." and " ", and becomes "," and a no-break space for the other.
static void addBothLocales(const char *name, const QString &expectedWithDot,
                           const std::function<void(QTestData &)> &addInputs)
{
    QString withComma = expectedWithDot;
    withComma.replace(u' ', QChar(0x00A0)).replace(u'.', u',');
    // QTestData takes values in column order, so addInputs has to write its inputs before the
    // locale and the text follow. A table filled through this helper must declare "locale" and
    // "expected" as its last two columns.
    QTestData &dot = QTest::addRow("%s, '.'", name);
    addInputs(dot);
    dot << kDot << expectedWithDot;
    QTestData &comma = QTest::addRow("%s, ','", name);
    addInputs(comma);
    comma << kComma << withComma;
}

void TestReportNumbers::moneyRoundsToFourDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("units"); // -1 with valid false: refused
    QTest::addColumn<bool>("valid");
    QTest::newRow("price") << 1.23 << qint64(12300) << true;
    QTest::newRow("1.005 stays 1.005") << 1.005 << qint64(10050) << true;
    // 1.00005 is 10000.5 units and becomes 10001; its mirror image becomes -10001, so a half moves
    // away from zero, not upwards. 2.00004999 is 20000.4999 units and falls back to 20000.
    QTest::newRow("half at the fifth decimal goes up") << 1.00005 << qint64(10001) << true;
    QTest::newRow("negative half goes down") << -1.00005 << qint64(-10001) << true;
    QTest::newRow("below a half") << 2.00004999 << qint64(20000) << true;
    QTest::newRow("sum of binary fractions") << 0.1 + 0.2 << qint64(3000) << true;
    // A signed 64-bit count ends near 9.22e18 units, an amount near 9.22e14. So 9.2e14 still fits,
    // while 9.3e14 would need 9.3e18 units and is refused, as are NaN and infinity.
    QTest::newRow("large, near the limit") << 9.2e14 << qint64(9200000000000000000LL) << true;
    QTest::newRow("large with a half") << 123456789.12345 << qint64(1234567891235LL) << true;
    QTest::newRow("too large") << 9.3e14 << qint64(-1) << false;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64(-1) << false;
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << qint64(-1) << false;
}

void TestReportNumbers::moneyRoundsToFourDecimals()
{
    QFETCH(double, value);
    QFETCH(qint64, units);
    QFETCH(bool, valid);
    const std::optional<Money> money = Money::fromDouble(value);
    QCOMPARE(money.has_value(), valid);
    if (valid)
        QCOMPARE(money->units(), units);
}

void TestReportNumbers::moneyRefusesToOverflow()
{
    // From five below the maximum, adding 6 passes it by one and must throw; adding 5 lands on it
    // and is allowed. The check after the throw shows that += tests before it stores, so a caller
    // that catches MoneyOverflow still holds the old sum.
    Money big = Money::fromUnits(std::numeric_limits<qint64>::max() - 5);
    QVERIFY_THROWS_EXCEPTION(MoneyOverflow, big += Money::fromUnits(6));
    QCOMPARE(big.units(), std::numeric_limits<qint64>::max() - 5); // left as it was
    QCOMPARE((big + Money::fromUnits(5)).units(), std::numeric_limits<qint64>::max());
    QVERIFY_THROWS_EXCEPTION(MoneyOverflow, Money::fromUnits(std::numeric_limits<qint64>::min()) - Money::fromUnits(1));
}

void TestReportNumbers::formatFixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<NumberLocale>("locale");
    QTest::addColumn<QString>("expected");
    auto add = [](const char *name, double v, int p, int d, const char *expected) {
        addBothLocales(name, QString::fromUtf8(expected), [=](QTestData &row) { row << v << p << d; });
    };
    add("1.5 with two decimals", 1.5, 5, 2, "1.50");
    // Two roundings follow each other: to the significant digits, then to the decimals. 12.345 at
    // three digits becomes 12.3 and prints as 12.30, not 12.35.
    add("significant digits first", 12.345, 3, 2, "12.30");
    add("three integer digits", 123.456, 3, 2, "123.00");
    add("2.5", 2.5, 3, 2, "2.50");
    // 741 / 60 is 12.35, which a double holds slightly below the half, yet 12.40 is expected.
    // Rounding must work from the decimal figures; the raw binary value would give 12.30.
    add("half away from zero", 741.0 / 60, 3, 2, "12.40");
    add("negative half away from zero", -2.345, 5, 2, "-2.35");
    add("decimals round up", 0.999, 3, 2, "1.00");
    add("below the last decimal", 0.001, 3, 2, "0.00");
    // A value that rounds to zero loses its minus sign.
    add("negative below the last decimal", -0.001, 3, 2, "0.00");
    add("zero", 0.0, 5, 2, "0.00");
    add("no decimals", 2.5, 5, 0, "3");
    add("minutes of 150 seconds", 150.0 / 60, 3, 2, "2.50");
    add("small hours", 18.0 / 3600, 5, 2, "0.01");
    add("exact figures below 10^15", 999999999999999.0, exactPrecision(2), 2, "999999999999999.00");
    add("exact minutes of 72000 seconds", 72000.0 / 60, exactPrecision(2), 2, "1200.00");
}

void TestReportNumbers::formatFixed()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(int, decimals);
    QFETCH(NumberLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(FormatFixed(value, precision, decimals, locale), expected);
}

void TestReportNumbers::formatFixedOfMoney_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<NumberLocale>("locale");
    QTest::addColumn<QString>("expected");
    auto add = [](const char *name, qint64 units, int p, int d, const char *expected) {
        addBothLocales(name, QString::fromUtf8(expected), [=](QTestData &row) { row << units << p << d; });
    };
    add("1.005 is a half", 10050, 9, 2, "1.01");
    add("-1.005 is a half", -10050, 9, 2, "-1.01");
    add("12.5", 125000, 5, 2, "12.50");
    add("1.0049", 10049, 9, 2, "1.00");
    add("2.2", 22000, 7, 2, "2.20");
    // 1234567800 units are 123456.78: six integer digits against a precision of five, hence the
    // power of ten. The largest amount shows 17 digits with its decimals and fits under 18.
    add("five significant digits", 1234567800, 5, 2, "1.2346E5");
    add("largest amount", std::numeric_limits<qint64>::max(), 18, 2, "922337203685477.58");
}

void TestReportNumbers::formatFixedOfMoney()
{
    QFETCH(qint64, units);
    QFETCH(int, precision);
    QFETCH(int, decimals);
    QFETCH(NumberLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(FormatFixed(Money::fromUnits(units), precision, decimals, locale), expected);
}

void TestReportNumbers::formatThousands_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<NumberLocale>("locale");
    QTest::addColumn<QString>("expected");
    auto add = [](const char *name, double v, int p, int d, const char *expected) {
        addBothLocales(name, QString::fromUtf8(expected), [=](QTestData &row) { row << v << p << d; });
    };
    add("one group", 1234.5, 7, 2, "1 234.50");
    add("seven significant digits", 1234567.891, 7, 2, "1 234 568.00");
    add("negative", -1234.5, 7, 2, "-1 234.50");
    add("three digits, no separator", 999.0, 7, 2, "999.00");
    add("hours of 5400 seconds", 5400.0 / 3600, 5, 2, "1.50");
    add("too long for the precision", 123456.0, 5, 2, "1.2346E5");
}

void TestReportNumbers::formatThousands()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(int, decimals);
    QFETCH(NumberLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(FormatThousands(value, precision, decimals, locale), expected);
    // The Money overload must give the same text. The optional is dereferenced unchecked, so a
    // value added to the table has to be one that Money::fromDouble accepts.
    QCOMPARE(FormatThousands(*Money::fromDouble(value), precision, decimals, locale), expected);
}

void TestReportNumbers::formatGeneral_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<NumberLocale>("locale");
    QTest::addColumn<QString>("expected");
    auto add = [](const char *name, double v, const char *expected) {
        addBothLocales(name, QString::fromUtf8(expected), [=](QTestData &row) { row << v; });
    };
    add("whole", 3.0, "3");
    add("fraction", 0.35, "0.35");
    add("zero", 0.0, "0");
    add("12.5", 12.5, "12.5");
    add("negative", -1.5, "-1.5");
    add("fifteen significant digits", 0.1 + 0.2, "0.3");
    add("fifteen integer digits", 123456789012345.0, "123456789012345");
    // Plain notation ends at fifteen integer digits, so 1e15 with its sixteen becomes 1E15. At the
    // small end 0.00001 is still written out and 0.0000015 takes an exponent.
    add("sixteen integer digits", 1e15, "1E15");
    add("0.00001 is not below", 0.00001, "0.00001");
    add("below 0.00001", 0.0000015, "1.5E-6");
}

void TestReportNumbers::formatGeneral()
{
    QFETCH(double, value);
    QFETCH(NumberLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(FormatGeneral(value, locale), expected);
}

void TestReportNumbers::exponentForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minutes of 70000 seconds") << 70000.0 / 60 << 3 << u"1.17E3"_qs;
    // 999.7 has three integer digits and would fit, but rounding to three digits makes it 1000.
    // The notation has to be chosen from the rounded value; the mantissa then drops its zeros, so
    // 1E3 and not 1.00E3.
    QTest::newRow("rounding adds a digit") << 999.7 << 3 << u"1E3"_qs;
    QTest::newRow("negative") << -123456.0 << 3 << u"-1.23E5"_qs;
    QTest::newRow("large") << 1e20 << 5 << u"1E20"_qs;
    QTest::newRow("past the exact figures") << 1e17 << exactPrecision(2) << u"1E17"_qs;
}

// A value whose integer part is longer than the precision is written with a
// power of ten; the detail views rely on the text still reading back.
void TestReportNumbers::exponentForm()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, expected);
    QCOMPARE(FormatFixed(value, precision, 2, kDot), expected);
    QString withComma = expected;
    withComma.replace(u'.', u',');
    QCOMPARE(FormatFixed(value, precision, 2, kComma), withComma);
    QCOMPARE(FormatThousands(value, precision, 2, kComma), withComma);
}

// The report's figures: every digit up to the last decimal shown, the last
// one rounded half away from zero, no exponent below 10^15.
void TestReportNumbers::exactFigures_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<NumberLocale>("locale");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QString>("thousands");
    auto add = [](const char *name, qint64 units, const char *fixed, const char *thousands) {
        QString withComma = QString::fromUtf8(fixed);
        withComma.replace(u'.', u',');
        QString thousandsWithComma = QString::fromUtf8(thousands);
        thousandsWithComma.replace(u' ', QChar(0x00A0)).replace(u'.', u',');
        QTest::addRow("%s, '.'", name) << units << kDot << QString::fromUtf8(fixed) << QString::fromUtf8(thousands);
        QTest::addRow("%s, ','", name) << units << kComma << withComma << thousandsWithComma;
    };
    // 9999950 units are 999.995: the half carries through the nines to 1000.00, and with a fourth
    // integer digit the group separator appears. One unit less stays at 999.99.
    add("999.995 rounds up a digit", 9999950, "1000.00", "1 000.00");
    add("999.9949 stays", 9999949, "999.99", "999.99");
    add("1010.96", 10109600, "1010.96", "1 010.96");
    add("151236.11", 1512361100, "151236.11", "151 236.11");
    add("4434337.87", 44343378700, "4434337.87", "4 434 337.87");
    add("negative balance", -1512361100, "-151236.11", "-151 236.11");
    add("negative half", -44343378750, "-4434337.88", "-4 434 337.88");
    add("largest amount", std::numeric_limits<qint64>::max(), "922337203685477.58", "922 337 203 685 477.58");
}

void TestReportNumbers::exactFigures()
{
    QFETCH(qint64, units);
    QFETCH(NumberLocale, locale);
    QFETCH(QString, fixed);
    QFETCH(QString, thousands);
    const Money money = Money::fromUnits(units);
    QCOMPARE(FormatFixed(money, exactPrecision(2), 2, locale), fixed);
    QCOMPARE(FormatThousands(money, exactPrecision(2), 2, locale), thousands);
    // Durations are doubles: the same digits (money's four decimals are
    // exact in a double of this size).
    const double value = double(units) / double(Money::kUnitsPerHryvnia);
    // Leaves out the largest amount: a double holds whole numbers exactly up to about 9.0e15, so
    // that many units would not survive the cast. The bound of 1e14 units keeps the compared rows
    // well inside.
    if (std::abs(units) < 100000000000000)
        QCOMPARE(FormatFixed(value, exactPrecision(2), 2, locale), fixed);
}

// A value that fits the precision it was written with before is written
// the same by the exact one.
void TestReportNumbers::exactFiguresKeepFittingTexts_data()
{
    // No expected column: the texts at the given precision and at exactPrecision(2) are compared
    // with each other. A row belongs here if its precision reaches the second decimal, as 2.5 at
    // three does. 12.345 at three, which prints as 12.30, would not.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::newRow("minutes of 150 seconds") << 150.0 / 60 << 3;
    QTest::newRow("minutes of 599 seconds") << 599.0 / 60 << 3;
    QTest::newRow("hours of 5400 seconds") << 5400.0 / 3600 << 5;
    QTest::newRow("hours of 18 seconds") << 18.0 / 3600 << 5;
    QTest::newRow("999.995 at five") << 999.995 << 5;
    QTest::newRow("12.5 at five") << 12.5 << 5;
    QTest::newRow("negative at seven") << -12345.675 << 7;
    QTest::newRow("zero") << 0.0 << 3;
}

void TestReportNumbers::exactFiguresKeepFittingTexts()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    for (const NumberLocale &locale : {kDot, kComma}) {
        QCOMPARE(FormatFixed(value, exactPrecision(2), 2, locale), FormatFixed(value, precision, 2, locale));
        QCOMPARE(FormatThousands(value, exactPrecision(2), 2, locale), FormatThousands(value, precision, 2, locale));
        const Money money = *Money::fromDouble(value);
        QCOMPARE(FormatFixed(money, exactPrecision(2), 2, locale), FormatFixed(money, precision, 2, locale));
    }
}

void TestReportNumbers::textsReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<NumberLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::newRow("fixed") << u"12.30"_qs << kDot << 12.3;
    QTest::newRow("fixed, comma") << u"12,30"_qs << kComma << 12.3;
    QTest::newRow("thousands") << u"1 234 568.00"_qs << kDot << 1234568.0;
    QTest::newRow("thousands, comma") << u"-1\u00A0234,50"_qs << kComma << -1234.5;
    QTest::newRow("whole") << u"3"_qs << kDot << 3.0;
    QTest::newRow("exponent") << u"1.17E3"_qs << kDot << 1170.0;
    QTest::newRow("negative exponent, comma") << u"1,5E-6"_qs << kComma << 0.0000015;
}

void TestReportNumbers::textsReadBack()
{
    QFETCH(QString, text);
    QFETCH(NumberLocale, locale);
    QFETCH(double, value);
    const std::optional<double> read = readNumberText(text, locale);
    QVERIFY(read);
    // QCOMPARE allows doubles a small relative difference, so the last bits of the parsed value
    // may differ.
    QCOMPARE(*read, value);
}

void TestReportNumbers::readBackRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<NumberLocale>("locale");
    QTest::newRow("empty") << QString() << kDot;
    QTest::newRow("the other separator") << u"1,50"_qs << kDot;
    // The reader must take the whole text or refuse it: a group has to be three digits long, and a
    // decimal separator or an E needs digits behind it.
    QTest::newRow("group of two") << u"1 23.00"_qs << kDot;
    QTest::newRow("two decimal separators") << u"1.2.3"_qs << kDot;
    QTest::newRow("unit after the number") << u"1.50 час."_qs << kDot;
    QTest::newRow("separator without digits") << u"1."_qs << kDot;
    QTest::newRow("exponent without digits") << u"1E"_qs << kDot;
    QTest::newRow("leading space") << u" 1"_qs << kComma;
}

void TestReportNumbers::readBackRefuses()
{
    QFETCH(QString, text);
    QFETCH(NumberLocale, locale);
    QVERIFY(!readNumberText(text, locale));
}

void TestReportNumbers::totalsTexts()
{
    // 5401800 seconds are 1500.5 hours, and 12345.005 is a half that goes to 12345.01. Hours are
    // grouped in the texts below, money is not.
    const ReportTotals totals{5400 * 1000 + 1800, *Money::fromDouble(12345.005), 42};
    // Inside this class the plain name finds the test slot, which hides the namespace's function,
    // hence the full qualification. The round brackets keep the commas in the braces from
    // splitting the macro's arguments.
    QCOMPARE(telvoro::reports::totalsTexts(totals, kDot),
             (TotalsTexts{u"1 500.50 час."_qs, u"12345.01 грн."_qs, u"42"_qs}));
    QCOMPARE(telvoro::reports::totalsTexts(totals, kComma),
             (TotalsTexts{u"1\u00A0500,50 час."_qs, u"12345,01 грн."_qs, u"42"_qs}));
    QCOMPARE(telvoro::reports::totalsTexts({}, kDot), (TotalsTexts{u"0.00 час."_qs, u"0.00 грн."_qs, u"0"_qs}));
    QCOMPARE(wholeNumberText(-7), u"-7"_qs);
}

void TestReportNumbers::localeSeparators()
{
    QCOMPARE(NumberLocale::fromLocale(QLocale::c()), (NumberLocale{u'.', u','}));
    QCOMPARE(NumberLocale::fromLocale(QLocale(QLocale::Russian, QLocale::Russia)), (NumberLocale{u',', QChar(0x00A0)}));
    QCOMPARE(NumberLocale::fromLocale(QLocale(QLocale::German, QLocale::Germany)), (NumberLocale{u',', u'.'}));
    // The tests run under LC_ALL=C.UTF-8.
    QCOMPARE(NumberLocale::process(), (NumberLocale{u'.', u','}));
}

QTEST_APPLESS_MAIN(TestReportNumbers)
#include "test_reportnumbers.moc"
