/*
 * Checks how memory figures are parsed, turned into a percentage and written as text, then asks
 * the running machine for its own. Qt Test calls each private slot by itself; a slot whose name
 * ends in _data first fills a table, and its namesake runs once for each row, picking the columns
 * up by name with QFETCH. The text and arithmetic tests work on fixed input, so their answers do
 * not depend on the machine. Only the last test reads real figures, and it checks ranges instead
 * of exact values. The slots share no state.
 */
#include "about/memorystatus.h"

#include <QTest>

using namespace telvoro::about;

class TestMemoryStatus : public QObject
{
    Q_OBJECT

private slots:
    void physMemText_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        const QLocale c = QLocale::c();
        const QLocale de(QLocale::German, QLocale::Germany);
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        QTest::newRow("512 MiB") << quint64(536870912) << c << QStringLiteral("512 метров");
        QTest::newRow("2 GiB, C") << quint64(2147483648) << c << QStringLiteral("2,048 метров");
        QTest::newRow("2 GiB, German") << quint64(2147483648) << de << QStringLiteral("2.048 метров");
        // The separator is asked from the locale, because a space typed here could be a different
        // space character from the one the locale uses.
        QTest::newRow("2 GiB, Russian") << quint64(2147483648) << ru
                                        << QStringLiteral("2") + ru.groupSeparator() + QStringLiteral("048 метров");
        // 300000 bytes are about 0.29 MiB, so 16383.71 has to round up to 16384; cutting off the
        // fraction would give 16,383.
        QTest::newRow("16 GiB less a little") << quint64(17179869184) - 300000 << c << QStringLiteral("16,384 метров");
        QTest::newRow("half rounds up") << quint64(1048576 + 524288) << c << QStringLiteral("2 метров");
        // One byte below 1.5 MiB falls to 1, while exactly 1.5 MiB in the row above goes up to 2.
        QTest::newRow("under half rounds down") << quint64(1048576 + 524287) << c << QStringLiteral("1 метров");
        QTest::newRow("1 TiB") << quint64(1099511627776) << c << QStringLiteral("1,048,576 метров");
        // Zero leaves the number out but keeps the space before the word.
        QTest::newRow("zero shows no digit") << quint64(0) << c << QStringLiteral(" метров");
    }
    void physMemText()
    {
        QFETCH(quint64, bytes);
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // The slot has the same name as the function under test, so the call must be qualified;
        // the plain name would find the slot.
        QCOMPARE(telvoro::about::physMemText(bytes, locale), text);
    }

    void memoryLoadText()
    {
        QCOMPARE(telvoro::about::memoryLoadText(37), QStringLiteral("37 %"));
        QCOMPARE(telvoro::about::memoryLoadText(0), QStringLiteral("0 %"));
        QCOMPARE(telvoro::about::memoryLoadText(100), QStringLiteral("100 %"));
    }

    void parseMemInfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<int>("load");
        // In use are 16318480 - 10196128 = 6122352 kB, or 37.52 %, which rounds to 38. The free,
        // buffer and cache lines must not count once MemAvailable is there: they would give 42.
        QTest::newRow("MemAvailable") << QByteArray("MemTotal:       16318480 kB\n"
                                                    "MemFree:         1033392 kB\n"
                                                    "MemAvailable:   10196128 kB\n"
                                                    "Buffers:          512000 kB\n"
                                                    "Cached:          8000000 kB\n")
                                      << true << quint64(16318480) * 1024 << 38;
        // Without MemAvailable the other three lines stand in for it: 100 + 50 + 200 = 350 kB
        // available, so 650 of 1000 kB are in use.
        QTest::newRow("old kernel: free, buffers, cache") << QByteArray("MemTotal: 1000 kB\n"
                                                                        "MemFree: 100 kB\n"
                                                                        "Buffers: 50 kB\n"
                                                                        "Cached: 200 kB\n")
                                                          << true << quint64(1024000) << 65;
        QTest::newRow("nothing in use") << QByteArray("MemTotal: 2048 kB\nMemAvailable: 2048 kB\n") << true
                                        << quint64(2048 * 1024) << 0;
        // Total minus available would wrap around in unsigned figures; the load has to stop at 0.
        QTest::newRow("more available than total")
            << QByteArray("MemTotal: 2048 kB\nMemAvailable: 4096 kB\n") << true << quint64(2048 * 1024) << 0;
        QTest::newRow("all in use") << QByteArray("MemTotal: 2048 kB\nMemAvailable: 0 kB\n") << true
                                    << quint64(2048 * 1024) << 100;
        // SwapTotal must not be taken for MemTotal, so this text has no total and does not parse.
        QTest::newRow("Total names another line")
            << QByteArray("SwapTotal: 4096 kB\nMemAvailable: 10 kB\n") << false << quint64(0) << 0;
        QTest::newRow("zero total") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n") << false << quint64(0) << 0;
        QTest::newRow("not a number") << QByteArray("MemTotal: lots kB\nMemAvailable: 1 kB\n") << false << quint64(0)
                                      << 0;
        QTest::newRow("unknown unit") << QByteArray("MemTotal: 4 MB\nMemAvailable: 1 MB\n") << false << quint64(0) << 0;
        QTest::newRow("no available or free") << QByteArray("MemTotal: 4096 kB\n") << false << quint64(0) << 0;
        QTest::newRow("empty") << QByteArray() << false << quint64(0) << 0;
    }
    void parseMemInfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parses);
        QFETCH(quint64, total);
        QFETCH(int, load);
        const std::optional<MemoryStatus> status = telvoro::about::parseMemInfo(text);
        // A failed QCOMPARE leaves the slot, so past this line status is set exactly when the row
        // expects it. For rows that do not parse, total and load are ignored.
        QCOMPARE(status.has_value(), parses);
        if (status) {
            QCOMPARE(status->totalPhys, total);
            QCOMPARE(status->memoryLoad, load);
        }
    }

    // Rounded to the nearest percent, also where the product of the figures
    // would not fit 64 bits as bytes times 100.
    void memoryLoadPercent_data()
    {
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("available");
        QTest::addColumn<int>("load");
        QTest::newRow("a third in use") << quint64(3) << quint64(2) << 33;
        QTest::newRow("two thirds in use") << quint64(3) << quint64(1) << 67;
        // 5 of 1000 is 0.5 %, and the half goes up to 1.
        QTest::newRow("half a percent rounds up") << quint64(1000) << quint64(995) << 1;
        // 2^61 in use times 100 is beyond 64 bits, so a plain multiplication would wrap around and
        // give a wrong percentage.
        QTest::newRow("huge") << (quint64(1) << 62) << (quint64(1) << 61) << 50;
        QTest::newRow("huge, nearly all in use") << (quint64(1) << 62) << quint64(1) << 100;
    }
    void memoryLoadPercent()
    {
        QFETCH(quint64, total);
        QFETCH(quint64, available);
        QFETCH(int, load);
        QCOMPARE(telvoro::about::memoryLoadPercent(total, available), load);
    }

    // The running machine answers with figures of the right kind.
    void thisMachine()
    {
        const std::optional<MemoryStatus> status = queryMemoryStatus();
        QVERIFY(status.has_value());
        // A floor of 64 MiB also catches a wrong unit: a total given in kB would fall below it on
        // a machine with less than 64 GiB.
        QVERIFY(status->totalPhys >= quint64(64) * 1048576);
        QVERIFY(status->memoryLoad >= 0 && status->memoryLoad <= 100);
    }
};

QTEST_APPLESS_MAIN(TestMemoryStatus)
#include "test_memorystatus.moc"
