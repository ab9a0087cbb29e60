/*
 * Pins down what an operator's preset writes into the settings being edited and what it leaves
 * alone. The fixtures come first: a state full of foreign values, and the expected pairs of call
 * type and log text. The data-driven test sends each operator's row through applyPreset, which
 * changes the state in place. The later tests apply presets one after another to a single state,
 * or pass a name that has no preset, to show what is replaced and what survives. The last one ties
 * the type names used in the presets to the list of choices.
 */
#include "base/records.h"
#include "settings/presets.h"

#include <QTest>

using namespace telvoro;
using namespace telvoro::settings;

namespace {

using Texts = QStringList;

// Flattens the lengths in slot order, so entry i belongs to s.fields[i] and one comparison covers
// all the slots.
Texts lengthsOf(const SettingsEditState &s)
{
    Texts texts;
    for (const FieldPlace<QString> &field : s.fields)
        texts << field.length;
    return texts;
}

Texts positionsOf(const SettingsEditState &s)
{
    Texts texts;
    for (const FieldPlace<QString> &field : s.fields)
        texts << field.position;
    return texts;
}

// A state whose every text differs from what any preset writes.
SettingsEditState edited()
{
    SettingsEditState s;
    s.logFolder = "/logs";
    s.fileMask = "mine*.log";
    s.operGSM = "Киевстар";
    s.fieldType = 1;
    s.telStr = "T";
    s.phonePosition = "x";
    s.lTel = "y";
    s.fieldDelimiter = "|";
    // Neither number occurs among the expected positions or lengths, so a slot that a preset
    // skipped would fail the comparison.
    s.fields.fill({"99", "42"});
    s.fDate = s.fTime = s.fCall = s.fPrice = "f";
    s.typeList = {{"Роуминг", "R"}, {"", "nothing"}};
    return s;
}

// Both UMC rows expect this same list. A type name may repeat, because several log texts lead to
// one call type, so the list cannot be keyed by type. Order counts in the comparison.
const CallTypeMap kUmcPairs = {
    {"Город исход.", "GOUKR"},
    {"Локальный исход.", "GOUM1"},
    {"Локальный исход.", "GSHN2"},
    {"Локальный исход.", "GPRSU"},
    {"Локальный исход.", "GWAP"},
    {"Мобильный исход.", "GOUMC"},
    {"Корпорация исход.", "GC"},
    {"Корпорация исход.", "GV"},
    {"Город вход.", "GINS"},
    {"Мобильн. вход.", "GINm"},
    {"Мобильн. вход.", "GDD"},
    {"Международ. исход.", "GCIS"},
    {"Международ. исход.", "GE01"},
    {"Международ. исход.", "GA02"},
    {"SMS-ка", "1 Msg"},
    {"Роуминг", "VNMVI"},
    {"Роуминг", "CAF"},
    {"Роуминг", "GBROR"},
    {"Роуминг", "GBRVF"},
    {"Роуминг", "GBRME"},
    {"Роуминг", "GBRCN"},
    {"Роуминг", "AUTMM"},
    {"Роуминг", "NLDPN"},
    {"Роуминг", "TURIS"},
    {"Роуминг", "THAAS"},
};

// Some tests use places in this list: entries 3 and 4 hold the texts with two spaces, and
// "Входящий" at 8 has to stay behind the longer texts at 5 and 7.
const CallTypeMap kKyivstarPairs = {
    {"Город исход.", "Исходящий междугородный"},
    {"Город исход.", "П.адр."},
    {"Локальный исход.", "Исходящий локальный"},
    {"Мобильный исход.", "Исходящий  GSM-GSM"},
    {"Корпорация исход.", "SPG - Исходящий  GSM-GSM"},
    {"Мобильн. вход.", "Входящий GSM-GSM"},
    {"SMS-ка", "Исходящий SM"},
    {"SMS-ка", "Входящий SM"},
    {"Город вход.", "Входящий"},
    {"Международ. исход.", "Исходящий международный"},
    {"Роуминг", "Вызов к роумеру"},
    {"Роуминг", "Телефония"},
};

} // namespace

class TestPresets : public QObject
{
    Q_OBJECT

private slots:
    void operatorListOrder()
    {
        QCOMPARE(operatorNames(), (QStringList{"Киевстар", "UMC (с разд.)", "UMC (без разд.)"}));
        // Names compare exactly.
        QVERIFY(findPreset("UMC (с разд.)"));
        // This name differs from a real one by case alone, the next one by a single missing space;
        // neither may find a preset.
        QVERIFY(!findPreset("umc (с разд.)"));
        QVERIFY(!findPreset("UMC(с разд.)"));
        QVERIFY(!findPreset(""));
    }

    void appliedValues_data()
    {
        // QFETCH and QTEST look columns up by name and type, while the rows below fill them by
        // order, so a new column needs a value at the same place in all three rows.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fieldType");
        QTest::addColumn<QString>("fieldDelimiter");
        QTest::addColumn<QString>("telStr");
        QTest::addColumn<QString>("phonePosition");
        QTest::addColumn<QString>("lTel");
        QTest::addColumn<Texts>("positions");
        QTest::addColumn<Texts>("lengths");
        QTest::addColumn<Texts>("formats"); // date, time, duration, price
        QTest::addColumn<QString>("mask");
        QTest::addColumn<CallTypeMap>("pairs");

        const Texts zeros(8, "0");
        // Positions may repeat: the first two slots both read place 1 here, as the last two read
        // place 10 in the next row.
        QTest::newRow("Киевстар") << "Киевстар" << 0 << ";"
                                  << "Тел./"
                                  << "8"
                                  << "7" << Texts{"1", "1", "2", "3", "4", "5", "6", "7"} << zeros
                                  << Texts{"dd.mm.yyyy", "hh:mm:ss", "sssss", "xxx,xx"} << "calls*.txt"
                                  << kKyivstarPairs;
        QTest::newRow("UMC (с разд.)") << "UMC (с разд.)" << 0 << ","
                                       << "Моб.номер:"
                                       << "40"
                                       << "7" << Texts{"7", "8", "6", "4", "5", "9", "10", "10"} << zeros
                                       << Texts{"dd.mm.yyyy", "hh:mm:ss", "hh:mm:ss", "xxx.xx"} << "UMC*.*"
                                       << kUmcPairs;
        // The fixed-width layout has no delimiter and needs real lengths. Read as start and width,
        // the slots do not overlap: 17+19 reaches 36, 36+15 ends before 52, 52+5 before 59, 59+10
        // before 72, 72+8 before 81, 81+8 before 90 and 90+10 before 101.
        QTest::newRow("UMC (без разд.)") << "UMC (без разд.)" << 1 << ""
                                         << "Моб.номер:"
                                         << "40"
                                         << "7" << Texts{"59", "72", "52", "17", "36", "81", "101", "90"}
                                         << Texts{"10", "8", "5", "19", "15", "8", "10", "10"}
                                         << Texts{"dd.mm.yyyy", "hh:mm:ss", "hh:mm:ss", "xxx.xx"} << "UMC*.*"
                                         << kUmcPairs;
    }

    // Every field, the check boxes, the list and the mask take the preset's
    // values over whatever was there; the folder and the operator stay.
    void appliedValues()
    {
        QFETCH(QString, name);
        SettingsEditState s = edited();
        applyPreset(name, s);

        QTEST(s.fieldType, "fieldType");
        QTEST(s.fieldDelimiter, "fieldDelimiter");
        QTEST(s.telStr, "telStr");
        QTEST(s.phonePosition, "phonePosition");
        QTEST(s.lTel, "lTel");
        QTEST(positionsOf(s), "positions");
        QTEST(lengthsOf(s), "lengths");
        QTEST((Texts{s.fDate, s.fTime, s.fCall, s.fPrice}), "formats");
        QTEST(s.fileMask, "mask");
        QTEST(s.typeList, "pairs");
        QCOMPARE(s.fieldChecks.values, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
        QCOMPARE(s.logFolder, QStringLiteral("/logs"));
        // The operator stays "Киевстар" on the UMC rows too: applyPreset goes by the name it is
        // given and does not store it, so setting operGSM is up to the caller.
        QCOMPARE(s.operGSM, QStringLiteral("Киевстар"));
    }

    void kyivstarTextsKeepTheirDoubleSpaces()
    {
        SettingsEditState s;
        applyPreset("Киевстар", s);
        // The expected text is joined from pieces to keep the two spaces visible; with one space
        // it would be a different log text.
        QCOMPARE(s.typeList.at(3).logText, QStringLiteral("Исходящий") + "  " + "GSM-GSM");
        QCOMPARE(s.typeList.at(4).logText, QStringLiteral("SPG - Исходящий") + "  " + "GSM-GSM");
        // The longer incoming texts stand before the bare "Входящий".
        const auto at = [&](const QString &text) {
            // A text that is not in the list gives the list's size, so a missing longer text fails
            // the comparisons below. "Входящий" is the beginning of both longer texts, and a
            // first-match search by beginning would stop at it if it came earlier.
            return std::find_if(s.typeList.begin(), s.typeList.end(),
                                [&](const CallTypePair &p) { return p.logText == text; }) -
                   s.typeList.begin();
        };
        QVERIFY(at("Входящий GSM-GSM") < at("Входящий"));
        QVERIFY(at("Входящий SM") < at("Входящий"));
    }

    void delimitedAfterFixedResetsTheLengths()
    {
        SettingsEditState s;
        applyPreset("UMC (без разд.)", s);
        // This makes sure real lengths are in place first; otherwise the zeros checked after the
        // second preset would prove nothing.
        QCOMPARE(lengthsOf(s), (Texts{"10", "8", "5", "19", "15", "8", "10", "10"}));
        applyPreset("UMC (с разд.)", s);
        QCOMPARE(lengthsOf(s), Texts(8, "0"));
        QCOMPARE(s.fieldType, 0);
        QCOMPARE(s.fieldDelimiter, QStringLiteral(","));
    }

    void reapplyingThrowsAwayEdits()
    {
        SettingsEditState s;
        applyPreset("UMC (с разд.)", s);
        // One edit adds a pair and the next changes a position from "7" to "3". Applying the same
        // preset again has to undo both, so the list is replaced and not merged.
        s.typeList.append(CallTypePair{"Роуминг", "extra"});
        s.fields[0].position = "3";
        applyPreset("UMC (с разд.)", s);
        QCOMPARE(s.typeList, kUmcPairs);
        QCOMPARE(s.fields[0].position, QStringLiteral("7"));
    }

    void noOperatorOnlyEmptiesTheListAndZeroesTheLengths()
    {
        const SettingsEditState before = edited();
        SettingsEditState s = before;
        applyPreset("", s);
        // The expected state starts as a full copy, so delimiter, formats, mask and positions must
        // come through unchanged; just the list and the lengths differ.
        SettingsEditState expected = before;
        expected.typeList.clear();
        for (FieldPlace<QString> &field : expected.fields)
            field.length = "0";
        QVERIFY(s == expected);

        // A name that is none of the three does the same.
        s = before;
        applyPreset("Life", s);
        QVERIFY(s == expected);
    }

    void typeNamesAreTheNineCallTypes()
    {
        // The first nine names are taken as the call types; callTypeNames() may hold more after
        // them.
        const QStringList codeOrder = callTypeNames().mid(0, 9);
        QCOMPARE(callTypeChoices().size(), 9);
        // Sets are compared because the choices are shown in another order than the codes. The
        // range comes from two calls, so callTypeChoices() has to return one lasting list;
        // separate copies could give unrelated iterators.
        QCOMPARE(QSet<QString>(callTypeChoices().begin(), callTypeChoices().end()),
                 QSet<QString>(codeOrder.begin(), codeOrder.end()));
        QCOMPARE(callTypeChoices(),
                 (QStringList{"Город исход.", "Мобильный исход.", "Международ. исход.", "Корпорация исход.",
                              "Мобильн. вход.", "Город вход.", "Роуминг", "SMS-ка", "Локальный исход."}));
        // A misspelt type in a preset would match none of the nine names, so each pair is checked
        // and the message gives the operator and the name.
        for (const OperatorPreset &preset : operatorPresets()) {
            for (const CallTypePair &pair : preset.pairs)
                QVERIFY2(codeOrder.contains(pair.typeName), qPrintable(preset.operGSM + ": " + pair.typeName));
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPresets)
#include "test_presets.moc"
