/*
 * Drives the settings dialog's loading, saving and number parsing without a window. A test usually
 * fills a SettingsEditState from an operator preset, saves it into a store and a CurrentSettings,
 * and compares what each of them holds, or loads the store into a second state. The save has a
 * fixed order that many tests rest on: check the connection string, write DP, FF and DBConn,
 * convert the numbers, write the remaining values, and rewrite the call-type subkey. Most tests
 * use a store in memory that records its changes; those about the file format or reopening use a
 * registry file in a temporary folder.
 */
#include "base/regfilestore.h"
#include "base/settings.h"
#include "settings/presets.h"
#include "settings/settingsedit.h"
#include "testsupport.h"

#include <QTest>

using namespace telvoro;
using namespace telvoro::settings;

namespace {

// A store in memory that writes down every change and can be told to refuse
// a key or a value.
class MemoryStore final : public SettingsStore
{
public:
    // Keys are kept in lower case, so a lookup ignores case.
    bool keyExists(const QString &key) override { return m_keys.contains(key.toLower()); }
    bool createKey(const QString &key) override
    {
        // Compared with the case as given, unlike the stored keys, so a test has to name the key
        // just as the code under test does.
        if (refusedKeys.contains(key))
            return false;
        // The index operator inserts an empty list for a new key and leaves the values of an
        // existing one alone.
        m_keys[key.toLower()];
        return true;
    }
    // Empty both for a missing key and for a missing name. Names match without regard to case.
    std::optional<RegValue> value(const QString &key, const QString &name) override
    {
        const auto k = m_keys.constFind(key.toLower());
        if (k == m_keys.constEnd())
            return std::nullopt;
        for (const auto &[n, v] : *k) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return std::nullopt;
    }
    // Names come in the order they were first written, with the spelling of that first time; an
    // unknown key gives an empty list.
    QList<QString> valueNames(const QString &key) override
    {
        QList<QString> names;
        for (const auto &[n, v] : m_keys.value(key.toLower()))
            names << n;
        return names;
    }
    // Writes only into a key that exists, so saving without opening the key first fails here. A
    // refused write is not logged, which makes the last log entry the last one that succeeded.
    bool setValue(const QString &key, const QString &name, const RegValue &v) override
    {
        if (refusedValues.contains(name) || !m_keys.contains(key.toLower()))
            return false;
        log << name;
        auto &values = m_keys[key.toLower()];
        // An existing name is overwritten in its place, so a second write does not change the
        // order valueNames() gives.
        for (auto &[n, old] : values) {
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                old = v;
                return true;
            }
        }
        values.append({name, v});
        return true;
    }
    // Logged and reported as done even when the key does not exist. A subkey has its own entry in
    // m_keys, so deleting a key leaves its subkeys.
    bool deleteKey(const QString &key) override
    {
        log << "delete " + key;
        m_keys.remove(key.toLower());
        return true;
    }

    QStringList log;           // value names written, and "delete KEY"
    QStringList refusedKeys;   // keys createKey fails for
    QStringList refusedValues; // value names setValue fails for

private:
    // Lower-case key to its values. A list of pairs is used because a hash or map would lose the
    // order in which the values were written.
    QHash<QString, QList<std::pair<QString, RegValue>>> m_keys;
};

// A complete state that saves without complaint, the starting point of many tests. The folder is
// set by hand after the preset. Later checks count on what the preset brings: phone position 8,
// phone length 7 and twelve call types.
SettingsEditState kyivstar()
{
    SettingsEditState s;
    s.operGSM = "Киевстар";
    applyPreset(s.operGSM, s);
    s.logFolder = "/srv/logs";
    return s;
}

// A missing value shows up as "<missing>", so a test that expects an empty text fails if nothing
// was written.
QString text(SettingsStore &store, const QString &key, const QString &name)
{
    const std::optional<RegValue> v = store.value(key, name);
    return v ? v->text : QStringLiteral("<missing>");
}

// Empty also when the value is there with another type, so a number stored as text does not pass.
// The stored 32 bits are read as signed: 0xFFFFFFFF gives -1.
std::optional<qint32> integer(SettingsStore &store, const QString &name)
{
    const std::optional<RegValue> v = store.value(kSettingsKey, name);
    if (!v || v->type != quint32(RegType::DWord))
        return std::nullopt;
    return qint32(v->dword);
}

} // namespace

class TestSettingsEdit : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix the grammar: blanks, then at most one sign, then digits up to the end, within
    // 32 signed bits. In the invalid rows the 0 only fills the column.
    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "59" << true << 59;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("leading blanks") << "  12" << true << 12;
        QTest::newRow("plus") << "+5" << true << 5;
        QTest::newRow("minus") << "-3" << true << -3;
        QTest::newRow("blanks then sign") << " -4" << true << -4;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // 2147483648 does not fit an int, so the literal is a long long that is negated first and
        // then converted.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        // Blanks are allowed in front only; behind the digits or after the sign they make the text
        // invalid.
        QTest::newRow("trailing blank") << "12 " << false << 0;
        QTest::newRow("blank after sign") << "- 1" << false << 0;
        QTest::newRow("two signs") << "--1" << false << 0;
        QTest::newRow("letters") << "1a" << false << 0;
        QTest::newRow("decimal") << "1.5" << false << 0;
        // A leading tab is not taken for a blank.
        QTest::newRow("tab") << "\t1" << false << 0;
        // One past each end of the range. These must be refused, not wrapped round: 2147483648 cut
        // to 32 bits would read as -2147483648.
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("too small") << "-2147483649" << false << 0;
        QTest::newRow("far too large") << "99999999999999999999" << false << 0;
        // Unicode counts this character as a digit, so a parser built on QChar::isDigit() would
        // let it through; only 0 to 9 are meant to count.
        QTest::newRow("full-width digit") << QString::fromUtf8("\xef\xbc\x91") << false << 0;
    }

    // The value is compared only for valid rows, since the result holds none otherwise.
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<qint32> n = parseWholeNumber(text);
        QCOMPARE(n.has_value(), valid);
        if (valid)
            QTEST(int(*n), "value");
    }

    // With no settings key at all the load leaves the state as constructed, including the default
    // file mask.
    void loadWithoutKeyKeepsTheInitialState()
    {
        MemoryStore store;
        SettingsEditState s;
        loadEditState(store, s);
        QVERIFY(s == SettingsEditState());
        QCOMPARE(s.fileMask, QStringLiteral("calls*.txt"));
        QCOMPARE(s.fieldType, 0);
        QVERIFY(store.log.isEmpty()); // loading writes nothing
    }

    // Here the key exists but has no operator value. The load then takes the folder and the mask
    // and stops short of the profile, so the stored zData stays unread.
    void loadWithoutProfileReadsOnlyTheLocation()
    {
        MemoryStore store;
        // The second argument asks for the key to be created, which MemoryStore needs before it
        // accepts a value.
        RegistryKey key(store);
        key.openKey(kSettingsKey, true);
        key.writeString("DP", "/a");
        key.writeInteger("zData", 5); // integers without OperGSM are not read
        SettingsEditState s;
        loadEditState(store, s);
        QCOMPARE(s.logFolder, QStringLiteral("/a"));
        // Unlike the load without a key, which keeps the default calls*.txt.
        QCOMPARE(s.fileMask, QString()); // a missing FF reads as empty
        QCOMPARE(s.fields[0].position, QString());
        QCOMPARE(s.fieldChecks[0], false);
    }

    // What the save writes, the load reads back as the same texts, the same
    // pairs in the same order, with the check boxes checked.
    void savedStateLoadsBack()
    {
        QTemporaryDir dir;
        RegFileStore store(dir.filePath("s.reg"));
        ReportOptions options;
        CurrentSettings reread;
        loadSettings(store, options, reread); // the first start, as the main window does it
        SettingsEditState saved;
        saved.operGSM = "UMC (без разд.)";
        applyPreset(saved.operGSM, saved);
        saved.logFolder = "/srv/logs";
        saved.databaseConnInfo = "postgresql://db.example/calls?sslmode=verify-full";
        saved.fields[3].position = "-2"; // no range test
        // An empty type name must survive too, and not be dropped as an unfinished row.
        saved.typeList.append(CallTypePair{"", "added without a type"});
        saved.typeList.append(saved.typeList.first()); // duplicates stay
        // The check boxes are not stored. They are cleared here so that the load has to set them
        // itself.
        saved.fieldChecks.fill(false);
        CurrentSettings current;
        saveEditState(store, saved, current);

        SettingsEditState loaded;
        loadEditState(store, loaded);
        SettingsEditState expected = saved;
        // The one difference expected between the saved and the loaded state.
        expected.fieldChecks.fill(true);
        QVERIFY(loaded == expected);
        // The preset's 25 pairs and the two appended above.
        QCOMPARE(loaded.typeList.size(), 27);

        // The main window's reading sees what the save made current.
        loadSettings(store, options, reread);
        QCOMPARE(reread.profile, current.profile);
        // The map that the save put into current and the one read from the store must agree, or
        // the program would act differently after a restart.
        QCOMPARE(reread.typeMap, current.typeMap);
        QCOMPARE(reread.logFolder, QStringLiteral("/srv/logs"));
        QCOMPARE(readDatabaseConnInfo(store), saved.databaseConnInfo);
    }

    // The connection string is checked before anything is written: one that
    // holds a password, or does not read, leaves the store as it was.
    void connectionStringIsCheckedFirst_data()
    {
        QTest::addColumn<QString>("connInfo");
        QTest::addColumn<QString>("stored");  // what DBConn then holds
        QTest::addColumn<QString>("problem"); // the start of the refusal

        QTest::newRow("empty: the table files") << ""
                                                << ""
                                                << "";
        // Blanks are cut off before the string is stored, so this counts as empty and means the
        // table files.
        QTest::newRow("blanks only") << "   "
                                     << ""
                                     << "";
        QTest::newRow("keywords, blanks dropped") << "  host=db.example dbname=calls  "
                                                  << "host=db.example dbname=calls"
                                                  << "";
        QTest::newRow("service and sslmode") << "service=calls sslmode=require"
                                             << "service=calls sslmode=require"
                                             << "";
        // The next three rows put a password in each place a connection string allows: a keyword,
        // the user part of a URI and a URI parameter.
        QTest::newRow("password keyword") << "host=db dbname=calls password=secret"
                                          << ""
                                          << "Строка подключения содержит пароль";
        QTest::newRow("password in a URI") << "postgresql://anna:secret@db/calls"
                                           << ""
                                           << "Строка подключения содержит пароль";
        QTest::newRow("password as a URI parameter") << "postgresql://db/calls?password=secret"
                                                     << ""
                                                     << "Строка подключения содержит пароль";
        // The quote is never closed.
        QTest::newRow("does not read") << "host=db dbname='calls"
                                       << ""
                                       << "Строка подключения не разбирается";
        QTest::newRow("unknown keyword") << "host=db colour=red"
                                         << ""
                                         << "Строка подключения не разбирается";
    }

    // Rows with an empty problem must save, the others must throw. The path through the catch
    // block ends in a return, so the checks after it see successful saves only.
    void connectionStringIsCheckedFirst()
    {
        QFETCH(QString, connInfo);
        QFETCH(QString, stored);
        QFETCH(QString, problem);
        MemoryStore store;
        SettingsEditState s = kyivstar();
        s.databaseConnInfo = connInfo;
        CurrentSettings current;
        try {
            saveEditState(store, s, current);
            // Reached only when nothing was thrown, which is right just for the rows without a
            // problem.
            QVERIFY2(problem.isEmpty(), "the save should have been refused");
        } catch (const SettingsError &e) {
            // Every text starts with the empty one, so without the second condition a good string
            // that was refused would pass.
            QVERIFY2(e.message().startsWith(problem) && !problem.isEmpty(), qPrintable(e.message()));
            // The refusal is shown to the user and must not repeat the password.
            QVERIFY(!e.message().contains("secret"));
            // An empty log proves that the check came before the first write, and the next line
            // that the current settings were not taken either.
            QVERIFY(store.log.isEmpty());
            QVERIFY(current.logFolder.isEmpty());
            return;
        }
        // DBConn is written even when it is empty; that is how an earlier server base is given up.
        QCOMPARE(text(store, kSettingsKey, "DBConn"), stored);
        QCOMPARE(readDatabaseConnInfo(store), stored);
    }

    // A connection string put into the store by hand with a password in it
    // never reaches the dialog's state; the next save replaces it.
    void storedPasswordIsNeverLoaded()
    {
        MemoryStore store;
        RegistryKey key(store);
        key.openKey(kSettingsKey, true);
        key.writeString("DP", "/a");
        key.writeString("FF", "*.txt");
        key.writeString("DBConn", "host=db password=secret");
        SettingsEditState s;
        loadEditState(store, s);
        QCOMPARE(s.logFolder, QStringLiteral("/a"));
        QCOMPARE(s.databaseConnInfo, QString());
        // The loaded state has no operator and no numbers, and an empty position would stop the
        // save, so a preset fills them in.
        s.operGSM = "Киевстар";
        applyPreset(s.operGSM, s);
        CurrentSettings current;
        saveEditState(store, s, current);
        QCOMPARE(text(store, kSettingsKey, "DBConn"), QString());
    }

    void loadShowsStoredValuesAsTheyAre()
    {
        MemoryStore store;
        SettingsEditState s = kyivstar();
        // Saved as the integer 12, so the leading zeros are gone when it is loaded again.
        s.fields[0].position = "0012";
        // Differs from what the preset set, so it would be lost if loading applied the preset
        // again.
        s.fieldDelimiter = "#";
        CurrentSettings current;
        saveEditState(store, s, current);

        SettingsEditState loaded;
        loadEditState(store, loaded);
        QCOMPARE(loaded.operGSM, QStringLiteral("Киевстар"));
        QCOMPARE(loaded.fields[0].position, QStringLiteral("12")); // shown as plain decimal
        QCOMPARE(loaded.fieldDelimiter, QStringLiteral("#"));      // no preset applied on load
    }

    // The stored operator differs from the known name in its first letter's case. The load chooses
    // no operator but still fills in the rest of the profile, and saving that state stores an
    // empty operator name.
    void unknownOperatorLeavesNoneChosen()
    {
        MemoryStore store;
        CurrentSettings current;
        SettingsEditState s = kyivstar();
        saveEditState(store, s, current);
        RegistryKey key(store);
        // The key is there from the save before, so it need not be created.
        key.openKey(kSettingsKey, false);
        key.writeString("OperGSM", "киевстар");

        SettingsEditState loaded;
        loadEditState(store, loaded);
        QCOMPARE(loaded.operGSM, QString());
        QCOMPARE(loaded.telStr, QStringLiteral("Тел./"));
        saveEditState(store, loaded, current);
        QCOMPARE(text(store, kSettingsKey, "OperGSM"), QString());
        QCOMPARE(current.profile.operGSM, QString());
    }

    // There are two buttons, 0 and 1, with -1 for none. A stored number outside -1 to 1 goes to
    // the nearer end: 7 becomes 1 and -5 becomes -1.
    void storedFieldTypeIsTakenAsARadioGroupDoes_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("chosen");
        QTest::newRow("delimited") << 0 << 0;
        QTest::newRow("fixed") << 1 << 1;
        QTest::newRow("beyond the last") << 7 << 1;
        QTest::newRow("none") << -1 << -1;
        QTest::newRow("below none") << -5 << -1;
    }

    void storedFieldTypeIsTakenAsARadioGroupDoes()
    {
        QFETCH(int, stored);
        MemoryStore store;
        CurrentSettings current;
        // A full save comes first, because loading needs the other values; then FieldType alone is
        // overwritten.
        saveEditState(store, kyivstar(), current);
        RegistryKey key(store);
        key.openKey(kSettingsKey, false);
        key.writeInteger("FieldType", stored);
        SettingsEditState loaded;
        loadEditState(store, loaded);
        QTEST(loaded.fieldType, "chosen");
    }

    void loadStopsAtABadValue_data()
    {
        QTest::addColumn<bool>("wrongType");
        QTest::addColumn<QString>("message");
        // %file stands for the path of the settings file, which is known only once the temporary
        // folder exists.
        QTest::newRow("wrong type") << true << "%file: Invalid data type for 'lType'";
        QTest::newRow("missing") << false << "Failed to get data for 'lType'";
    }

    // Damages one value in the middle of the loading order and checks that the load throws there
    // and keeps what it had read by then.
    void loadStopsAtABadValue()
    {
        QFETCH(bool, wrongType);
        QTemporaryDir dir;
        const QString path = dir.filePath("s.reg");
        {
            // The block ends the store's life before the file is changed behind its back.
            RegFileStore store(path);
            CurrentSettings current;
            saveEditState(store, kyivstar(), current);
        }
        // Changed by hand outside the program.
        QByteArray reg = test::readFile(path);
        const QByteArray line = "\"lType\"=dword:00000000\r\n";
        // If the line were written differently the replacement would do nothing and the file would
        // stay good.
        QVERIFY(reg.contains(line));
        // Either the value turns into a string or its line goes away.
        reg.replace(line, wrongType ? "\"lType\"=\"0\"\r\n" : "");
        test::writeFile(path, reg);

        RegFileStore store(path);
        SettingsEditState s;
        try {
            loadEditState(store, s);
            QFAIL("no failure");
        } catch (const SettingsError &e) {
            QFETCH(QString, message);
            QCOMPARE(e.message(), message.replace("%file", path));
        }
        // What came before lType is shown, what comes after is not, and the
        // call-type list stays empty.
        QCOMPARE(s.telStr, QStringLiteral("Тел./"));
        // All positions are read before the first length, so the last position is there. Of the
        // lengths, lTime at index 1 was read and lType at index 2 was not.
        QCOMPARE(s.fields[7].position, QStringLiteral("7"));
        QCOMPARE(s.fields[1].length, QStringLiteral("0"));
        QCOMPARE(s.fields[2].length, QString());
        QCOMPARE(s.fDate, QString());
        QVERIFY(s.typeList.isEmpty());
    }

    // Fixes the order of the writes, the type of the stored values and what the save makes
    // current. The call-type key is deleted between the settings and the first pair.
    void saveWritesInItsOrder()
    {
        MemoryStore store;
        CurrentSettings current;
        SettingsEditState s = kyivstar();
        // Two pairs keep the expected log short; pair 0 becomes Param0 and Val0, pair 1 Param1 and
        // Val1.
        s.typeList = {{"Роуминг", "R"}, {"SMS-ка", "S"}};
        saveEditState(store, s, current);
        const QStringList expected = {
            "DP",     "FF",      "DBConn",    "OperGSM", "Razdelit", "TelStr",
            "zData",  "zTime",   "zType",     "zDir",    "zNum",     "zLen",
            "zPrice", "zPriceS", "lData",     "lTime",   "lType",    "lDir",
            "lNum",   "lLen",    "lPrice",    "lPriceS", "fDate",    "fTime",
            "fPrice", "fCall",   "FieldType", "PozTel",  "LTel",     "delete " + kTypeStrKey,
            "Param0", "Val0",    "Param1",    "Val1",
        };
        QCOMPARE(store.log, expected);
        // Positions are stored as integers, formats as text.
        QCOMPARE(store.value(kSettingsKey, "zData")->type, quint32(RegType::DWord));
        QCOMPARE(store.value(kSettingsKey, "fDate")->type, quint32(RegType::String));
        QCOMPARE(text(store, kTypeStrKey, "Param1"), QStringLiteral("SMS-ка"));
        QCOMPARE(text(store, kTypeStrKey, "Val1"), QStringLiteral("S"));

        QCOMPARE(current.logFolder, QStringLiteral("/srv/logs"));
        QCOMPARE(current.fileMask, QStringLiteral("calls*.txt"));
        QCOMPARE(current.profile.operGSM, QStringLiteral("Киевстар"));
        QCOMPARE(current.profile.phonePosition, 8);
        QCOMPARE(current.profile.fields[FieldPriceS].position, 7);
        QCOMPARE(current.typeMap, s.typeList);
    }

    // A text that is no number stops the save at its field: DP and FF are
    // stored (with DBConn), the current location and operator and the fields before it
    // are taken, nothing else is.
    void badNumberStopsTheSaveAtItsField_data()
    {
        QTest::addColumn<QString>("field"); // which text is bad
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QStringList>("taken"); // profile fields that hold the new values
        QTest::newRow("first position, empty") << "zData"
                                               << "" << QStringList{};
        QTest::newRow("last position") << "zPriceS"
                                       << "7x"
                                       << QStringList{"zData", "zTime", "zType", "zDir", "zNum", "zLen", "zPrice"};
        // A bad length comes after all positions, the delimiter and the phone label, so these are
        // already taken, as is the length in front of it.
        QTest::newRow("a length") << "lTime"
                                  << "one"
                                  << QStringList{"zData",  "zTime",   "zType",          "zDir",   "zNum", "zLen",
                                                 "zPrice", "zPriceS", "fieldDelimiter", "telStr", "lData"};
        QTest::newRow("phone position") << "PozTel"
                                        << " " << QStringList{"zData", "zTime",  "zType",   "zDir",           "zNum",
                                                              "zLen",  "zPrice", "zPriceS", "fieldDelimiter", "telStr",
                                                              "lData", "lTime",  "lType",   "lDir",           "lNum",
                                                              "lLen",  "lPrice", "lPriceS"};
        // Digits only, but beyond 2147483647, so a number out of range stops the save just as
        // letters do.
        QTest::newRow("phone length") << "LTel"
                                      << "9999999999"
                                      << QStringList{"zData", "zTime",  "zType",   "zDir",           "zNum",
                                                     "zLen",  "zPrice", "zPriceS", "fieldDelimiter", "telStr",
                                                     "lData", "lTime",  "lType",   "lDir",           "lNum",
                                                     "lLen",  "lPrice", "lPriceS", "phonePosition"};
    }

    // Puts one bad text into a state that is otherwise good and checks how far the save came:
    // which values reached the store, which profile fields are new and which are still old.
    void badNumberStopsTheSaveAtItsField()
    {
        QFETCH(QString, field);
        QFETCH(QString, bad);
        QFETCH(QStringList, taken);

        MemoryStore store;
        RegistryKey key(store);
        // A pair from an earlier save. It must survive, which shows that the call-type key was not
        // deleted.
        key.openKey(kTypeStrKey, true);
        key.writeString("Param0", "old");
        // Setting up wrote a value of its own, which would otherwise stand in the log compared
        // below.
        store.log.clear();

        // Every value of the new state differs from the old current one.
        SettingsEditState s;
        s.operGSM = "UMC (без разд.)";
        applyPreset(s.operGSM, s);
        s.logFolder = "/new";
        const QStringList positions = {"zData", "zTime", "zType", "zDir", "zNum", "zLen", "zPrice", "zPriceS"};
        const QStringList lengths = {"lData", "lTime", "lType", "lDir", "lNum", "lLen", "lPrice", "lPriceS"};
        // The place in the list is the field index: lTime is second among the lengths, so its text
        // goes into fields[1].length. PozTel and LTel are no fields and have members of their own.
        if (positions.contains(field))
            s.fields[int(positions.indexOf(field))].position = bad;
        else if (lengths.contains(field))
            s.fields[int(lengths.indexOf(field))].length = bad;
        else if (field == "PozTel")
            s.phonePosition = bad;
        else
            s.lTel = bad;

        CurrentSettings current;
        // Old values that the preset does not use, so for each field it can be told whether the
        // save took it.
        current.profile.telStr = current.profile.fieldDelimiter = current.profile.fDate = "old";
        current.profile.fieldType = 5;
        current.profile.fields.fill({-1, -1});
        current.profile.phonePosition = current.profile.lTel = -1;
        current.typeMap = {{"old", "old"}};

        try {
            saveEditState(store, s, current);
            QFAIL("no failure");
        } catch (const SettingsError &e) {
            // The message quotes the text as typed, even when it is empty or a single blank.
            QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(bad));
        }
        QCOMPARE(store.log, (QStringList{"DP", "FF", "DBConn"}));
        QCOMPARE(text(store, kTypeStrKey, "Param0"), QStringLiteral("old"));
        QCOMPARE(current.logFolder, QStringLiteral("/new"));
        QCOMPARE(current.fileMask, QStringLiteral("UMC*.*"));
        QCOMPARE(current.profile.operGSM, QStringLiteral("UMC (без разд.)"));
        QCOMPARE(current.typeMap, (CallTypeMap{{"old", "old"}}));

        const LogFormatProfile &p = current.profile;
        // For each profile field, whether it holds the preset's value now. The fixed-layout preset
        // has no delimiter, so there the new value is an empty text.
        const QMap<QString, bool> isNew = {
            {"zData", p.fields[FieldData].position == 59},
            {"zTime", p.fields[FieldTime].position == 72},
            {"zType", p.fields[FieldType].position == 52},
            {"zDir", p.fields[FieldDir].position == 17},
            {"zNum", p.fields[FieldNum].position == 36},
            {"zLen", p.fields[FieldLen].position == 81},
            {"zPrice", p.fields[FieldPrice].position == 101},
            {"zPriceS", p.fields[FieldPriceS].position == 90},
            {"fieldDelimiter", p.fieldDelimiter.isEmpty()},
            {"telStr", p.telStr == "Моб.номер:"},
            {"lData", p.fields[FieldData].length == 10},
            {"lTime", p.fields[FieldTime].length == 8},
            {"lType", p.fields[FieldType].length == 5},
            {"lDir", p.fields[FieldDir].length == 19},
            {"lNum", p.fields[FieldNum].length == 15},
            {"lLen", p.fields[FieldLen].length == 8},
            {"lPrice", p.fields[FieldPrice].length == 10},
            {"lPriceS", p.fields[FieldPriceS].length == 10},
            {"phonePosition", p.phonePosition == 40},
            {"lTel", p.lTel == 7},
            {"fDate", p.fDate == "dd.mm.yyyy"},
            {"fieldType", p.fieldType == 1},
        };
        // Checks both ways: a field in taken must be new and one not in taken must be old. No row
        // lists fDate, fieldType or lTel, so these must stay old in each case.
        for (auto it = isNew.begin(); it != isNew.end(); ++it)
            QVERIFY2(it.value() == taken.contains(it.key()), qPrintable(it.key()));
    }

    // The store refuses zLen, so the save throws there: zNum is the last value written, and the
    // call-type key is not reached.
    void failedWriteStopsTheSave()
    {
        MemoryStore store;
        store.refusedValues = {"zLen"};
        CurrentSettings current;
        try {
            saveEditState(store, kyivstar(), current);
            QFAIL("no failure");
        } catch (const SettingsError &e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to set data for 'zLen'"));
        }
        QCOMPARE(store.log.last(), QStringLiteral("zNum"));
        QVERIFY(!store.keyExists(kTypeStrKey));
        // The current settings were all taken before the writing began.
        QCOMPARE(current.profile.lTel, 7);
        QCOMPARE(current.typeMap.size(), 12);
    }

    // When the settings key cannot be opened the save does not throw. It leaves the current
    // settings alone, the map included, and still rewrites the call types in the store.
    void keyThatCannotBeOpenedOnlyRewritesTheMap()
    {
        MemoryStore store;
        store.refusedKeys = {kSettingsKey};
        CurrentSettings current;
        current.logFolder = "/kept";
        current.typeMap = {{"kept", "kept"}};
        const SettingsEditState s = kyivstar();
        saveEditState(store, s, current);
        QCOMPARE(current.logFolder, QStringLiteral("/kept"));
        QCOMPARE(current.profile, LogFormatProfile());
        QCOMPARE(current.typeMap, (CallTypeMap{{"kept", "kept"}}));
        QCOMPARE(store.log.first(), "delete " + kTypeStrKey);
        // The last of the preset's twelve pairs, numbered from 0, so the whole list was written.
        QCOMPARE(text(store, kTypeStrKey, "Val11"), QStringLiteral("Телефония"));
    }

    void emptyListLeavesAnEmptySubkey()
    {
        QTemporaryDir dir;
        RegFileStore store(dir.filePath("s.reg"));
        CurrentSettings current;
        saveEditState(store, kyivstar(), current);
        // Twelve pairs, each with a Param and a Val.
        QCOMPARE(store.valueNames(kTypeStrKey).size(), 24);

        SettingsEditState s = kyivstar();
        s.typeList.clear();
        saveEditState(store, s, current);
        // The key is deleted and made again even with nothing to put in it, so an empty list can
        // be told from one never saved.
        QVERIFY(store.keyExists(kTypeStrKey));
        QVERIFY(store.valueNames(kTypeStrKey).isEmpty());
        QVERIFY(current.typeMap.isEmpty());
    }

    // Saves twelve pairs and then two. Without deleting the key in between, Param2 to Val11 would
    // stay and come back on the next load.
    void shorterListLeavesNoStalePairs()
    {
        MemoryStore store;
        CurrentSettings current;
        saveEditState(store, kyivstar(), current);
        SettingsEditState s = kyivstar();
        s.typeList.resize(2);
        saveEditState(store, s, current);
        QCOMPARE(store.valueNames(kTypeStrKey), (QList<QString>{"Param0", "Val0", "Param1", "Val1"}));
    }

    // The store keeps every pair and the whole texts; the current map keeps
    // every pair with the texts cut to 100 characters.
    void longListsAndLongTexts()
    {
        QTemporaryDir dir;
        RegFileStore store(dir.filePath("s.reg"));
        SettingsEditState s = kyivstar();
        s.typeList.clear();
        // The names run through 32 letters, so pairs 0 and 32 share one and must both stay. The
        // log texts vary in length: "7" gives 60 characters, "42" gives 120 and "149" gives 180,
        // cut to 150, so both sides of the limit of 100 are covered.
        for (int i = 0; i < 150; ++i)
            s.typeList.append(
                CallTypePair{QString(150, QChar(u'А' + i % 32)), QString::number(i).repeated(60).left(150)});
        CurrentSettings current;
        saveEditState(store, s, current);

        QCOMPARE(text(store, kTypeStrKey, "Param149"), s.typeList.at(149).typeName);
        QCOMPARE(text(store, kTypeStrKey, "Val149").size(), 150);
        QCOMPARE(current.typeMap.size(), 150);
        for (qsizetype i = 0; i < current.typeMap.size(); ++i) {
            // left(100) leaves a shorter text whole, so the same line holds for the 60-character
            // texts.
            QCOMPARE(current.typeMap.at(i).typeName, s.typeList.at(i).typeName.left(100));
            QCOMPARE(current.typeMap.at(i).logText, s.typeList.at(i).logText.left(100));
        }

        SettingsEditState loaded;
        loadEditState(store, loaded);
        // Loaded from the store, the texts have their full length again; the cut applies to the
        // current map alone.
        QCOMPARE(loaded.typeList, s.typeList);
    }

    // The texts are converted before they are stored: " +12" loses its blank and sign, and
    // negative numbers come back unchanged from the 32-bit value, down to the smallest.
    void numbersAreStoredAsIntegers()
    {
        MemoryStore store;
        SettingsEditState s = kyivstar();
        s.fields[0].position = " +12";
        s.fields[7].length = "-2147483648";
        // No button chosen, which is stored like any other number.
        s.fieldType = -1;
        CurrentSettings current;
        saveEditState(store, s, current);
        QCOMPARE(integer(store, "zData"), 12);
        QCOMPARE(integer(store, "lPriceS"), std::numeric_limits<qint32>::min());
        QCOMPARE(integer(store, "FieldType"), -1);
        QCOMPARE(integer(store, "PozTel"), 8);
    }
};

QTEST_GUILESS_MAIN(TestSettingsEdit)
#include "test_settingsedit.moc"
