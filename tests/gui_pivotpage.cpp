/*
 * Drives the pivot page of a real main window and compares what its table, clipboard, chart and
 * workbook give with known sums. PivotFixture writes a small set of calls, opens the window over
 * it, and offers helpers that set the choice boxes, press the build button and read the view back.
 * Tests go in the order open, choose, build, read; a build runs in the background, so it has to be
 * waited for before the table is read. The stop and close tests use a larger set of 3000 calls, so
 * that a run is still going when it is interrupted.
 */
#include "analysis/pivot.h"
#include "analysis/pivotmodel.h"
#include "analysis/pivottext.h"
#include "analysis/widgets/pivotchart.h"
#include "analysis/widgets/pivotpage.h"
#include "app/widgets/mainwindow.h"
#include "base/widgets/dateedit.h"
#include "charts/drawing/chartdrawing.h"
#include "guisupport.h"
#include "mainwindowsupport.h"
#include "reports/widgets/reportpage.h"
#include "subscribers/widgets/subscriberselector.h"
#include "xlsxsupport.h"

#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPieSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::analysis;
using telvoro::test::named;

namespace {

// Three subscribers in two groups, with calls in October and November 2003.
// Борисов's 0.125 is shown as 0.13 but copied as it is.
struct PivotFixture : test::MainWindowFixture
{
    test::ReportFixture data;

    PivotFixture()
    {
        const qint64 storeGroup = data.addGroup(QStringLiteral("Склад"));
        const qint64 office = data.addGroup(QStringLiteral("Офис"));
        data.addUser(1111111, 0, QStringLiteral("Андреев"), storeGroup);
        data.addUser(2222222, 0, QStringLiteral("Борисов"), storeGroup);
        data.addUser(3333333, 0, QStringLiteral("Васильев"), office);
        // Both prices get the same value, so a sum does not depend on which of the two the report
        // page has ticked.
        const auto call = [this](const char *abon, int month, double price, qint64 seconds) {
            test::CallRow row;
            row.abon = QString::fromLatin1(abon);
            // The month goes in unpadded, so it must have two digits: 10 gives 2003-10-05, while 9
            // would give 2003-9-05.
            row.date = QStringLiteral("2003-%1-05").arg(month);
            row.month = month;
            row.price = price;
            row.priceTarif = price;
            row.timeCall = seconds;
            data.add(row);
        };
        // Per subscriber this gives 3.75, 0.125 and 15.00; per month 11.625 and 7.25; in all
        // 18.875. These prices are exact in binary, so their sums can be compared without a
        // tolerance.
        call("1111111", 10, 1.5, 60);
        call("1111111", 11, 2.25, 120);
        call("2222222", 10, 0.125, 30);
        call("3333333", 10, 10.0, 600);
        call("3333333", 11, 5.0, 300);
        // The calls are committed before the window is opened over the folder by open().
        data.commit();
        context.dataFolder = data.dataFolder();
    }

    // Hides the base's open() and adds what each pivot here needs: ticked subscribers, a period
    // that takes in both months, and the pivot page in front.
    MainWindow &open()
    {
        MainWindowFixture::open();
        form->subscriberViews()->tickAll();
        // The report page's period ends on 31.10.2003 at start, which would leave the November
        // calls out.
        named<DateEdit>(*form, "DateEd")->setDate(QDate(2003, 11, 30));
        auto *pages = named<QTabWidget>(*form, "PageControl1");
        pages->setCurrentWidget(named(*form, "PivotSheet"));
        return *form;
    }
    PivotPage &page() const { return *form->pivotPage(); }
    const PivotModel &model() const { return *page().model(); }

    void choose(const char *box, int item) const
    {
        // Items are found by the value they carry and not by their place in the list. A value that
        // is not there gives index -1, which leaves the box with nothing chosen.
        auto *combo = named<QComboBox>(page(), box);
        combo->setCurrentIndex(combo->findData(item));
    }
    void choose(Dimension outer, std::optional<Dimension> inner, std::optional<Dimension> columns) const
    {
        choose("PivotRows1", int(outer));
        // The item that means no dimension carries -1, so an empty optional is turned into that.
        choose("PivotRows2", inner ? int(*inner) : -1);
        choose("PivotColumns", columns ? int(*columns) : -1);
    }
    // "Построить", and the wait for the run's end.
    bool build() const
    {
        named<QPushButton>(page(), "PivotBuild")->click();
        // The wait keeps events going, which lets the run report its end. It gives false after 10
        // seconds, so callers check the result before they read the table.
        return QTest::qWaitFor([this] { return !page().isRunning(); }, 10000);
    }

    // A column's shown texts, top to bottom.
    QStringList column(int c) const
    {
        QStringList texts;
        // Read through the view's own model, so the rows come in the order shown, with the total
        // as the last one.
        const QAbstractItemModel *shown = page().view()->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            texts << shown->index(r, c).data().toString();
        return texts;
    }
    // The first column's texts to their first word: a subscriber's name.
    QStringList names() const
    {
        QStringList texts;
        // A label such as a name followed by blanks and a number in brackets is cut at the first
        // blank; a single word such as "Итого" comes through whole.
        for (const QString &text : column(0))
            texts << text.section(u' ', 0, 0);
        return texts;
    }
    void clickHeader(int section) const
    {
        QHeaderView *header = page().view()->horizontalHeader();
        // The middle of the section, in the coordinates of the header's viewport, which is the
        // widget that takes the mouse.
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestPivotPage final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a text copied by one
    // cannot satisfy the next.
    void init() { QGuiApplication::clipboard()->clear(); }

    void runShowsTheEnginesTable_data()
    {
        // The enums travel as plain ints, and -1 in "inner" or "columns" means that the dimension
        // is not used.
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("checkList");
        QTest::newRow("group by month, money")
            << int(Dimension::Group) << -1 << int(Dimension::Month) << int(PivotValue::Money) << false;
        QTest::newRow("group and subscriber, time")
            << int(Dimension::Group) << int(Dimension::Subscriber) << -1 << int(PivotValue::Time) << false;
        // The check-list has no groups: its ticks are taken in the tree's
        // order, and Борисов, unticked there alone, stays out.
        QTest::newRow("check-list shown") << int(Dimension::Group) << int(Dimension::Subscriber)
                                          << int(Dimension::Month) << int(PivotValue::Count) << true;
    }

    // The button runs the pivot over the report page's criteria and the
    // subscribers ticked; every cell shown is the engine's, subtotals and
    // the total in bold, values right-aligned.
    void runShowsTheEnginesTable()
    {
        QFETCH(int, outer);
        QFETCH(int, inner);
        QFETCH(int, columns);
        QFETCH(int, value);
        QFETCH(bool, checkList);
        PivotFixture f;
        f.open();
        subscribers::SubscriberSelector &views = *f.form->subscriberViews();
        // The expected table starts from the page's own request, so period, times and filters are
        // those the button will use; just the subscriber lines are set here.
        reports::ReportRequest expected = f.form->reportPage()->request();
        expected.subscriberLines = views.treeModel()->lines();
        if (checkList) {
            views.switchView();
            // The search starts at the first row and stops at one hit. The size check below guards
            // the first() that follows it.
            const QModelIndexList borisov = views.listModel()->match(views.listModel()->index(0, 0), Qt::DisplayRole,
                                                                     QStringLiteral("Борисов"), 1, Qt::MatchContains);
            QCOMPARE(borisov.size(), 1);
            QVERIFY(views.listModel()->setData(borisov.first(), Qt::Unchecked, Qt::CheckStateRole));
            // The same change made by hand on the tree's lines: a line is ticked if it has a box
            // and is not Борисов's. The tree itself is not touched, which shows that the page
            // reads the view in front.
            for (SubscriberLine &line : expected.subscriberLines)
                line.checked = line.hasBox && !line.text.contains(QStringLiteral("Борисов"));
        }
        f.choose(Dimension(outer), inner < 0 ? std::nullopt : std::optional(Dimension(inner)),
                 columns < 0 ? std::nullopt : std::optional(Dimension(columns)));
        f.choose("PivotValue", value);
        QVERIFY(f.build());

        PivotLayout layout{{Dimension(outer)}, {}};
        if (inner >= 0)
            layout.rows << Dimension(inner);
        if (columns >= 0)
            layout.columns = Dimension(columns);
        reports::ReportControl control;
        // The engine is called directly and in this thread, with default arrangement options,
        // which matches a page where no header was clicked and no top rows were set.
        const PivotTable table = arrangePivot(runPivot(expected, layout, control), PivotValue(value), {});
        // Keeps the comparison from passing on an empty or nearly empty table.
        QVERIFY(table.lines.size() > 2);

        const QAbstractItemModel &shown = *f.page().view()->model();
        QCOMPARE(shown.rowCount(), table.lines.size());
        QCOMPARE(shown.columnCount(), table.header.size());
        for (int c = 0; c < table.header.size(); ++c)
            QCOMPARE(shown.headerData(c, Qt::Horizontal).toString(), table.header.at(c));
        // There is one label column for each row dimension, and values start after them: with
        // group and subscriber, columns 0 and 1 are labels and 2 onwards must be right-aligned.
        const int labels = int(layout.rows.size());
        for (int r = 0; r < table.lines.size(); ++r) {
            const PivotLine &line = table.lines.at(r);
            // The expected row is put together in the view's column order: labels, then the cells,
            // then the row's total.
            QStringList want = line.labels;
            for (const PivotCell &cell : line.cells)
                want << shownCellText(cell, PivotValue(value));
            want << shownCellText(line.total, PivotValue(value));
            for (int c = 0; c < want.size(); ++c) {
                const QModelIndex index = shown.index(r, c);
                QCOMPARE(index.data().toString(), want.at(c));
                const bool right = index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
                QCOMPARE(right, c >= labels);
            }
            const bool bold = line.kind == PivotLine::Kind::Subtotal || line.kind == PivotLine::Kind::Total;
            QCOMPARE(shown.index(r, 0).data(Qt::FontRole).value<QFont>().bold(), bold);
        }
    }

    void moneyIsShownToTheKopeck()
    {
        PivotFixture f;
        f.open();
        f.choose(Dimension::Subscriber, std::nullopt, Dimension::Month);
        QVERIFY(f.build());
        // indexOf gives -1 for a missing name, so the result is checked before it is used as a
        // row.
        const int borisov = int(f.names().indexOf(QStringLiteral("Борисов")));
        QVERIFY(borisov >= 0);
        // Columns 1, 2 and 3 are October, November and the row's total. 0.125 rounds up to 0.13,
        // and a month without calls shows 0.00 and not a blank.
        QCOMPARE(f.column(1).at(borisov), QStringLiteral("0.13"));
        QCOMPARE(f.column(2).at(borisov), QStringLiteral("0.00"));
        // The total is rounded from the exact sum 18.875.
        QCOMPARE(f.column(3).last(), QStringLiteral("18.88"));
    }

    // A value column's header orders the rows by it, largest first, then
    // the other way; a label column's header gives the keys' order back.
    void headerClickSorts()
    {
        PivotFixture f;
        f.open();
        f.choose(Dimension::Subscriber, std::nullopt, Dimension::Month);
        QVERIFY(f.build());
        const QStringList keysOrder = f.column(0);
        // Three subscribers and the total line.
        QCOMPARE(keysOrder.size(), 4);

        // The total 7.25 stays at the bottom in both directions; only the lines above it are
        // sorted.
        f.clickHeader(2); // 11.2003
        QCOMPARE(f.column(2), QStringList({"5.00", "2.25", "0.00", "7.25"}));
        QCOMPARE(f.names().first(), QStringLiteral("Васильев"));
        f.clickHeader(2);
        QCOMPARE(f.column(2), QStringList({"0.00", "2.25", "5.00", "7.25"}));
        // A column clicked for the first time starts with the largest value, whatever direction
        // the column before it had.
        f.clickHeader(3); // Итого, largest first
        QCOMPARE(f.column(3), QStringList({"15.00", "3.75", "0.13", "18.88"}));

        f.clickHeader(0);
        QCOMPARE(f.column(0), keysOrder);
        QCOMPARE(f.page().view()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    // The top rows are kept, the rest summed in "Прочие", above the total;
    // no new run is needed, and 0 gives every row back.
    void topRowsLeaveTheRestInOthers()
    {
        PivotFixture f;
        f.open();
        f.choose(Dimension::Subscriber, std::nullopt, std::nullopt);
        QVERIFY(f.build());
        auto *top = named<QSpinBox>(f.page(), "PivotTop");
        // There is no build() after this: the change of the number alone rearranges the table
        // already computed.
        top->setValue(1);
        QCOMPARE(f.names(), QStringList({"Васильев", "Прочие", "Итого"}));
        // Васильев has the largest sum and is kept; the other two give 3.75 + 0.125 = 3.875, shown
        // as 3.88.
        QCOMPARE(f.column(1), QStringList({"15.00", "3.88", "18.88"}));
        QCOMPARE(f.model().data(f.model().index(1, 0), PivotModel::KindRole).toInt(), int(PivotLine::Kind::Others));
        QCOMPARE(f.page().view()->model()->index(1, 0).data(Qt::FontRole).value<QFont>().bold(), false);
        top->setValue(0);
        QCOMPARE(f.column(0).size(), 4);
        QVERIFY(!f.column(0).contains(QStringLiteral("Прочие")));
    }

    // The selected cells go to the clipboard as tab-separated lines, values
    // with every digit; with nothing selected, the whole table with its
    // header.
    void copyPutsTabSeparatedText()
    {
        PivotFixture f;
        f.open();
        f.choose(Dimension::Group, std::nullopt, Dimension::Month);
        QVERIFY(f.build());
        f.clickHeader(3); // Итого, largest first: Офис, Склад
        QCOMPARE(f.column(0), QStringList({"Офис", "Склад", "Итого"}));

        auto *copy = named<QAbstractButton>(f.page(), "PivotCopy");
        // Nothing is selected yet, so this takes the whole table: in the order sorted above, with
        // the header, and with 1.625 and 3.875 unrounded.
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Группа\t10.2003\t11.2003\tИтого\n"
                                                                      "Офис\t10.00\t5.00\t15.00\n"
                                                                      "Склад\t1.625\t2.25\t3.875\n"
                                                                      "Итого\t11.625\t7.25\t18.875\n"));

        QTableView *view = f.page().view();
        QItemSelectionModel *selection = view->selectionModel();
        const QAbstractItemModel *shown = view->model();
        // Three cells are selected, yet four values are copied: the text is made of the selected
        // rows 1 and 2 crossed with the selected columns 1 and 3. Column 2, which lies between
        // them, is left out, and no header is added.
        selection->select(shown->index(1, 1), QItemSelectionModel::Select);
        selection->select(shown->index(1, 3), QItemSelectionModel::Select);
        selection->select(shown->index(2, 1), QItemSelectionModel::Select);
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1.625\t3.875\n11.625\t18.875\n"));
    }

    // The chart has a point for each outer row of the column chosen, the
    // total line none.
    void chartDrawsOneColumn()
    {
        PivotFixture f;
        f.open();
        f.choose(Dimension::Group, Dimension::Subscriber, Dimension::Month);
        QVERIFY(f.build());
        // The current cell's column decides what the chart draws. Two label columns come first, so
        // 10.2003 is column 2 and 11.2003 is column 3.
        f.page().view()->setCurrentIndex(f.page().view()->model()->index(0, 3)); // 11.2003
        PivotChartDialog *chart = f.page().showChart();
        QVERIFY(chart);
        QList<QPair<QString, double>> points;
        for (const charts::ChartPoint &point : chart->drawing()->points())
            points.append({point.label, point.value});
        QCOMPARE(points.size(), 2);
        // The points are groups and not subscribers: Склад has 2.25 in November from Андреев
        // alone. Their order is left open.
        QVERIFY(points.contains(QPair<QString, double>(QStringLiteral("Склад"), 2.25)));
        QVERIFY(points.contains(QPair<QString, double>(QStringLiteral("Офис"), 5.0)));
        chart->columnChoice()->setCurrentIndex(chart->columnChoice()->findText(QStringLiteral("Итого")));
        QVERIFY(chart->drawing()->points().size() == 2);
        double sum = 0;
        for (const charts::ChartPoint &point : chart->drawing()->points())
            sum += point.value;
        // 3.875 for Склад and 15.0 for Офис. The points carry exact values, so the sum is 18.875
        // and not the rounded 18.88.
        QCOMPARE(sum, 18.875);
        chart->close();
    }

    // The workbook holds the table as shown, in its order and with its top
    // rows; a file that cannot be written is told and nothing is left.
    void workbookHoldsTheTableShown()
    {
        PivotFixture f;
        f.open();
        f.choose(Dimension::Subscriber, std::nullopt, Dimension::Month);
        QVERIFY(f.build());
        // With two rows kept, Борисов is the only one left for "Прочие". The sheet has its header
        // in row 1, the kept rows in 2 and 3, and "Прочие" in row 4.
        named<QSpinBox>(f.page(), "PivotTop")->setValue(2);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("сводка.xlsx"));
        QVERIFY(f.page().writeWorkbook(path));
        const test::Workbook book = test::readWorkbook(path);
        QVERIFY(book.read);
        QCOMPARE(book.row(1, u'D'), QStringList({"Абонент", "10.2003", "11.2003", "Итого"}));
        QCOMPARE(book.text(QStringLiteral("A2")).section(u' ', 0, 0), QStringLiteral("Васильев"));
        QCOMPARE(book.text(QStringLiteral("A4")), QStringLiteral("Прочие"));
        // Column D is the row's total, stored as the number 0.125 and not as the text 0.13.
        QCOMPARE(book.cells.value(QStringLiteral("D4")).number, 0.125);

        // Set up before the write that fails, since an error box waiting for an answer would hold
        // up the test.
        test::MessageBoxAnswerer answerer;
        // The folder in this path does not exist, so the file cannot be created.
        const QString nowhere = dir.filePath(QStringLiteral("нет/сводка.xlsx"));
        QVERIFY(!f.page().writeWorkbook(nowhere));
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(!QFile::exists(nowhere));
    }

    // A stop pressed at once, before the run has begun to read, still stops
    // it; the page comes back to idle and can run again.
    void stopEndsTheRun()
    {
        test::ManyCallsFixture f(3000);
        MainWindow &w = f.open();
        PivotPage &page = *w.pivotPage();
        named<QComboBox>(page, "PivotColumns")->setCurrentIndex(0);
        auto *build = named<QPushButton>(page, "PivotBuild");
        build->click();
        QVERIFY(page.isRunning());
        QVERIFY(!build->isEnabled());
        // Nothing is waited for between the two clicks, so the stop request arrives as early as it
        // can.
        named<QAbstractButton>(page, "PivotStop")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isRunning(), 10000);
        QVERIFY(named<QLabel>(page, "PivotStatus")->text().contains(QStringLiteral("прервано")));
        QVERIFY(build->isEnabled());

        // The stop must not carry over: the second run has to count each of the 3000 calls.
        build->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isRunning(), 10000);
        QCOMPARE(page.model()->table().lines.last().total.count, 3000);
    }

    // Closing the window while a pivot runs stops the run; the window
    // closes once it has ended.
    void closeWaitsForTheRun()
    {
        test::ManyCallsFixture f(3000);
        MainWindow &w = f.open();
        named<QPushButton>(*w.pivotPage(), "PivotBuild")->click();
        QVERIFY(w.pivotPage()->isRunning());
        w.close();
        // The close is put off while the run is on. Nobody calls close() again, so the window has
        // to go by itself afterwards.
        QVERIFY(w.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
        QVERIFY(!w.pivotPage()->isRunning());
    }
};

// The class is defined in a .cpp file, so the code moc makes for it is included below, after the
// class is complete.
QTEST_MAIN(TestPivotPage)
#include "gui_pivotpage.moc"
