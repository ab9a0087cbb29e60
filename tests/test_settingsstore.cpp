/*
 * Exercises the settings layer by running loadSettings and saveReportOptions against .reg files on
 * disk and comparing the outcome with the options, the current settings, the raw values or the
 * file's bytes. Input comes either from hand-written .reg text or from values set through a store,
 * and a second store on the same path often shows what really reached the file. Expected failures
 * arrive as SettingsError, whose message is checked too. The tests share one temporary folder, so
 * each keeps to its own file names and none depends on another having run.
 */
#include "base/regfilestore.h"
#include "base/settings.h"
#include "testsupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace telvoro;

namespace {

// The main key as the first start leaves it.
const QByteArray kFirstStartKey = "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n"
                                  "\"DB\"=hex:00,00,00,00,e0,80,e2,40\r\n\"DE\"=hex:00,00,00,00,a0,84,e2,40\r\n";

QByteArray littleEndianDouble(double d)
{
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &d, 8);
    return bytes;
}

// A store whose writes fail, to see how the writers report it.
class FailingWrites final : public SettingsStore
{
public:
    // Keeps a reference only, so the wrapped store must outlive this object.
    explicit FailingWrites(SettingsStore &inner)
        : m_inner(inner)
    {
    }
    bool keyExists(const QString &key) override { return m_inner.keyExists(key); }
    // Passes through, so that a save gets past making the key and fails at its first value, which
    // is the name the error must carry.
    bool createKey(const QString &key) override { return m_inner.createKey(key); }
    std::optional<RegValue> value(const QString &key, const QString &name) override { return m_inner.value(key, name); }
    QList<QString> valueNames(const QString &key) override { return m_inner.valueNames(key); }
    // Reports failure without touching the wrapped store.
    bool setValue(const QString &, const QString &, const RegValue &) override { return false; }
    bool deleteKey(const QString &key) override { return m_inner.deleteKey(key); }

private:
    SettingsStore &m_inner;
};

} // namespace

// Qt Test runs the private slots on one instance. A slot ending in _data fills the rows for the
// slot of the same name, which then runs once per row.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and removes its files with it. A new test that reuses a
    // name from another would start from that test's leftovers instead of a missing file.
    QTemporaryDir m_dir;
    QString storePath(const char *name) { return m_dir.filePath(QString::fromLatin1(name)); }

    // A store file holding the given .reg body under the header.
    QString storeWith(const char *name, const QByteArray &body)
    {
        const QString path = storePath(name);
        // The body follows the header directly, so it has to begin with its own key line in
        // brackets.
        test::writeFile(path, "Windows Registry Editor Version 5.00\r\n\r\n" + body);
        return path;
    }

private slots:
    // Each value's row stands at its place, so its name leads back to it.
    void schemaNamesLeadBackToTheirValues()
    {
        // Goes from index to name and back. A table row out of its enum order would give the name
        // of one value and find another.
        for (int i = 0; i < kSettingValueCount; ++i) {
            const SettingValue value = SettingValue(i);
            QCOMPARE(findSettingValue(valueName(value)), std::optional<SettingValue>(value));
        }
        // A field's position and length are separate values, told apart by the prefix z or l
        // before the field's name.
        QCOMPARE(valueName(positionValue(FieldPriceS)), QStringLiteral("zPriceS"));
        QCOMPARE(valueName(lengthValue(FieldData)), QStringLiteral("lData"));
        QCOMPARE(storedType(SettingValue::TypeList), StoredType::Boolean);
        QCOMPARE(storedType(SettingValue::DE), StoredType::DateTime);
        QCOMPARE(findSettingValue("opergsm"),
                 std::optional<SettingValue>(SettingValue::OperGSM)); // as the store compares
        // The numbered names of the type list have no row in the schema, since their count is
        // open.
        QCOMPARE(findSettingValue("Param0"), std::nullopt);
    }

    // With no file at the path, the load itself has to create the key and its initial values.
    void firstStartWritesTheInitialValues()
    {
        RegFileStore store(storePath("first.reg"));
        ReportOptions options;
        CurrentSettings current;
        loadSettings(store, options, current);

        QCOMPARE(store.value(kSettingsKey, QStringLiteral("DB")), RegValue::binary(littleEndianDouble(37895.0)));
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("DE")), RegValue::binary(littleEndianDouble(37925.0)));
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("DP")), RegValue::string(QString()));
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("FF")), RegValue::string(QStringLiteral("calls*.txt")));
        // Exactly DB, DE, DP and FF. The switches get no value at the first start, so later loads
        // must cope without them.
        QCOMPARE(store.valueNames(kSettingsKey).size(), 4);
        QVERIFY(!store.keyExists(kTypeStrKey));

        // The current settings are not changed by the first start.
        QVERIFY(current.logFolder.isEmpty());
        QVERIFY(current.fileMask.isEmpty());
        QCOMPARE(current.profile, LogFormatProfile{});
        QVERIFY(current.typeMap.isEmpty());
        // These are the defaults of ReportOptions. Other tests set the opposite values to make a
        // reset or a lost value visible.
        QVERIFY(!options.abon && !options.countBalancePrice && options.countReferencePrice && !options.usersBoxVisible);

        // A second load reads what the first wrote.
        loadSettings(store, options, current);
        // The file mask was empty after the first load, so the initial values reach the current
        // settings only from the second load on.
        QCOMPARE(options.from, 37895.0);
        QCOMPARE(current.fileMask, QStringLiteral("calls*.txt"));
    }

    void reportOptionsRoundTrip()
    {
        RegFileStore store(storePath("options.reg"));
        ReportOptions saved;
        // The fraction is part of a day, so .75 stands for 18 hours. Rounding to whole days on
        // either way would lose it.
        saved.from = 38000.75; // a time of day is kept
        saved.to = 38010.0;
        saved.abon = true;
        saved.countBalancePrice = true;
        // All four switches are set against their defaults, so one that was not saved or not read
        // would come back wrong.
        saved.countReferencePrice = false;
        saved.usersBoxVisible = true;
        saveReportOptions(store, saved);
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("Abon")), RegValue::fromDWord(1));
        // Switches are stored as DWORD 1 or 0. An off switch is written as 0 rather than left out,
        // because a missing value leaves the loaded option as it was.
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("Sprav")), RegValue::fromDWord(0));

        ReportOptions loaded;
        CurrentSettings current;
        loadSettings(store, loaded, current);
        QCOMPARE(loaded.from, 38000.75);
        QCOMPARE(loaded.to, 38010.0);
        QVERIFY(loaded.abon && loaded.countBalancePrice && !loaded.countReferencePrice && loaded.usersBoxVisible);
    }

    // The two dates are present because a load fails without them. The switches may be absent, and
    // then the caller's values stay.
    void missingReportOptionsAreSkippedAndTheRestIsRead()
    {
        const QString path = storeWith("partial.reg", "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n"
                                                      "\"DB\"=hex:00,00,00,00,e0,80,e2,40\r\n"
                                                      "\"DE\"=hex:00,00,00,00,a0,84,e2,40\r\n"
                                                      "\"DP\"=\"C:\\\\Logs\"\r\n"
                                                      "\"FF\"=\"UMC*.*\"\r\n"
                                                      // Profile integers without OperGSM are not read at all.
                                                      "\"zData\"=dword:00000007\r\n");
        RegFileStore store(path);
        ReportOptions options;
        options.abon = true; // as the controls hold them
        options.usersBoxVisible = true;
        CurrentSettings current;
        // Differs from the 7 in the file, so the check below tells a skipped profile from one that
        // was read.
        current.profile.fields[FieldData].position = 3;
        loadSettings(store, options, current);
        QVERIFY(options.abon);
        QVERIFY(options.usersBoxVisible); // never switched back to the tree
        QCOMPARE(current.logFolder, QStringLiteral("C:\\Logs"));
        QCOMPARE(current.fileMask, QStringLiteral("UMC*.*"));
        QCOMPARE(current.profile.fields[FieldData].position, 3);
    }

    void typeStrRules()
    {
        // Longer than the 100 characters a type name may have. Each letter takes two bytes in
        // UTF-8, so the check also shows that the limit counts characters, not bytes.
        const QString longName = QString(150, u'Ж');
        const QByteArray body = kFirstStartKey +
                                "[HKEY_CURRENT_USER\\Software\\Qorvent\\TypeStr]\r\n"
                                "\"Param0\"=\"" +
                                longName.toUtf8() +
                                "\"\r\n"
                                "\"Val0\"=\"Исходящий  GSM-GSM\"\r\n"
                                "\"Param1\"=\"SMS-ка\"\r\n"  // no Val1: empty log text
                                "\"Param3\"=\"Роуминг\"\r\n" // after the gap: not read
                                "\"Val3\"=\"VNMVI\"\r\n";
        RegFileStore store(storeWith("typestr.reg", body));
        ReportOptions options;
        CurrentSettings current;
        // The load must replace this pair. If it appended instead, the size below would be 3.
        current.typeMap = {{QStringLiteral("old"), QStringLiteral("pair")}};
        loadSettings(store, options, current);
        // Reading counts up from Param0 and ends at the first missing number: 0 and 1 are found, 2
        // is not, so 3 is never reached.
        QCOMPARE(current.typeMap.size(), 2);
        QCOMPARE(current.typeMap.at(0).typeName, longName.left(100));
        // The double space inside the text must survive, as the log text is kept exactly.
        QCOMPARE(current.typeMap.at(0).logText, QStringLiteral("Исходящий  GSM-GSM"));
        QCOMPARE(current.typeMap.at(1).typeName, QStringLiteral("SMS-ка"));
        QCOMPARE(current.typeMap.at(1).logText, QString());
    }

    // The 100 in the rules above limits the length of a name, not the number of pairs.
    void typeStrBeyondAHundredPairsIsKept()
    {
        QByteArray body = kFirstStartKey + "[HKEY_CURRENT_USER\\Software\\Qorvent\\TypeStr]\r\n";
        // The type name is the same in every pair, so this also shows that pairs with equal names
        // are kept apart and not merged.
        for (int n = 0; n < 130; ++n)
            body += "\"Param" + QByteArray::number(n) + "\"=\"Роуминг\"\r\n\"Val" + QByteArray::number(n) + "\"=\"T" +
                    QByteArray::number(n) + "\"\r\n";
        RegFileStore store(storeWith("many.reg", body));
        ReportOptions options;
        CurrentSettings current;
        loadSettings(store, options, current);
        QCOMPARE(current.typeMap.size(), 130);
        QCOMPARE(current.typeMap.last().logText, QStringLiteral("T129"));
    }

    // Each row is the content of the main key and the message it must give. %file stands for the
    // store's path, which is known only when the row runs. A wrong type names the file, while a
    // missing value gives only its name.
    void handChangedStoreStopsTheReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Valid dates put before the rows about other values. Without them the load would stop at
        // DB or DE and never get to the value under test.
        const QByteArray dates = "\"DB\"=hex:00,00,00,00,e0,80,e2,40\r\n\"DE\"=hex:00,00,00,00,a0,84,e2,40\r\n";
        QTest::newRow("date as string") << QByteArray("\"DB\"=\"01.10.2003\"\r\n")
                                        << QStringLiteral("%file: Invalid data type for 'DB'");
        // The type is binary as it should be, but a date needs all 8 bytes of a double.
        QTest::newRow("date of 4 bytes") << QByteArray("\"DB\"=hex:00,00,00,00\r\n")
                                         << QStringLiteral("%file: Invalid data type for 'DB'");
        QTest::newRow("missing DE") << QByteArray("\"DB\"=hex:00,00,00,00,e0,80,e2,40\r\n")
                                    << QStringLiteral("Failed to get data for 'DE'");
        QTest::newRow("boolean as string")
            << (dates + "\"Abon\"=\"yes\"\r\n") << QStringLiteral("%file: Invalid data type for 'Abon'");
        QTest::newRow("DP as DWORD") << (dates + "\"DP\"=dword:00000001\r\n")
                                     << QStringLiteral("%file: Invalid data type for 'DP'");
        // A date that holds no day would give reports without a bound.
        QTest::newRow("date not a number") << QByteArray("\"DB\"=hex:00,00,00,00,00,00,f8,7f\r\n")
                                           << QStringLiteral("%file: Invalid data type for 'DB': nan — не дата");
        // DB is valid here, so that the reading gets as far as DE.
        QTest::newRow("date infinite") << (QByteArray("\"DB\"=hex:00,00,00,00,e0,80,e2,40\r\n") +
                                           "\"DE\"=hex:00,00,00,00,00,00,f0,7f\r\n")
                                       << QStringLiteral("%file: Invalid data type for 'DE': inf — не дата");
        QTest::newRow("date after the year 9999")
            << QByteArray("\"DB\"=hex:00,00,00,00,60,e3,46,41\r\n")
            << QStringLiteral("%file: Invalid data type for 'DB': 3000000 — не дата");
        // OperGSM makes the load read the profile integers. zData is there and is taken, then
        // zTime is missing and ends the reading.
        QTest::newRow("profile integer missing") << (dates + "\"OperGSM\"=\"Киевстар\"\r\n\"zData\"=dword:00000001\r\n")
                                                 << QStringLiteral("Failed to get data for 'zTime'");
    }

    void handChangedStoreStopsTheReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        RegFileStore store(storeWith("bad.reg", "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n" + body));
        ReportOptions options;
        CurrentSettings current;
        try {
            loadSettings(store, options, current);
            QFAIL("the reading went through");
        } catch (const SettingsError &e) {
            // Works on a copy, because replace changes the string it is called on.
            QCOMPARE(e.message(), QString(message).replace(QStringLiteral("%file"), store.path()));
        }
        // The other rows fail before the profile is reached, so only this one can show a partly
        // applied load.
        if (QByteArray(QTest::currentDataTag()) == "profile integer missing") {
            // What was read before the failing value stays applied.
            QCOMPARE(current.profile.operGSM, QStringLiteral("Киевстар"));
            QCOMPARE(current.profile.fields[FieldData].position, 1);
            // The report options stay as well: a failed load does not put back the values it has
            // already set.
            QCOMPARE(options.from, 37895.0);
        }
    }

    // A save must turn a false from setValue into an error that names the value. DB is written
    // first, so it is the one reported.
    void failedWritesAreReported()
    {
        RegFileStore inner(storePath("ro.reg"));
        FailingWrites store(inner);
        try {
            saveReportOptions(store, ReportOptions{});
            QFAIL("the write went through");
        } catch (const SettingsError &e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to set data for 'DB'"));
        }
    }

    void storeThatCannotBeWrittenSaysWhereAndWhy()
    {
        // The store's folder would have to be made inside a file.
        test::writeFile(storePath("plain-file"), "x");
        // The path runs through a regular file, so the system refuses the folder with ENOTDIR
        // whatever the user's rights are.
        const QString path = storePath("plain-file") + QStringLiteral("/sub/store.reg");
        RegFileStore store(path);
        ReportOptions options;
        CurrentSettings current;
        try {
            // The load has to write here, since a missing store means a first start.
            loadSettings(store, options, current);
            QFAIL("the first start went through without a store");
        } catch (const SettingsError &e) {
            // The reason is compared with the system's own text for ENOTDIR, as that text depends
            // on the platform and language.
            QVERIFY2(e.message().contains(path) && e.message().contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))),
                     qPrintable(e.message()));
        }
        try {
            // The earlier failure must not make the store accept values it cannot keep.
            saveReportOptions(store, options);
            QFAIL("the report options were taken without a store");
        } catch (const SettingsError &e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // A key whose writing failed must not linger in memory, or the next load would take it for
        // an existing store.
        QVERIFY(!store.keyExists(kSettingsKey));
    }

    // Groups nest: changes are visible through the store at once, but the file is replaced only
    // when the outermost group stores.
    void groupedChangesReplaceTheFileOnce()
    {
        const QString path = storePath("group.reg");
        RegFileStore store(path);
        QVERIFY(store.createKey(kSettingsKey));
        QVERIFY(store.setValue(kSettingsKey, QStringLiteral("FF"), RegValue::string(QStringLiteral("old"))));
        // The bytes with the old mask, to prove below that the file was not touched in between.
        const QByteArray before = test::readFile(path);
        {
            SettingsWriteGroup outer(store);
            {
                SettingsWriteGroup inner(store);
                QVERIFY(store.setValue(kSettingsKey, QStringLiteral("FF"), RegValue::string(QStringLiteral("new"))));
                QVERIFY(store.createKey(kTypeStrKey));
                QVERIFY(store.setValue(kTypeStrKey, QStringLiteral("Param0"), RegValue::string(QStringLiteral("x"))));
                // Only closes the inner level. The outer group is still open, so nothing may reach
                // the disk yet.
                inner.store();
            }
            // Read back from the group, while the file still holds the old text.
            QCOMPARE(store.value(kSettingsKey, QStringLiteral("FF"))->text, QStringLiteral("new"));
            QCOMPARE(test::readFile(path), before);
            // Removes a key made inside the inner group, so the file never gets to hold it.
            QVERIFY(store.deleteKey(kTypeStrKey));
            outer.store();
        }
        // A fresh store has no memory of the group and can only show what the file holds.
        RegFileStore reread(path);
        QCOMPARE(reread.value(kSettingsKey, QStringLiteral("FF"))->text, QStringLiteral("new"));
        QVERIFY(!reread.keyExists(kTypeStrKey));

        // A group left by a failure stores what was written before it.
        try {
            // No call to store() here. The exception destroys the group, and its destructor has to
            // write DP.
            SettingsWriteGroup group(store);
            store.setValue(kSettingsKey, QStringLiteral("DP"), RegValue::string(QStringLiteral("/logs")));
            throw SettingsError(QStringLiteral("a field that does not convert"));
        } catch (const SettingsError &) {
        }
        QCOMPARE(RegFileStore(path).value(kSettingsKey, QStringLiteral("DP"))->text, QStringLiteral("/logs"));
    }

    void largeFilesAreReadAndWrittenInLinearTime()
    {
        // 60,000 values: one pass each way takes well under a second; a
        // lookup that scans the values before it takes a minute or more.
        constexpr int kPairs = 30000;
        const QString path = storePath("large.reg");
        {
            // The first-start values, so that the map is read below.
            RegFileStore store(path);
            // Without DB and DE the load in the timed part would stop before the type list.
            ReportOptions options;
            CurrentSettings current;
            loadSettings(store, options, current);
        }
        QElapsedTimer clock;
        clock.start();
        {
            RegFileStore store(path);
            // Collects the 60,000 values into one replacement of the file. Otherwise the time
            // would measure repeated file writes rather than the lookups.
            SettingsWriteGroup group(store);
            QVERIFY(store.createKey(kTypeStrKey));
            for (int i = 0; i < kPairs; ++i) {
                store.setValue(kTypeStrKey, QStringLiteral("Param%1").arg(i), RegValue::string(QStringLiteral("Тип")));
                store.setValue(kTypeStrKey, QStringLiteral("Val%1").arg(i), RegValue::string(QString::number(i)));
            }
            group.store();
        }
        // Returns the writing time and starts the clock again for the reading. The group's scope
        // has closed by then, so its write is counted.
        const qint64 writeMs = clock.restart();

        RegFileStore store(path);
        ReportOptions options;
        CurrentSettings current;
        loadSettings(store, options, current);
        QCOMPARE(current.typeMap.size(), kPairs);
        QCOMPARE(current.typeMap.last().logText, QString::number(kPairs - 1));
        const QList<QString> names = store.valueNames(kTypeStrKey);
        QCOMPARE(names.size(), 2 * kPairs);
        // Looks up every name on its own, so a slow search by name shows in the reading time even
        // if the load is fast.
        for (const QString &name : names)
            QVERIFY(store.value(kTypeStrKey, name));
        const qint64 readMs = clock.elapsed();
        // The limit lies far above a linear pass and far below the slow case, so a busy machine
        // does not fail the test.
        QVERIFY2(writeMs < 15000 && readMs < 15000,
                 qPrintable(QStringLiteral("writing took %1 ms, reading %2 ms").arg(writeMs).arg(readMs)));
    }

    void regFileRoundTripKeepsEveryValue()
    {
        RegFileStore store(storePath("round.reg"));
        QVERIFY(store.createKey(kSettingsKey));
        // Each value strains one part of the text format: quotes and a final backslash next to the
        // closing quote, a line break inside a string, letters beyond ASCII, the top bit of a
        // DWORD, and zero bytes. The byte array gives its length because the literal begins with a
        // zero, which would otherwise end it.
        const QList<std::pair<QString, RegValue>> values = {
            {QStringLiteral("Quoted"), RegValue::string(QStringLiteral("a \"b\" C:\\dir\\"))},
            {QStringLiteral("Lines"), RegValue::string(QStringLiteral("one\r\ntwo"))},
            {QStringLiteral("Cyrillic"), RegValue::string(QStringLiteral("Тел./"))},
            {QStringLiteral("Negative"), RegValue::fromDWord(quint32(-5))},
            {QStringLiteral("Bytes"), RegValue::binary(QByteArray("\x00\xff\x10", 3))},
        };
        for (const auto &[name, value] : values)
            QVERIFY(store.setValue(kSettingsKey, name, value));

        // Reads the file anew, so the comparison covers both the escaping on writing and its
        // undoing on reading.
        RegFileStore reread(store.path());
        QCOMPARE(reread.valueNames(kSettingsKey).size(), values.size());
        for (const auto &[name, value] : values)
            QCOMPARE(reread.value(kSettingsKey, name.toLower()), value); // names ignore case
        RegistryKey key(reread);
        QVERIFY(key.openKey(kSettingsKey, false));
        // The DWORD is stored unsigned, as 4294967291, and has to come back as the signed -5.
        QCOMPARE(key.readInteger(QStringLiteral("Negative")), -5);
    }

    // One store stays open while the file changes under it. The store must notice the edit by
    // itself and read the new text, whatever the encoding.
    void handEditsAreSeenAndUtf16FilesRead()
    {
        const QString path = storePath("edited.reg");
        RegFileStore store(path);
        QVERIFY(store.createKey(kSettingsKey));
        QVERIFY(store.setValue(kSettingsKey, QStringLiteral("FF"), RegValue::string(QStringLiteral("a"))));

        // As regedit writes it: UTF-16 with a byte-order mark.
        const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n\"FF\"=\"Звонки*.txt\"\r\n"
                                            "\"Hex\"=hex:01,02,\\\r\n  03\r\n");
        // The bytes ff fe mark little-endian UTF-16, hence the low byte of each character is
        // appended first.
        QByteArray utf16("\xff\xfe");
        for (QChar c : text) {
            utf16.append(char(c.unicode() & 0xff));
            utf16.append(char(c.unicode() >> 8));
        }
        // Taken before the file is overwritten, since the new time is set relative to the old one.
        const QDateTime stored = QFileInfo(path).lastModified();
        test::writeFile(path, utf16);
        // A different modification time, though written within the same tick.
        QFile edited(path);
        // Qt sets file times through an open handle only.
        QVERIFY(edited.open(QIODevice::ReadWrite));
        QVERIFY(edited.setFileTime(stored.addSecs(1), QFileDevice::FileModificationTime));
        edited.close();
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("FF"))->text, QStringLiteral("Звонки*.txt"));
        QCOMPARE(store.value(kSettingsKey, QStringLiteral("Hex"))->data, QByteArray("\x01\x02\x03"));
    }

    // Each row is a file the store must refuse as a whole. Reading what it can and saving later
    // would destroy the rest of the user's text.
    void unparsableFileIsNamedAndNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n");
        QTest::newRow("bad dword") << QByteArray("Windows Registry Editor Version 5.00\r\n"
                                                 "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n\"A\"=dword:xyz\r\n");
        QTest::newRow("open quote") << QByteArray("Windows Registry Editor Version 5.00\r\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n\"A\"=\"abc\r\n");
        // The length is given because the content starts with a zero byte.
        QTest::newRow("binary junk") << QByteArray("\x00\x01\xfe\x80garbage", 11);
        // Hand-edited UTF-16: read with U+FFFD in place of the broken
        // character, it would be saved changed.
        const auto utf16 = [](const QString &text) {
            QByteArray bytes("\xff\xfe");
            for (QChar c : text) {
                bytes.append(char(c.unicode() & 0xff));
                bytes.append(char(c.unicode() >> 8));
            }
            return bytes;
        };
        // Stops inside the quoted string, so that each row below can put its damage there and then
        // close the quote.
        const QString reg = QStringLiteral("Windows Registry Editor Version 5.00\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n\"DP\"=\"Логи");
        // The extra single byte makes the length odd, so the last UTF-16 unit is incomplete.
        QTest::newRow("UTF-16 ending in half a character") << utf16(reg + QStringLiteral("\"\r\n")) + '\n';
        // A high surrogate needs a low one after it, but the closing quote follows.
        QTest::newRow("UTF-16 with a lone surrogate") << utf16(reg + QChar(0xd800) + QStringLiteral("\"\r\n"));
        // A low surrogate with no high one before it.
        QTest::newRow("UTF-16 with a lone low surrogate") << utf16(reg + QChar(0xdc00) + QStringLiteral("x\"\r\n"));
    }

    void unparsableFileIsNamedAndNeverOverwritten()
    {
        QFETCH(QByteArray, content);
        const QString path = storePath("broken.reg");
        test::writeFile(path, content);
        RegFileStore store(path);
        ReportOptions options;
        CurrentSettings current;
        try {
            loadSettings(store, options, current);
            QFAIL("a broken file was accepted");
        } catch (const SettingsError &e) {
            QVERIFY2(e.message().startsWith(path), qPrintable(e.message()));
        }
        // Saving has to fail too. It would otherwise replace a file whose content was never
        // understood.
        QVERIFY_THROWS_EXCEPTION(SettingsError, saveReportOptions(store, options));
        // Compared byte for byte after both attempts.
        QCOMPARE(test::readFile(path), content);
    }

    // A load while another program saves reads one file or the other, never
    // the values of both: the six report options are saved together.
    void loadDuringSavesReadsOneFile()
    {
        const QString path = storePath("concurrent.reg");
        {
            RegFileStore first(path);
            // Gives the reader a complete file from the start. Without it an early load could take
            // the missing store for a first start and write its own values.
            saveReportOptions(first, ReportOptions{1.0, 1.0, false, false, true, false});
        }
        // Works both ways: the saver sets it when its time is up, and the reader sets it to stop
        // the saver early.
        std::atomic<bool> done = false;
        std::atomic<int> saves = 0;
        std::thread saver([&] {
            // Each thread has its own store, so the two meet only in the file, as two programs
            // would.
            RegFileStore store(path);
            QElapsedTimer timer;
            timer.start();
            for (int i = 2; i < 100000 && timer.elapsed() < 2000 && !done; ++i) {
                // Every save ties its values together: both dates are i, and Abon is on for even
                // i. Save 4 writes 4, 4 and true, so a load that gives 4 and 5, or 5 and true, has
                // mixed two files.
                saveReportOptions(store, ReportOptions{double(i), double(i), i % 2 == 0, false, true, false});
                ++saves;
            }
            done = true;
        });
        RegFileStore store(path);
        int loads = 0;
        QString mixed;
        while (!done && mixed.isEmpty()) {
            ReportOptions options;
            CurrentSettings current;
            try {
                loadSettings(store, options, current);
            } catch (const SettingsError &e) {
                // A load that fails during a save counts as a fault as well. It is noted and
                // checked later, because leaving the function with the thread unjoined would end
                // the program.
                mixed = e.message();
                break;
            }
            ++loads;
            // The first file holds 1, which is odd, so Abon is expected off there as well.
            if (options.from != options.to || options.abon != (int(options.from) % 2 == 0 && options.from > 1))
                mixed = QStringLiteral("DB %1, DE %2, Abon %3").arg(options.from).arg(options.to).arg(options.abon);
        }
        done = true;
        // Must come before the checks, since a failing QVERIFY returns at once and the thread uses
        // local variables by reference.
        saver.join();
        QVERIFY2(mixed.isEmpty(), qPrintable(mixed));
        // Guards against passing without a real overlap, for instance when the saver finished
        // before the reader had begun.
        QVERIFY(saves > 10);
        QVERIFY(loads > 10);
    }
};

// Runs the tests with a core application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
