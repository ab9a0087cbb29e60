#include "analysis/pivot.h"
#include "analysis/pivottext.h"
#include "export/pivotworkbook.h"
#include "export/workbook.h"
#include "xlsxsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace telvoro;
using namespace telvoro::analysis;

Q_DECLARE_METATYPE(telvoro::analysis::PivotLayout)
Q_DECLARE_METATYPE(telvoro::analysis::PivotValue)

namespace {

using Formulas = QMap<QString, QString>;

// A hand-made grid: each inner row gives its cells in ten-thousandths of a
// hryvnia, seconds and calls alike (one of them a call); the sums above it
// are added up from them.
struct Inner
{
    QString text;
    QList<qint64> values; // one per column, or the total alone without columns
};
struct Outer
{
    QString text;
    QList<Inner> inner; // the outer row's own cells when it has one inner row and the layout one level
};

PivotCell cellOf(qint64 value)
{
    return PivotCell{reports::Money::fromUnits(value), value, value == 0 ? 0 : 1};
}

PivotGrid::Row rowOf(const QString &text, qint64 order, const QList<qint64> &values, qsizetype columns)
{
    PivotGrid::Row row{{order, text}, QList<PivotCell>(columns), {}, {}};
    for (qsizetype c = 0; c < values.size(); ++c) {
        if (columns > 0)
            row.cells[c] = cellOf(values.at(c));
        row.total += cellOf(values.at(c));
    }
    return row;
}

PivotGrid gridOf(const PivotLayout &layout, const QStringList &columns, const QList<Outer> &outers)
{
    PivotGrid grid;
    grid.layout = layout;
    for (qsizetype c = 0; c < columns.size(); ++c)
        grid.columns << PivotKey{c, columns.at(c)};
    for (qsizetype o = 0; o < outers.size(); ++o) {
        PivotGrid::Row outer{{o, outers.at(o).text}, QList<PivotCell>(columns.size()), {}, {}};
        for (qsizetype i = 0; i < outers.at(o).inner.size(); ++i) {
            const Inner &in = outers.at(o).inner.at(i);
            const PivotGrid::Row inner = rowOf(in.text, i, in.values, columns.size());
            for (qsizetype c = 0; c < columns.size(); ++c)
                outer.cells[c] += inner.cells.at(c);
            outer.total += inner.total;
            if (layout.rows.size() > 1)
                outer.inner << inner;
        }
        grid.total += outer.total;
        grid.rows << outer;
    }
    return grid;
}

// Two groups of subscribers over two months: money that binary floating
// point does not add up exactly (0.1 + 0.2), and ten-thousandths.
QList<Outer> groupsOfSubscribers()
{
    return {{u"Склад"_qs, {{u"Иванов"_qs, {5400, 1000}}, {u"Петров"_qs, {2000, 2000}}}},
            {u"Без группы"_qs, {{u"7654321"_qs, {10050, 1}}}}};
}

QString writeTable(const QTemporaryDir &dir, const PivotTable &table)
{
    const QString path = dir.filePath(u"pivot.xlsx"_qs);
    spreadsheet::writePivotWorkbook(table, path);
    return path;
}

double sheetValue(const PivotCell &cell, PivotValue value)
{
    switch (value) {
    case PivotValue::Money:
        return double(cell.money.units()) / 10000.0;
    case PivotValue::Time:
        return double(cell.seconds) / 86400.0;
    case PivotValue::Count:
        return double(cell.count);
    }
    return 0;
}

QString cellRef(qsizetype column, qsizetype row)
{
    return QChar(u'A' + char16_t(column)) + QString::number(row);
}

} // namespace

// The pivot's workbook: numbers, and totals a spreadsheet recalculates.
class TestPivotWorkbook final : public QObject
{
    Q_OBJECT

private slots:
    void totalsAreFormulasOverTheirRows_data();
    void totalsAreFormulasOverTheirRows();
    void moneyIsExact_data();
    void moneyIsExact();
    void valuesInTheirFormats_data();
    void valuesInTheirFormats();
    void recalculatedTotalsMatch();
    void refusesWhatItCannotWrite();
};

void TestPivotWorkbook::totalsAreFormulasOverTheirRows_data()
{
    QTest::addColumn<PivotLayout>("layout");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("top");
    // The formula of each cell named ("" for a number), then the frozen
    // pane's first cell and the autofilter's range.
    QTest::addColumn<Formulas>("formulas");
    QTest::addColumn<QString>("frozenAt");
    QTest::addColumn<QString>("filter");
    const QStringList months{u"10.2003"_qs, u"11.2003"_qs};
    const PivotLayout twoLevels{{Dimension::Group, Dimension::Subscriber}, Dimension::Month};
    // Rows 2-3 Склад's subscribers, 4 its subtotal, 5 the other group's one,
    // 6 its subtotal, 7 the total line; C and D the months, E the total.
    QTest::newRow("two levels by month") << twoLevels << months << 0
                                         << Formulas{{u"C2"_qs, u""_qs},
                                                     {u"E2"_qs, u"SUM(C2:D2)"_qs},
                                                     {u"C4"_qs, u"SUBTOTAL(9,C2:C3)"_qs},
                                                     {u"D4"_qs, u"SUBTOTAL(9,D2:D3)"_qs},
                                                     {u"E4"_qs, u"SUM(C4:D4)"_qs},
                                                     {u"D5"_qs, u""_qs},
                                                     {u"C6"_qs, u"SUBTOTAL(9,C5:C5)"_qs},
                                                     {u"C7"_qs, u"SUBTOTAL(9,C2:C6)"_qs},
                                                     {u"E7"_qs, u"SUM(C7:D7)"_qs}}
                                         << u"C2"_qs << u"A1:E6"_qs;
    QTest::newRow("two levels, the total column alone")
        << PivotLayout{{Dimension::Group, Dimension::Subscriber}, std::nullopt} << QStringList{} << 0
        << Formulas{{u"C3"_qs, u""_qs},
                    {u"C4"_qs, u"SUBTOTAL(9,C2:C3)"_qs},
                    {u"C6"_qs, u"SUBTOTAL(9,C5:C5)"_qs},
                    {u"C7"_qs, u"SUBTOTAL(9,C2:C6)"_qs}}
        << u"C2"_qs << u"A1:C6"_qs;
    QTest::newRow("groups by month") << PivotLayout{{Dimension::Group}, Dimension::Month} << months << 0
                                     << Formulas{{u"B2"_qs, u""_qs},
                                                 {u"D3"_qs, u"SUM(B3:C3)"_qs},
                                                 {u"B4"_qs, u"SUBTOTAL(9,B2:B3)"_qs},
                                                 {u"D4"_qs, u"SUM(B4:C4)"_qs}}
                                     << u"B2"_qs << u"A1:D3"_qs;
    // "Прочие" holds the sums of rows the sheet does not show.
    QTest::newRow("top group and the others")
        << PivotLayout{{Dimension::Group}, Dimension::Month} << months << 1
        << Formulas{{u"B3"_qs, u""_qs}, {u"D3"_qs, u"SUM(B3:C3)"_qs}, {u"B4"_qs, u"SUBTOTAL(9,B2:B3)"_qs}} << u"B2"_qs
        << u"A1:D3"_qs;
}

void TestPivotWorkbook::totalsAreFormulasOverTheirRows()
{
    QFETCH(PivotLayout, layout);
    QFETCH(QStringList, columns);
    QFETCH(int, top);
    QFETCH(Formulas, formulas);
    QFETCH(QString, frozenAt);
    QFETCH(QString, filter);
    PivotOrder order;
    order.top = top;
    const PivotTable table = arrangePivot(gridOf(layout, columns, groupsOfSubscribers()), PivotValue::Money, order);
    QTemporaryDir dir;
    const test::Workbook book = test::readWorkbook(writeTable(dir, table));
    QVERIFY(book.read);
    QCOMPARE(book.sheetNames, QStringList{u"Сводка"_qs});
    QCOMPARE(book.row(1, QChar(u'A' + char16_t(table.header.size() - 1))), table.header);

    for (auto it = formulas.cbegin(); it != formulas.cend(); ++it) {
        const test::SheetCell cell = book.cells.value(it.key());
        QVERIFY2(cell.number, qPrintable(it.key()));
        QCOMPARE(cell.formulaText, it.value());
    }
    // Every line: its labels as text, each value the table's, as a number.
    for (qsizetype i = 0; i < table.lines.size(); ++i) {
        const PivotLine &line = table.lines.at(i);
        const int row = int(i + 2);
        for (qsizetype c = 0; c < line.labels.size(); ++c)
            QCOMPARE(book.text(cellRef(c, row)), line.labels.at(c));
        const QList<PivotCell> values = line.cells + QList<PivotCell>{line.total};
        for (qsizetype c = 0; c < values.size(); ++c) {
            const QString ref = cellRef(line.labels.size() + c, row);
            QCOMPARE(book.cells.value(ref).number, sheetValue(values.at(c), PivotValue::Money));
        }
    }
    QCOMPARE(book.frozenAt, frozenAt);
    QCOMPARE(book.autoFilter, filter);
}

void TestPivotWorkbook::moneyIsExact_data()
{
    QTest::addColumn<QList<qint64>>("amounts"); // ten-thousandths, one subscriber each
    QTest::addColumn<QString>("total");         // the total line's value as the file holds it
    QTest::newRow("0.1 + 0.2") << QList<qint64>{1000, 2000} << u"0.3"_qs;
    QTest::newRow("ten times 0.1") << QList<qint64>(10, 1000) << u"1"_qs;
    QTest::newRow("ten-thousandths on a large sum") << QList<qint64>{12345678999, 1, 1, 1, -5} << u"1234567.8997"_qs;
}

// Each value is the nearest number to the exact sum, not a sum of numbers.
void TestPivotWorkbook::moneyIsExact()
{
    QFETCH(QList<qint64>, amounts);
    QFETCH(QString, total);
    QList<Outer> rows;
    for (qsizetype i = 0; i < amounts.size(); ++i)
        rows << Outer{u"Абонент %1"_qs.arg(i), {{QString(), {amounts.at(i)}}}};
    const PivotTable table =
        arrangePivot(gridOf({{Dimension::Subscriber}, std::nullopt}, {}, rows), PivotValue::Money, {});
    QTemporaryDir dir;
    const test::Workbook book = test::readWorkbook(writeTable(dir, table));
    const QString last = u"B"_qs + QString::number(amounts.size() + 2);
    QVERIFY(book.cells.value(last).formula);
    QCOMPARE(book.cells.value(last).text, total);
}

void TestPivotWorkbook::valuesInTheirFormats_data()
{
    QTest::addColumn<PivotValue>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("first"); // of 5400 ten-thousandths, seconds or one call
    QTest::newRow("money") << PivotValue::Money << u"0.00##"_qs << 0.54;
    QTest::newRow("time, a part of a day in hours") << PivotValue::Time << u"[h]:mm"_qs << 0.0625;
    QTest::newRow("count") << PivotValue::Count << u"0"_qs << 1.0;
}

void TestPivotWorkbook::valuesInTheirFormats()
{
    QFETCH(PivotValue, value);
    QFETCH(QString, format);
    QFETCH(double, first);
    const PivotTable table = arrangePivot(gridOf({{Dimension::Group, Dimension::Subscriber}, Dimension::Month},
                                                 {u"10.2003"_qs, u"11.2003"_qs}, groupsOfSubscribers()),
                                          value, {});
    QTemporaryDir dir;
    const test::Workbook book = test::readWorkbook(writeTable(dir, table));
    QCOMPARE(book.cells.value(u"C2"_qs).number, first);
    for (const QString &ref : {u"C2"_qs, u"E2"_qs, u"C4"_qs, u"E7"_qs})
        QCOMPARE(book.styleOf(ref).numberFormat, format);
    QVERIFY(book.styleOf(u"A1"_qs).bold);
    QVERIFY(book.styleOf(u"C7"_qs).bold);
    QVERIFY(!book.styleOf(u"C2"_qs).bold);
}

// Where LibreOffice is installed, it opens the workbook, recalculates every
// formula and shows the totals the pivot has, to the ten-thousandth.
void TestPivotWorkbook::recalculatedTotalsMatch()
{
    QString office = QStandardPaths::findExecutable(u"soffice"_qs);
    if (office.isEmpty())
        office = QStandardPaths::findExecutable(u"libreoffice"_qs);
    if (office.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: the recalculation is not checked");

    // Ten-thousandths that binary floating point does not add up exactly.
    QList<Outer> rows = groupsOfSubscribers();
    rows << Outer{u"Офис"_qs, {}};
    for (int i = 0; i < 10; ++i)
        rows.last().inner << Inner{u"Абонент %1"_qs.arg(i), {1000, 3}};
    const PivotTable table = arrangePivot(
        gridOf({{Dimension::Group, Dimension::Subscriber}, Dimension::Month}, {u"10.2003"_qs, u"11.2003"_qs}, rows),
        PivotValue::Money, {});
    QTemporaryDir dir;
    const QString path = writeTable(dir, table);

    // A profile of its own that recalculates every formula on load, whatever
    // program the file says wrote it.
    QDir(dir.path()).mkpath(u"profile/user"_qs);
    QFile settings(dir.filePath(u"profile/user/registrymodifications.xcu"_qs));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    settings.close();

    QProcess convert;
    convert.start(office, {u"-env:UserInstallation="_qs + QUrl::fromLocalFile(dir.filePath(u"profile"_qs)).toString(),
                           u"--headless"_qs, u"--convert-to"_qs, u"csv:Text - txt - csv (StarCalc):44,34,76"_qs,
                           u"--outdir"_qs, dir.path(), path});
    QVERIFY(convert.waitForFinished(180000));
    QFile csv(dir.filePath(u"pivot.csv"_qs));
    QVERIFY2(csv.open(QIODevice::ReadOnly), convert.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), table.lines.size() + 1);
    for (qsizetype i = 0; i < table.lines.size(); ++i) {
        const PivotLine &line = table.lines.at(i);
        QStringList expected = line.labels;
        for (const PivotCell &cell : line.cells)
            expected << moneyText(cell.money);
        expected << moneyText(line.total.money);
        QCOMPARE(lines.at(i + 1).trimmed().remove(u'"').split(u','), expected);
    }
}

void TestPivotWorkbook::refusesWhatItCannotWrite()
{
    const PivotTable table =
        arrangePivot(gridOf({{Dimension::Group}, std::nullopt}, {}, groupsOfSubscribers()), PivotValue::Money, {});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"нет/pivot.xlsx"_qs);
    try {
        spreadsheet::writePivotWorkbook(table, path);
        QFAIL("a workbook in a folder that is not there was written");
    } catch (const spreadsheet::WorkbookError &e) {
        QVERIFY2(e.message().startsWith(u"Не удалось записать файл "_qs) &&
                     e.message().contains(QDir::toNativeSeparators(path)),
                 qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestPivotWorkbook)
#include "test_pivotworkbook.moc"
