/*
 * Checks that an import gives the same result whether or not it parses on extra threads. Seeded
 * generators write made-up Kyivstar and UMC logs, which are imported into two data folders, one
 * run with 0 parse threads and one with several; then counts, number lists and stored rows are
 * compared. Many generated lines depend on lines before them, so a state lost between two chunks
 * shows up as a different row. A second test uses the ChunkPipeline directly and makes its parsing
 * callback throw, to see the failure arrive at take().
 */
#include "db/sqlite.h"
#include "db/tables.h"
#include "import/chunkpipeline.h"
#include "import/importrun.h"
#include "importsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>

using namespace telvoro;
using namespace telvoro::import;

namespace {

// Turns the direction lookup off for the calls asked about between two
// counts, as a user clearing and ticking the check box while a run goes on.
class TogglingListener final : public ImportListener
{
public:
    bool lookUpDirections() override
    {
        ++m_asked;
        // The count goes up before the comparison, so calls 1 to 299 get true, 300 to 700 get
        // false and later ones true again. Two runs store the same only if they ask in the same
        // order, the same number of times.
        return m_asked < 300 || m_asked > 700;
    }

private:
    // A plain integer, so the count holds only while a run asks from one thread at a time.
    qint64 m_asked = 0;
};

// Every stored row with its rowid, each value quoted with its type kept.
QStringList storedRows(const QString &dataFolder)
{
    db::Database d(db::tablePath(dataFolder, db::Table::Calls), db::Database::Mode::ReadOnly);
    // quote() writes text as '1' and a number as 1, so a value stored with another type makes a
    // difference. With the rowid selected and sorted by, the order of storing is compared as well.
    db::Statement s(d, "SELECT rowid, quote(CallData), quote(CallTime), quote(Type), quote(Direction),"
                       " quote(AbonNumber), quote(NumberTel), quote(TimeCall), quote(Price),"
                       " quote(PriceTarif), quote(Month) FROM Calls ORDER BY rowid");
    QStringList rows;
    while (s.step()) {
        QStringList values;
        // Columns 0 to 10 are the eleven of the SELECT; a column added there needs a new bound
        // here.
        for (int i = 0; i <= 10; ++i)
            values << s.text(i);
        rows << values.join(u'|');
    }
    return rows;
}

QString when(QRandomGenerator &random)
{
    // Every field is padded to two digits, as in "05.03.2004 07:09:00", so the time starts at
    // position 11, which umcLines() relies on. Days stop at 28.
    return QStringLiteral("%1.03.2004 %2:%3:%4")
        .arg(1 + random.bounded(28), 2, 10, QChar(u'0'))
        .arg(random.bounded(24), 2, 10, QChar(u'0'))
        .arg(random.bounded(60), 2, 10, QChar(u'0'))
        .arg(random.bounded(60), 2, 10, QChar(u'0'));
}

QString number(QRandomGenerator &random)
{
    // The four forms are equally likely: ten digits, a number with spaces inside, a long one
    // starting with 81049, and none at all. The spaced form ends in " 12 34", which the import
    // test looks for later.
    switch (random.bounded(4)) {
    case 0:
        return QStringLiteral("067") + QString::number(1000000 + random.bounded(9000000));
    case 1:
        return QStringLiteral("8 044 ") + QString::number(100 + random.bounded(900)) + QStringLiteral(" 12 34");
    case 2:
        return QStringLiteral("81049") + QString::number(10000000 + random.bounded(90000000));
    default:
        return QString();
    }
}

// A Kyivstar log of made-up lines of every sort the parser tells apart:
// subscriber lines, whole call lines, short call lines that take their
// other fields from lines before, rejected calls, messages, totals and
// empty lines.
QStringList kyivstarLines(QRandomGenerator &random, int count)
{
    static const QStringList types{QStringLiteral("Исходящий междугородный"), QStringLiteral("Исходящий  GSM-GSM"),
                                   QStringLiteral("Исходящий международный"), QStringLiteral("Входящий"),
                                   QStringLiteral("Нечто иное")};
    QStringList lines;
    // Each turn adds exactly one line, so the list ends with exactly count lines.
    while (lines.size() < count) {
        // The limits add up: 3 in 100 lines are subscriber lines, 72 whole calls, 8 calls with
        // date and type only, 3 with one more field, 3 with the malformed "1.2.3", 4 messages, 4
        // totals and 3 empty. The subscriber numbers come from just 50 values, so they tend to
        // return.
        const int pick = random.bounded(100);
        const QString type = types.at(random.bounded(int(types.size())));
        if (pick < 3)
            lines << test::kyivstarSubscriber(QString::number(1000000 + random.bounded(50)));
        else if (pick < 75)
            lines << test::kyivstarCall(when(random), number(random), type,
                                        QStringLiteral("%1,%2").arg(random.bounded(10)).arg(random.bounded(100)),
                                        QString::number(random.bounded(900)));
        else if (pick < 83) // the fields after the type stay from the lines before
            lines << when(random) + u';' + type;
        else if (pick < 86)
            lines << when(random) + u';' + type + u';' + QStringLiteral("\"Б\"");
        else if (pick < 89)
            lines << test::kyivstarCall(when(random), number(random), type, QStringLiteral("1.2.3"));
        else if (pick < 93)
            lines << test::kyivstarCall(when(random), number(random), QStringLiteral("Исходящий SM"),
                                        QStringLiteral("0,25"), QStringLiteral("1 Msg"));
        else if (pick < 97)
            lines << QStringLiteral("Итого: ") + QString::number(random.bounded(1000));
        else
            lines << QString();
    }
    return lines;
}

// A UMC log with commas: short lines keep the type, duration and price of
// the lines before.
QStringList umcLines(QRandomGenerator &random, int count)
{
    QStringList lines;
    while (lines.size() < count) {
        // Of 100 lines about 3 name a subscriber, 77 are whole calls of ten fields, 12 are short
        // ones that stop after the time, and 8 are totals. The subscriber text is padded to 39
        // characters, so the number starts at a fixed column.
        const int pick = random.bounded(100);
        const QString date = QStringLiteral("%1.03.2004").arg(1 + random.bounded(28), 2, 10, QChar(u'0'));
        // Cuts off the date and the space, 11 characters, and keeps "hh:mm:ss".
        const QString time = when(random).mid(11);
        if (pick < 3)
            lines << QStringLiteral("Абонент ООО \"Образец\". Моб.номер:").leftJustified(39) +
                         QString::number(2000000 + random.bounded(40));
        else if (pick < 80)
            lines << QStringList{QString::number(lines.size()),
                                 QStringLiteral("UMC"),
                                 QStringLiteral("Киев"),
                                 QStringLiteral("Город"),
                                 number(random),
                                 random.bounded(2) ? QStringLiteral("GOUKR") : QStringLiteral("GOUMC"),
                                 date,
                                 time,
                                 QStringLiteral("00:01:%1").arg(random.bounded(60), 2, 10, QChar(u'0')),
                                 QStringLiteral("%1.%2").arg(random.bounded(9)).arg(random.bounded(90) + 10)}
                         .join(u',');
        else if (pick < 92)
            lines << QStringList{QStringLiteral("x"),
                                 QStringLiteral("UMC"),
                                 QStringLiteral("Львов"),
                                 QStringLiteral("Моб"),
                                 QStringLiteral("0501234567"),
                                 QStringLiteral("GINS"),
                                 date,
                                 time}
                         .join(u',');
        else
            lines << QStringLiteral("Всего");
    }
    return lines;
}

} // namespace

// The first test compares whole import runs with each other; the second takes the pipeline apart
// from the import to reach its failure path.
class TestImportParallel : public QObject
{
    Q_OBJECT

private slots:
    void parallelRunStoresWhatOneThreadStores_data()
    {
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("linesPerChunk");

        QTest::newRow("Kyivstar, chunks of 7 lines") << QStringLiteral("Киевстар") << 1 << 3 << 7;
        // With one line in a chunk, a short line finds the fields it lacks only in what earlier
        // chunks left behind.
        QTest::newRow("Kyivstar, a line a chunk") << QStringLiteral("Киевстар") << 2 << 2 << 1;
        // At 500 lines a chunk, the log of 900 lines is cut just once.
        QTest::newRow("Kyivstar, large chunks") << QStringLiteral("Киевстар") << 3 << 4 << 500;
        QTest::newRow("UMC with commas, chunks of 5 lines") << QStringLiteral("UMC (с разд.)") << 4 << 3 << 5;
    }

    void parallelRunStoresWhatOneThreadStores()
    {
        QFETCH(QString, operatorName);
        QFETCH(int, seed);
        QFETCH(int, threads);
        QFETCH(int, linesPerChunk);

        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("logs"));
        // A fixed seed gives the same logs on each run, so a failure can be repeated.
        QRandomGenerator random{quint32(seed)};
        const auto lines = [&](int count) {
            return operatorName == QStringLiteral("Киевстар") ? kyivstarLines(random, count) : umcLines(random, count);
        };
        // Files in the folder and in a subfolder; one repeats another's first
        // call, so it is passed over, and one is empty.
        const QStringList first = lines(900);
        test::writeLog(QDir(logs).filePath(QStringLiteral("a.txt")), first);
        test::writeLog(QDir(logs).filePath(QStringLiteral("b.txt")), lines(40));
        test::writeLog(QDir(logs).filePath(QStringLiteral("c.txt")), first.mid(0, 200) + lines(300));
        test::writeLog(QDir(logs).filePath(QStringLiteral("d.txt")), {});
        test::writeLog(QDir(logs).filePath(QStringLiteral("2004/e.txt")), lines(700));
        const CurrentSettings settings = test::operatorSettings(operatorName, logs);

        // The two kinds of run differ only in data folder and thread count. Each gets a new
        // listener, so the count starts at zero and the lookup goes off for the same calls.
        const auto import = [&](const QString &data, int parseThreads) {
            ImportRun run(settings, data);
            run.setParseThreads(parseThreads, linesPerChunk);
            TogglingListener listener;
            return run.run(listener);
        };
        const QString one = dir.filePath(QStringLiteral("one"));
        const QString many = dir.filePath(QStringLiteral("many"));
        // Each kind of run has a folder of its own; in a shared one the second run would find the
        // calls of the first.
        db::prepareDataFolder(one);
        db::prepareDataFolder(many);

        for (int pass = 0; pass < 2; ++pass) { // the second pass finds every file stored
            const ImportResult expected = import(one, 0);
            const ImportResult got = import(many, threads);
            QCOMPARE(got.summary.filesRead, expected.summary.filesRead);
            QCOMPARE(got.summary.filesSkipped, expected.summary.filesSkipped);
            // Compared with 0 and not with the other run, as the same failure on both sides would
            // otherwise pass.
            QCOMPARE(got.summary.filesFailed, 0);
            QCOMPARE(got.summary.callsStored, expected.summary.callsStored);
            QCOMPARE(got.summary.linesRejected, expected.summary.linesRejected);
            QCOMPARE(got.importedNumberList, expected.importedNumberList);
            // After the second pass this also shows that both folders treated the repeated files
            // alike.
            QCOMPARE(storedRows(many), storedRows(one));
        }
        // Two empty tables would be equal too, so the rows are checked for number and content. "
        // 12 34" can only come from the spaced form of number().
        const QStringList rows = storedRows(one);
        // The logs hold what the comparison is about.
        QVERIFY(rows.size() > 1000);
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const QString &r) { return r.contains(u" - "); }));
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const QString &r) { return r.contains(u" 12 34"); }));
    }

    // What a parsing thread throws is thrown by take() on the storing thread
    // instead of ending the program, and the pipeline still winds down.
    void parsingThreadFailureReachesTheTaker()
    {
        QTemporaryDir dir;
        QRandomGenerator random{5};
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        test::writeLog(path, kyivstarLines(random, 400));
        const CurrentSettings settings = test::kyivstarSettings(dir.path());
        LogReader reader(path);
        QVERIFY(reader.open());
        // Reader and parser are declared outside the try block, so they outlive the pipeline,
        // which is destroyed while the exception leaves the block.
        const LogParser parser(settings.profile, settings.typeMap);

        // Every chunk that ends past the middle of the file fails on its
        // parsing thread: none of them, nor any after them, may be taken.
        const qint64 middle = QFileInfo(path).size() / 2;
        qint64 lastTakenEnd = 0;
        QString failure;
        try {
            // The callback runs on parsing threads and only reads middle, which no longer changes,
            // so it needs no lock.
            ChunkPipeline pipeline(reader, parser, nullptr, 3, 5, [&](const LogChunk &chunk) {
                if (chunk.bytesConsumed > middle)
                    throw std::runtime_error("parser gone");
            });
            for (;;) {
                std::unique_ptr<LogChunk> chunk;
                // An answer that is neither End nor Chunk leads to another call. The failure comes
                // out of this call as an exception and ends the loop.
                const ChunkPipeline::Take took = pipeline.take(chunk, 50);
                if (took == ChunkPipeline::Take::End)
                    break;
                if (took == ChunkPipeline::Take::Chunk) {
                    // Read before recycle(), which takes the chunk away.
                    lastTakenEnd = chunk->bytesConsumed;
                    pipeline.recycle(std::move(chunk));
                }
            }
            // Reached only if End comes without an exception.
            QFAIL("the pipeline ended without its failure");
        } catch (const std::runtime_error &e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, "parser gone");
        // Holds also if no chunk was taken before the failure, as the value is then still 0.
        QVERIFY(lastTakenEnd <= middle);
    }
};

// Neither test needs an application object, so none is created.
QTEST_APPLESS_MAIN(TestImportParallel)
#include "test_importparallel.moc"
