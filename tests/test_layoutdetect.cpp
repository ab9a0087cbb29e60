/*
 * Checks that detection ranks layouts by how many of a log's call-like lines each one reads. A
 * test builds a sample from a file or from literal lines, passes it to detectLayout with the list
 * from detectionCandidates, and compares the resulting ranking as text. The expected rows also fix
 * the order of layouts with equal scores, so reordering the built-in presets can break them.
 */
#include "import/logsample.h"
#include "importsupport.h"
#include "settings/layoutdetect.h"
#include "settings/presets.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::settings;

namespace {

// Passed to every detection in place of the current date, so the results do not depend on the day
// of the run.
const QDate kToday(2024, 6, 15);

import::LogSample sampleFile(const QString &relative){
    // The path is joined from adjacent literals, so the build must define TELVORO_SOURCE_DIR as a
    // quoted string.
    return import::readLogSample(QStringLiteral(TELVORO_SOURCE_DIR "/samples/") + relative, kDetectionFileLines);
} // namespace

import::LogSample sampleOf(const QStringList &lines){import::LogSample sample;
for (const QString &line : lines)
    sample.lines.append({line, false});
return sample;
}

// One text per score, in ranking order, so a single comparison covers order, names and counts. The
// sampled total belongs to the whole detection, which is why it is passed along with each score.
QStringList ranking(const LayoutDetection &detection)
{
    QStringList lines;
    for (const LayoutScore &score : detection.ranking)
        lines << scoreText(score, detection.sampled);
    return lines;
}

LayoutCandidate presetCandidate(const QString &name)
{
    // The result is dereferenced at once, so the name must be exactly that of a built-in preset.
    // The closing false leaves the candidate unmarked as a preset, which theOwnLayoutCompetes
    // relies on to tell it from the built-in one.
    const OperatorPreset *preset = findPreset(name);
    return {name, *preset, limitMapTexts(preset->pairs), false};
}

} // namespace

// Finding the layout that reads a log.
class TestLayoutDetect final : public QObject
{
    Q_OBJECT

private slots:
    void picksTheLayoutOfEachSampleSet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        // Layouts that read nothing still appear, in a steady order: Киевстар, then UMC with
        // separators, then UMC without.
        QTest::newRow("kyivstar") << "kyivstar/calls_2004_03.txt"
                                  << QStringList{"Киевстар: 10 из 10 строк", "UMC (с разд.): 0 из 10 строк",
                                                 "UMC (без разд.): 0 из 10 строк"};
        QTest::newRow("kyivstar, April") << "kyivstar/2004_04/calls_2004_04.txt"
                                         << QStringList{"Киевстар: 4 из 4 строк", "UMC (с разд.): 0 из 4 строк",
                                                        "UMC (без разд.): 0 из 4 строк"};
        QTest::newRow("umc delimited") << "umc-delimited/UMC_2004_03.txt"
                                       << QStringList{"UMC (с разд.): 7 из 7 строк", "Киевстар: 0 из 7 строк",
                                                      "UMC (без разд.): 0 из 7 строк"};
        QTest::newRow("umc fixed") << "umc-fixed/UMC_2004_03.txt"
                                   << QStringList{"UMC (без разд.): 6 из 6 строк", "Киевстар: 0 из 6 строк",
                                                  "UMC (с разд.): 0 из 6 строк"};
    }

    void picksTheLayoutOfEachSampleSet()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        const LayoutDetection d =
            detectLayout(sampleFile(file), detectionCandidates(std::nullopt), kDetectionSampleLines, kToday);
        QVERIFY(d.found());
        QCOMPARE(ranking(d), expected);
        // With std::nullopt there is no stored layout, so the winner has to be a built-in one.
        QVERIFY(d.ranking.first().candidate.preset);
    }

    void refusesWhatNoLayoutReads_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("callLike"); // whether some lines look like calls to some layout
        QStringList random;
        // The fixed seed gives the same 200 lines on every run.
        QRandomGenerator generator(20240615);
        for (int i = 0; i < 200; ++i) {
            QString line;
            // bounded(75) yields 0 to 74, so the characters run from '0' (48) to 'z' (122). Full
            // stops and spaces lie below that range, so no line can hold a date such as
            // 05.03.2004.
            for (int c = 0; c < 80; ++c)
                line += QChar(u'0' + char16_t(generator.bounded(75)));
            random << line;
        }
        // Lines that begin with a digit look like calls to the Kyivstar layout.
        QTest::newRow("random characters") << random << true;
        QTest::newRow("prose") << QStringList{"Детализация звонков", "", "Итого"} << false;
        QTest::newRow("empty file") << QStringList() << false;
    }

    void refusesWhatNoLayoutReads()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, callLike);
        const LayoutDetection d =
            detectLayout(sampleOf(lines), detectionCandidates(std::nullopt), kDetectionSampleLines, kToday);
        // Nothing is found in any row, yet sampled may be above zero: lines can look like calls
        // and still not be read. The ranking keeps its three presets even for an empty file.
        QVERIFY(!d.found());
        QCOMPARE(d.sampled > 0, callLike);
        QCOMPARE(d.ranking.size(), 3);
    }

    void theSampleEndsAfterItsCallLikeLines()
    {
        // The file holds ten calls, but a limit of 3 ends the sample early, giving 3 of 3 and not
        // 3 of 10.
        const LayoutDetection d =
            detectLayout(sampleFile("kyivstar/calls_2004_03.txt"), detectionCandidates(std::nullopt), 3, kToday);
        QCOMPARE(ranking(d).first(), QStringLiteral("Киевстар: 3 из 3 строк"));
    }

    // The stored layout: not listed when it is a preset as built in; a
    // changed one is listed, and among equals needs no change, so it leads.
    void theOwnLayoutCompetes()
    {
        QCOMPARE(detectionCandidates(presetCandidate("Киевстар")).size(), 3);

        LayoutCandidate own = presetCandidate("Киевстар");
        own.name = "Сохранённый формат";
        // Dropping one map pair makes the layout differ from its preset without costing it a line,
        // so both score 10 of 10 and the tie rule decides.
        own.map.removeLast();
        const QList<LayoutCandidate> candidates = detectionCandidates(own);
        QCOMPARE(candidates.size(), 4);
        const LayoutDetection d =
            detectLayout(sampleFile("kyivstar/calls_2004_03.txt"), candidates, kDetectionSampleLines, kToday);
        QCOMPARE(ranking(d).mid(0, 2), (QStringList{"Сохранённый формат: 10 из 10 строк", "Киевстар: 10 из 10 строк"}));
        QVERIFY(!d.ranking.first().candidate.preset);

        // One that reads fewer lines falls behind.
        own.profile.fields[FieldPrice].position = 3; // the direction, no number
        // The third field, 1.5.0, is not a number, so the changed layout fails on the line, while
        // the unchanged preset takes its price from a later field and reads it.
        const LayoutDetection worse = detectLayout(sampleOf({"05.03.2004 14:22:05;a;1.5.0;b;1;1,0;1,0"}),
                                                   detectionCandidates(own), kDetectionSampleLines, kToday);
        QCOMPARE(ranking(worse).first(), QStringLiteral("Киевстар: 1 из 1 строки"));
        QCOMPARE(ranking(worse).at(1), QStringLiteral("Сохранённый формат: 0 из 1 строки"));
    }

    // The noun follows the sampled count: 1 and 21 take "строки", but 11 and 111 take "строк", so
    // looking at the last digit alone is not enough.
    void scoreTextAgreesWithItsNumber_data()
    {
        QTest::addColumn<int>("sampled");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "Киевстар: 0 из 1 строки";
        QTest::newRow("11") << 11 << "Киевстар: 0 из 11 строк";
        QTest::newRow("21") << 21 << "Киевстар: 0 из 21 строки";
        QTest::newRow("111") << 111 << "Киевстар: 0 из 111 строк";
        QTest::newRow("500") << 500 << "Киевстар: 0 из 500 строк";
    }

    void scoreTextAgreesWithItsNumber()
    {
        QFETCH(int, sampled);
        QFETCH(QString, text);
        QCOMPARE(scoreText({presetCandidate("Киевстар"), 0}, sampled), text);
    }
};

QTEST_GUILESS_MAIN(TestLayoutDetect)
#include "test_layoutdetect.moc"
