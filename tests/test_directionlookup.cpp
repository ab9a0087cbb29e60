/*
 * Checks how a call's place is picked from rows of codes and joined to its direction text. The
 * table-driven test runs apply() on the shared rows and compares the number and the direction,
 * both of which apply() changes in place. Two further tests ask placeFor() directly, on small row
 * sets of their own, about row order and empty codes. No state passes between cases, as each
 * builds its own lookup.
 */
#include "import/directionlookup.h"

#include <QTest>

using namespace telvoro;
using namespace telvoro::import;

// Naming the place of city and international calls from the code reference.
class TestDirectionLookup final : public QObject
{
    Q_OBJECT

private slots:
    void namesThePlace_data();
    void namesThePlace();
    void firstRowInStoredOrderWins();
    void emptyCodesTakePart();
};

namespace {

// The last field decides which calls see a row: city calls take type 1 and international calls
// type 3, except that a 7 after 810 or 815 sends an international call back to type 1, which is
// how City D is found. The first two rows share 044, so the second code has to tell them apart.
const QList<DialCodeEntry> kRows = {
    {u"044"_qs, u"5"_qs, u"Town A"_qs, 1},
    {u"044"_qs, u"2"_qs, u"Town B"_qs, 1},
    {u"375"_qs, u"17"_qs, u"Country C"_qs, 3},
    {u"495"_qs, u"1"_qs, u"City D"_qs, 1},
};

// namesThePlace() turns this value into an empty optional before calling apply().
constexpr int kNoType = 0; // the map gave no type

} // namespace

void TestDirectionLookup::namesThePlace_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("numberAfter");
    QTest::addColumn<QString>("place"); // empty: direction unchanged

    // Without its spaces and the leading 8 the number starts with 0442, so the earlier row 044 + 5
    // is passed over and 044 + 2 fits.
    QTest::newRow("city call with spaces")
        << CallType::CityOut << u"8 044 212 34 56"_qs << u"80442123456"_qs << u"Town B"_qs;
    QTest::newRow("incoming city call") << CallType::CityIn << u"80442123456"_qs << u"80442123456"_qs << u"Town B"_qs;
    // After 81038 the rest is 0442123456, the same digits a city call has after its 8.
    QTest::newRow("city call in international form")
        << CallType::CityOut << u"810380442123456"_qs << u"810380442123456"_qs << u"Town B"_qs;
    // The first code alone is not enough: 0449 is neither 0445 nor 0442.
    QTest::newRow("city call, no full code fits")
        << CallType::CityOut << u"80449123456"_qs << u"80449123456"_qs << QString();
    QTest::newRow("city call without 8") << CallType::CityOut << u"0442123456"_qs << u"0442123456"_qs << QString();
    // 375 + 17 fits the digits after the 8, so the row's type is all that keeps Country C out.
    QTest::newRow("city call does not see type 3 rows")
        << CallType::CityOut << u"8375171234"_qs << u"8375171234"_qs << QString();
    QTest::newRow("international call") << CallType::InternationalOut << u"810375171234567"_qs << u"810375171234567"_qs
                                        << u"Country C"_qs;
    QTest::newRow("international call through 815")
        << CallType::InternationalOut << u"815375171234567"_qs << u"815375171234567"_qs << u"Country C"_qs;
    // Behind 8107 the rest is 4951234567, which fits 495 + 1 among the type 1 rows.
    QTest::newRow("zone 7 replaces the 810 selection")
        << CallType::InternationalOut << u"81074951234567"_qs << u"81074951234567"_qs << u"City D"_qs;
    QTest::newRow("zone 7 through 8157") << CallType::InternationalOut << u"8157 495 1234567"_qs << u"81574951234567"_qs
                                         << u"City D"_qs;
    QTest::newRow("international call does not see type 1 rows")
        << CallType::InternationalOut << u"8100442123456"_qs << u"8100442123456"_qs << QString();
    QTest::newRow("international call without 810")
        << CallType::InternationalOut << u"80442123456"_qs << u"80442123456"_qs << QString();
    QTest::newRow("mobile call only loses spaces")
        << CallType::MobileOut << u"8 044 212 34 56"_qs << u"80442123456"_qs << QString();
    QTest::newRow("no type only loses spaces") << kNoType << u"8 044 212"_qs << u"8044212"_qs << QString();
    // From here on the numbers end within the prefix or the code; they must come back unchanged
    // and select no row.
    QTest::newRow("number of 8 alone") << CallType::CityOut << u"8"_qs << u"8"_qs << QString();
    QTest::newRow("number of 810 alone") << CallType::CityOut << u"810"_qs << u"810"_qs << QString();
    QTest::newRow("short code") << CallType::CityOut << u"804"_qs << u"804"_qs << QString();
    QTest::newRow("code only, TwoCode missing") << CallType::CityOut << u"8044"_qs << u"8044"_qs << QString();
    QTest::newRow("empty number") << CallType::CityOut << QString() << QString() << QString();
}

void TestDirectionLookup::namesThePlace()
{
    QFETCH(int, type);
    QFETCH(QString, number);
    QFETCH(QString, numberAfter);
    QFETCH(QString, place);

    const DirectionLookup lookup(kRows);
    QString direction = u"Междугородний"_qs;
    lookup.apply(type == kNoType ? std::nullopt : std::optional<int>(type), number, direction);
    QCOMPARE(number, numberAfter);
    QCOMPARE(direction, place.isEmpty() ? u"Междугородний"_qs : u"Междугородний - "_qs + place);
}

void TestDirectionLookup::firstRowInStoredOrderWins()
{
    // Both rows fit; the longer code does not win, the earlier row does.
    const DirectionLookup lookup({
        {u"322"_qs, u"2"_qs, u"Short"_qs, 1},
        {u"322"_qs, u"21"_qs, u"Long"_qs, 1},
        {u"321"_qs, u"21"_qs, u"Other code"_qs, 1},
    });
    // After the 8 the number starts with 32221, which fits both 322 + 2 and 322 + 21.
    QCOMPARE(lookup.placeFor(CallType::CityOut, u"83222112345"), std::optional<QString>(u"Short"_qs));

    const DirectionLookup reversed({
        {u"322"_qs, u"21"_qs, u"Long"_qs, 1},
        {u"322"_qs, u"2"_qs, u"Short"_qs, 1},
    });
    QCOMPARE(reversed.placeFor(CallType::CityOut, u"83222112345"), std::optional<QString>(u"Long"_qs));
    // 32223 does not fit 322 + 21, so the search goes on to the second row.
    QCOMPARE(reversed.placeFor(CallType::CityOut, u"83222312345"), std::optional<QString>(u"Short"_qs));
}

void TestDirectionLookup::emptyCodesTakePart()
{
    // An empty TwoCode: the full code is OneCode alone.
    const DirectionLookup lookup({
        {u"044"_qs, QString(), u"Region"_qs, 1},
        {QString(), QString(), u"Anywhere"_qs, 1},
    });
    QCOMPARE(lookup.placeFor(CallType::CityOut, u"80449999999"), std::optional<QString>(u"Region"_qs));
    // A number too short for a code selects nothing, so the row without a
    // OneCode never wins.
    QCOMPARE(lookup.placeFor(CallType::CityOut, u"8"), std::optional<QString>());
    QCOMPARE(lookup.placeFor(CallType::CityOut, u"81012"), std::optional<QString>());
    // No rows at all.
    QCOMPARE(DirectionLookup({}).placeFor(CallType::CityOut, u"80442123456"), std::optional<QString>());
}

QTEST_GUILESS_MAIN(TestDirectionLookup)
#include "test_directionlookup.moc"
