/*
 * Checks what LayoutPreviewModel shows for a log sample under a given layout. A test sets the
 * layout through showUnder, hands over a sample from a file or from literal lines, then reads the
 * cells back: display text for values, kFaultRole for marks and the tooltip for the reason. The
 * layout can also change after the sample is set, and the model then has to show the same lines
 * anew.
 */
#include "import/logparser.h"
#include "import/logsample.h"
#include "importsupport.h"
#include "settings/layoutpreview.h"
#include "settings/presets.h"

#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::settings;

namespace {

// Given to the model in place of the current date, so the expected cells stay the same on any day.
const QDate kToday(2024, 6, 15);

const QString kKyivstarLog = QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar/calls_2004_03.txt");
const QString kUmcLog = QStringLiteral(TELVORO_SOURCE_DIR "/samples/umc-delimited/UMC_2004_03.txt");

import::LogSample sampleOf(const QStringList &lines){import::LogSample sample;
sample.path = QStringLiteral("test.txt");
for (const QString &line : lines)
    sample.lines.append({line, false});
// The list is the complete text, with nothing cut off after it.
sample.wholeFile = true;
return sample;
} // namespace

// The model over a sample under a preset's layout, as the settings dialog's
// fields hold it once the preset is chosen.
void showUnder(LayoutPreviewModel &model, const QString &presetName)
{
    // The state holds the layout as editable text, so a position can be something that is no
    // number; aLayoutThatDoesNotConvertShowsWhy uses that.
    SettingsEditState state;
    state.operGSM = presetName;
    applyPreset(presetName, state);
    model.setToday(kToday);
    model.setEditState(state);
}

QStringList rowTexts(const LayoutPreviewModel &model, int row)
{
    QStringList texts;
    // Stops before PreviewLineText, leaving the kind and nine field columns: the ten texts of each
    // expected row.
    for (int column = PreviewKind; column < PreviewLineText; ++column)
        texts << model.index(row, column).data().toString();
    return texts;
}

// Row and column of every marked cell, with its fault's text.
QStringList marks(const LayoutPreviewModel &model)
{
    // Rows are counted from 1, like lines in the file, but columns from 0: "4/2" is model row 3,
    // column 2.
    QStringList found;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex cell = model.index(row, column);
            // A missing value would convert to 0 and count as a mark, so the model must answer
            // with a negative number for an unmarked cell.
            if (cell.data(LayoutPreviewModel::kFaultRole).toInt() >= 0)
                found << QStringLiteral("%1/%2 %3").arg(row + 1).arg(column).arg(cell.data(Qt::ToolTipRole).toString());
        }
    }
    return found;
}

} // namespace

// A log file shown under a layout as the import reads it.
class TestLayoutPreview final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: the one ending in _data fills the table, and its partner
    // runs once for each row. Rename both together.
    void showsAKyivstarLogUnderItsLayout_data();
    void showsAKyivstarLogUnderItsLayout();
    void marksAUmcLogUnderTheKyivstarLayout();
    void marksTheFieldsOfLinesThatAreNotStored_data();
    void marksTheFieldsOfLinesThatAreNotStored();
    void aLayoutThatDoesNotConvertShowsWhy();
    void readsTheFirstLinesOfAFile();
};

void TestLayoutPreview::showsAKyivstarLogUnderItsLayout_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("shown"); // kind, then the field columns
    // Line numbers start at 1, and the test subtracts one for the model row. A line that is no
    // call leaves all nine field columns empty.
    QTest::newRow("heading") << 1 << QStringList{u"—"_qs, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("subscriber") << 4 << QStringList{u"абонент 1234567"_qs, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("call") << 6
                          << QStringList{u"звонок"_qs, u"01.03.2004"_qs,   u"09:15:02"_qs,   u"Мобильный исход."_qs,
                                         u"2"_qs,      u"Киевстар GSM"_qs, u"0672345678"_qs, u"83"_qs,
                                         u"0,83"_qs,   u"0,83"_qs};
    QTest::newRow("message") << 9
                             << QStringList{u"звонок"_qs, u"02.03.2004"_qs, u"13:45:12"_qs, u"SMS-ка"_qs, u"8"_qs,
                                            u"SMS"_qs,    u"0672345678"_qs, u"0"_qs,        u"0,25"_qs,   u"0,25"_qs};
    // The price is expected with a comma like the others, whichever separator the line uses.
    QTest::newRow("prices with a full stop")
        << 18 << QStringList{u"звонок"_qs,  u"05.03.2004"_qs, u"14:22:05"_qs, u"Роуминг"_qs, u"7"_qs,
                             u"Роуминг"_qs, u"0674445566"_qs, u"30"_qs,       u"1,50"_qs,    u"1,50"_qs};
    QTest::newRow("total") << 12 << QStringList{u"—"_qs, {}, {}, {}, {}, {}, {}, {}, {}, {}};
}

void TestLayoutPreview::showsAKyivstarLogUnderItsLayout()
{
    QFETCH(int, line);
    QFETCH(QStringList, shown);
    LayoutPreviewModel model;
    showUnder(model, u"Киевстар"_qs);
    model.setSample(import::readLogSample(kKyivstarLog, LayoutPreviewModel::kSampleLines));
    // All 22 lines fit within the sample limit, so the row count equals the file's. These totals
    // are checked again for each data row.
    QCOMPARE(model.rowCount(), 22);
    QVERIFY(model.problem().isEmpty());
    QCOMPARE(rowTexts(model, line - 1), shown);
    QCOMPARE(marks(model), QStringList());
    QCOMPARE(model.summary(), u"Строк: 22. Звонков: 10, не сохраняются: 0, не читаются: 0, абонентов: 2"_qs);
}

void TestLayoutPreview::marksAUmcLogUnderTheKyivstarLayout()
{
    LayoutPreviewModel model;
    showUnder(model, u"Киевстар"_qs);
    model.setSample(import::readLogSample(kUmcLog, LayoutPreviewModel::kSampleLines));
    // Without ";" the whole line is the first field: its start is no date,
    // and what stands where the time would be is none.
    const QStringList cells = marks(model);
    // Seven unread lines with two marks each, date and time, make 14.
    QCOMPARE(cells.size(), 14);
    QCOMPARE(cells.first(), u"4/2 дата не читается по формату"_qs);
    QCOMPARE(cells.at(1), u"4/3 время не читается по формату"_qs);
    // The date cell shows the first ten characters of the line, as many as 01.03.2004 takes.
    QCOMPARE(model.index(3, PreviewDate).data().toString(), u"1,UMC,Киев"_qs);
    QCOMPARE(model.index(3, PreviewKind).data().toString(), u"не читается"_qs);
    QVERIFY(model.summary().contains(u"Звонков: 0, не сохраняются: 0, не читаются: 7"_qs));

    // The UMC layout reads the same lines.
    showUnder(model, u"UMC (с разд.)"_qs);
    // No new setSample call is made: changing the layout alone must clear the old marks and read
    // the kept sample again.
    QCOMPARE(marks(model), QStringList());
    QCOMPARE(rowTexts(model, 3).mid(0, 5),
             (QStringList{u"звонок"_qs, u"01.03.2004"_qs, u"09:10:00"_qs, u"Город исход."_qs, u"1"_qs}));
}

void TestLayoutPreview::marksTheFieldsOfLinesThatAreNotStored_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("marked"); // column, the text shown, the reason
    // 1.5.0 has two full stops and is no number. Only that cell is marked, and the valid price
    // after it is not.
    QTest::newRow("balance price") << u"05.03.2004 14:22:05;Входящий;Киев;044;60;1.5.0;0,50"_qs << u"не сохраняется"_qs
                                   << QStringList{QString::number(PreviewPrice) + u" 1.5.0 цена не число"_qs};
    // The one-digit day shifts the text left, so the ten-character date cell ends in a space;
    // hence the two spaces before the reason. Both faults of the line must be marked, not just the
    // first.
    QTest::newRow("month and reference price")
        << u"5.03.2004 14:22:05;Входящий;Киев;044;60;0,50;x.y"_qs << u"не сохраняется"_qs
        << QStringList{QString::number(PreviewDate) + u" 5.03.2004  месяц не читается"_qs,
                       QString::number(PreviewReferencePrice) + u" x.y цена не число"_qs};
    // Hours end at 23, so 24:00:00 is no time. This makes the line unread, whereas a bad price or
    // month only keeps it from being stored.
    QTest::newRow("time") << u"05.03.2004 24:00:00;Входящий"_qs << u"не читается"_qs
                          << QStringList{QString::number(PreviewTime) + u" 24:00:00 время не читается по формату"_qs};
}

void TestLayoutPreview::marksTheFieldsOfLinesThatAreNotStored()
{
    QFETCH(QString, line);
    QFETCH(QString, kind);
    QFETCH(QStringList, marked);
    LayoutPreviewModel model;
    showUnder(model, u"Киевстар"_qs);
    model.setSample(sampleOf({line}));
    QCOMPARE(model.index(0, PreviewKind).data().toString(), kind);
    QStringList found;
    for (int column = 0; column < PreviewColumnCount; ++column) {
        const QModelIndex cell = model.index(0, column);
        if (cell.data(LayoutPreviewModel::kFaultRole).toInt() >= 0)
            found << u"%1 %2 %3"_qs.arg(column).arg(cell.data().toString(), cell.data(Qt::ToolTipRole).toString());
    }
    QCOMPARE(found, marked);
}

void TestLayoutPreview::aLayoutThatDoesNotConvertShowsWhy()
{
    LayoutPreviewModel model;
    showUnder(model, u"Киевстар"_qs);
    model.setSample(sampleOf({u"05.03.2004 14:22:05;Входящий;Киев;044;60;0,50;0,50"_qs}));
    // Shows that the sample gives a row under a working layout, so the zero below comes from the
    // bad position.
    QCOMPARE(model.rowCount(), 1);
    SettingsEditState state;
    applyPreset(u"Киевстар"_qs, state);
    state.fields[FieldNum].position = u"4a"_qs;
    model.setEditState(state);
    // The rows go away instead of staying as the previous layout read them, and the summary
    // carries the conversion error.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.summary(), u"Формат не читается: '4a' is not a valid integer value"_qs);
}

void TestLayoutPreview::readsTheFirstLinesOfAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"calls.txt"_qs);
    QStringList lines;
    // Ten lines more than the 50 that kSampleLines allows, numbered so that the last line kept
    // proves where reading stopped.
    for (int i = 0; i < 60; ++i)
        lines << u"строка %1"_qs.arg(i + 1);
    test::writeLog(path, lines);
    const import::LogSample first = import::readLogSample(path, LayoutPreviewModel::kSampleLines);
    QCOMPARE(first.lines.size(), 50);
    QCOMPARE(first.lines.last().text, u"строка 50"_qs);
    QVERIFY(!first.wholeFile);
    // A limit equal to the line count still means the whole file: 60 of 60 leaves nothing unread.
    QVERIFY(import::readLogSample(path, 60).wholeFile);
    // A file that cannot be opened throws and does not pass for an empty sample.
    QVERIFY_THROWS_EXCEPTION(import::LogSampleError, import::readLogSample(dir.filePath(u"none.txt"_qs), 50));
}

QTEST_GUILESS_MAIN(TestLayoutPreview)
#include "test_layoutpreview.moc"
