/*
 * Drives the charts page the way a user does and checks the drawn result, from label texts down to
 * single pixels. Most of the slots put report rows into an item model, which the page reads
 * through its report source; a click on the draw button turns them into points, and the tests read
 * back slices, bar sets, marks and legend lines from the page's drawing. Others draw or write
 * chart files without the page, or open the whole main window to follow a report run into the
 * chart and the export. Each slot builds its own objects, so no chart carries over to the next.
 */
#include "base/regfilestore.h"
#include "app/widgets/mainwindow.h"
#include "base/error.h"
#include "charts/drawing/chartdrawing.h"
#include "charts/drawing/chartfile.h"
#include "db/tables.h"
#include "charts/widgets/chartspage.h"
#include "guisupport.h"
#include "mainwindowsupport.h"
#include "reportsupport.h"
#include "xlsxsupport.h"

#include <QBarSet>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QGraphicsSimpleTextItem>
#include <QGroupBox>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QStyleOption>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::charts;

namespace {

// Builds one tree entry: a header with three child rows for time, money and calls, four nodes in
// all, which tooManyEntries counts on. The values exist only as text, so the page has to read the
// numbers out of these sentences. The hours in brackets stay 0.00 whatever the seconds are, so a
// chart by time that shows 2 for 7200 seconds must have used the seconds.
void addEntry(QStandardItemModel &tree, const QString &header, int seconds, const QString &money, int count)
{
    auto *item = new QStandardItem(header);
    item->appendRow(new QStandardItem(QStringLiteral("Потраченное время: %1 сек. (0.00 час.)").arg(seconds)));
    item->appendRow(new QStandardItem(QStringLiteral("Потраченные деньги: %1 грн.").arg(money)));
    item->appendRow(new QStandardItem(QStringLiteral("Количество звонков: %1").arg(count)));
    tree.appendRow(item);
}

// Three subscribers of a summary report; the second spent the most.
void fillTree(QStandardItemModel &tree)
{
    // The sums make the shares easy to check: money adds up to 75, time to 14400 seconds and calls
    // to 25. The order by value differs for each quantity and is never the adding order by money
    // or time, so a missing sort shows up. The third header has no name, only a number, which
    // gives an empty label.
    addEntry(tree, "Иван Петров  (501234567) - Октябрь", 5400, "12.5", 15);
    addEntry(tree, "Ольга Сидоренко  (672223344) - Октябрь", 7200, "37.5", 7);
    addEntry(tree, "503334455 - Октябрь", 1800, "25", 3);
}

// The colour of the chart's top right corner, where the legend stands.
QColor cornerColour(QChartView &chart)
{
    // Takes the pixel 12 in from the right and 12 down from the top. It is the legend's light
    // yellow when a legend stands there and the chart's white when there is none.
    const QImage shown = chart.grab().toImage();
    return QColor(shown.pixel(shown.width() - 12, 12));
}

// A charts page with its own report model, shown at the design size. The model and the flag are
// declared before the page, so they are destroyed after it and the report source never points at a
// dead model.
struct Page
{
    Page()
    {
        // The source is asked anew for the view, so a test may set tree to false after
        // construction and the next draw reads the model as a list.
        page.setReportSource([this] { return ReportViewSource{&model, tree}; });
        // A default-built NumberLocale is given to the page, and the texts expected in the tests
        // have a point as decimal sign, such as "37.5".
        page.setNumberLocale(NumberLocale{});
        // The main window's font, which the page takes on there.
        QFont font(QStringLiteral("MS Sans Serif"), 8);
        font.setStyleHint(QFont::SansSerif);
        page.setFont(font);
        page.resize(785, 477);
        page.show();
    }
    QStandardItemModel model;
    bool tree = true;
    ChartsPage page;

    QPieSeries *pie() const { return page.drawing()->m_pieSeries; }
    // Sets the mark style and the chart kind first and draws last, since the draw button works
    // from the state of the controls. The ids used here are 0 for the value, 3 for label and
    // percent, 4 for label and value, 5 for percent and total, 6 for all together and 7 for the
    // point's number.
    void drawWith(int labStyle, bool bars = false)
    {
        page.m_markStyleButtons->button(labStyle)->click();
        page.m_columnsCheck->setChecked(bars);
        page.m_drawButton->click();
    }
};

// `count` subscribers of a list report, each with a long name; the first
// spent the most.
void fillLongNames(QStandardItemModel &list, int count)
{
    // The list form has ten columns. The chart takes the subscriber from column 0, the money from
    // column 7 and the month from column 9.
    list.setColumnCount(10);
    for (int i = 0; i < count; ++i) {
        // The first row costs 400.25; the others follow 10 + (i * 37) % 90, so i = 1 gives 47.25,
        // i = 2 gives 84.25 and i = 3 gives 31.25. They stay between 10.25 and 99.25, which keeps
        // the first row the largest however many rows are made.
        const QStringList texts{
            QStringLiteral("Абонент с очень длинным именем и отчеством номер %1  (50%2)").arg(i + 1).arg(1000000 + i),
            "",
            "",
            "",
            "",
            "",
            "0.50",
            QStringLiteral("%1.25").arg(i == 0 ? 400 : 10 + (i * 37) % 90),
            "3",
            "10.2003"};
        QList<QStandardItem *> row;
        for (const QString &t : texts)
            row << new QStandardItem(t);
        list.appendRow(row);
    }
}

// The texts the chart shows as items, with their places in the scene.
QList<QGraphicsSimpleTextItem *> shownTexts(QGraphicsItem *root)
{
    // Walks the item tree depth first. A hidden item is skipped together with what it holds,
    // because its children are not shown either.
    QList<QGraphicsSimpleTextItem *> texts;
    for (QGraphicsItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        // Graphics items are not QObjects, so qobject_cast is no help here; dynamic_cast also
        // finds classes derived from the text item.
        if (auto *text = dynamic_cast<QGraphicsSimpleTextItem *>(child))
            texts << text;
        texts << shownTexts(child);
    }
    return texts;
}

// Whether a pixel near `at` (within two pixels) is nearly black: an outline.
bool darkNear(const QImage &image, QPointF at)
{
    // Looks at 25 pixels, five by five, because int() cuts off fractions and smoothing may move or
    // lighten a thin line. All three channels must be under 90, so a strong but coloured pixel
    // does not count.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(int(at.x()) + dx, int(at.y()) + dy);
            if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    return false;
}

// Whether `colour` is drawn anywhere in `image`, as 8-bit channels.
bool drawnIn(const QImage &image, const QColor &colour)
{
    // The match is exact, so pixels blended at an edge do not count and the colour has to fill
    // some area unmixed.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                return true;
    return false;
}

QString screenshotDir()
{
    // Empty when the variable is unset, and then no pictures are written. The folder has to exist
    // already, as saving an image does not create it.
    return qEnvironmentVariable("TELVORO_SCREENSHOTS");
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once for
// each row. Where a slot saves a screenshot, that is for looking at by eye; the checks do not
// depend on the picture being kept.
class GuiCharts : public QObject
{
    Q_OBJECT

private slots:
    void bottomStrip()
    {
        Page p;
        const QList<std::pair<QString, QString>> buttons{{"SpeedButton6", "Нарисовать"},
                                                         {"SpeedButton8", "Повернуть"},
                                                         {"SpeedButton9", "В буфер"},
                                                         {"SpeedButton7", "Печать"}};
        // The buttons are looked up by object name, so renaming one breaks this test even when its
        // caption is unchanged.
        for (const auto &[name, caption] : buttons) {
            auto *button = p.page.findChild<QToolButton *>(name);
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(button->text(), caption);
        }
        QCOMPARE(p.page.m_quantityGroup->title(), " Тип ");
        QCOMPARE(p.page.m_markStyleGroup->title(), " Вид меток ");
        // The page starts on quantity 0, which is money, and mark style 3, label and percent.
        // Tests that do not choose a quantity rely on this start.
        QCOMPARE(p.page.m_quantityButtons->checkedId(), 0);
        QCOMPARE(p.page.m_markStyleButtons->checkedId(), 3);
        QCOMPARE(p.page.m_markStyleButtons->button(7)->text(), "№");
        QCOMPARE(p.page.m_patternsCheck->text(), "Полоски");
        QCOMPARE(p.page.m_columnsCheck->text(), "Столбцами");
        QCOMPARE(p.page.m_copyAction->text(), "Копировать в буфер");
        // The chart above the strip, which is as high as designed or as
        // its radio buttons need in the font.
        QVERIFY(p.page.m_strip->y() <= 405);
        // QRect::bottom() is the last row inside the rectangle, so a strip that reaches the end of
        // a page 477 high gives 476, and 576 once the page is 577 high.
        QCOMPARE(p.page.m_strip->geometry().bottom(), 476);
        // The chart fills what the strip leaves: its height equals the strip's y, so there is
        // neither a gap nor an overlap between them.
        QCOMPARE(p.page.m_chartView->geometry(), QRect(0, 0, 785, p.page.m_strip->y()));
        // "Печать" stays at the right edge when the page widens.
        p.page.resize(985, 577);
        // The left edge must be at 985 - 76 = 909, that is, 76 pixels from the right edge of the
        // widened page. mapTo gives the place in page coordinates, whatever widgets lie between
        // the button and the page.
        QCOMPARE(p.page.m_printButton->mapTo(&p.page, QPoint(0, 0)), QPoint(909, p.page.m_strip->y() + 30));
        QCOMPARE(p.page.m_chartView->geometry(), QRect(0, 0, 985, p.page.m_strip->y()));
        QCOMPARE(p.page.m_strip->geometry().bottom(), 576);
        // Every caption fits its control.
        for (QAbstractButton *b : p.page.findChildren<QAbstractButton *>()) {
            // A tool button is measured by the width of its text plus 4 pixels. For the radio
            // buttons and check boxes the size hint is used, as it also counts the indicator
            // beside the text.
            const int needed = qobject_cast<QToolButton *>(b) ? b->fontMetrics().horizontalAdvance(b->text()) + 4
                                                              : b->sizeHint().width();
            QVERIFY2(needed <= b->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(b->text()).arg(needed).arg(b->width())));
        }
    }

    // The radio buttons of the two groups stand apart, each whole inside
    // its group and under its title, at the design size and a taller one.
    void radioButtonsDoNotOverlap_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design") << QSize(785, 477);
        QTest::newRow("taller") << QSize(985, 700);
    }
    void radioButtonsDoNotOverlap()
    {
        QFETCH(QSize, size);
        Page p;
        p.page.resize(size);
        // The file is named after the height, so the two rows leave charts-strip-477.png and
        // charts-strip-700.png side by side.
        if (!screenshotDir().isEmpty())
            QVERIFY(p.page.grab().save(screenshotDir() + QStringLiteral("/charts-strip-%1.png").arg(size.height())));
        for (QGroupBox *group : {p.page.m_quantityGroup, p.page.m_markStyleGroup}) {
            // The title of a group box is painted by the style and is no widget with a geometry of
            // its own, so the style is asked where it puts the label.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            const QList<QRadioButton *> radios = group->findChildren<QRadioButton *>();
            // Guards the loop below, which would pass without checking a thing if no radio buttons
            // were found.
            QVERIFY(radios.size() >= 3);
            for (qsizetype i = 0; i < radios.size(); ++i) {
                // geometry() is relative to the button's parent, so comparing it with
                // group->rect() holds while the radio buttons are direct children of the group.
                const QRect r = radios[i]->geometry();
                QVERIFY2(r.height() >= radios[i]->minimumSizeHint().height(), qPrintable(radios[i]->text()));
                QVERIFY2(group->rect().contains(r), qPrintable(radios[i]->text()));
                QVERIFY2(r.top() >= title.bottom(), qPrintable(radios[i]->text()));
                // Starting at i + 1 compares each pair once and no button with itself.
                for (qsizetype j = i + 1; j < radios.size(); ++j)
                    QVERIFY2(!r.intersects(radios[j]->geometry()),
                             qPrintable(radios[i]->text() + u'/' + radios[j]->text()));
            }
        }
    }

    void pieOfTheTree()
    {
        Page p;
        fillTree(p.model);
        p.drawWith(3);
        // By money the slices come as 37.5, 25 and 12.5 out of 75, which is 50, 33.33 and 16.67
        // percent. The middle entry has an empty label, so its mark begins with the space that
        // would follow a name.
        const QList<QPieSlice *> slices = p.pie()->slices();
        QCOMPARE(slices.size(), 3);
        // Largest first; the largest pulled out; label and percent marks.
        QCOMPARE(p.page.drawing()->pieMarks(),
                 (QStringList{"Ольга Сидоренко  50 %", " 33.33 %", "Иван Петров  16.67 %"}));
        QVERIFY(slices.at(0)->isExploded());
        QVERIFY(!slices.at(1)->isExploded() && !slices.at(2)->isExploded());
        QCOMPARE(p.page.drawing()->legendLines(), (QStringList{"37.5 Ольга Сидоренко ", "25 ", "12.5 Иван Петров "}));
        QVERIFY(p.page.drawing()->m_barSeries->barSets().isEmpty());
        // The legend stands in the top right corner on light yellow.
        QTRY_COMPARE(cornerColour(*p.page.m_chartView), QColor(255, 255, 128));

        // By time (hours) and by count.
        p.page.m_quantityButtons->button(1)->click();
        p.drawWith(0);
        // In hours 7200, 5400 and 1800 seconds are 2, 1.5 and 0.5, again largest first. Style 0
        // shows the bare value without a label.
        QCOMPARE(p.page.drawing()->pieMarks(), (QStringList{"2", "1.5", "0.5"}));
        p.page.m_quantityButtons->button(2)->click();
        p.drawWith(5);
        // By count the first entry leads: 15, 7 and 3 calls of 25 are 60, 28 and 12 percent. The
        // order of the slices therefore follows the chosen quantity.
        QCOMPARE(p.page.drawing()->pieMarks(), (QStringList{"60 % of 25", "28 % of 25", "12 % of 25"}));

        if (!screenshotDir().isEmpty())
            p.page.grab().save(screenshotDir() + "/charts-pie.png");
    }

    // A small page and many long names: every mark shown stays inside the
    // chart, whole or with its numbers kept, and the legend keeps every
    // line inside the chart, narrower than a third of it.
    void longNamesStayInsideTheChart_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<int>("labStyle");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<int>("count");
        // Each row names its own picture, so one row does not overwrite that of another.
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("pie, label and percent, 800x600")
            << QSize(800, 600) << 3 << false << 40 << "charts-long-pie.png";
        QTest::newRow("pie, all together, 800x600") << QSize(800, 600) << 6 << false << 40 << "charts-long-pie-all.png";
        QTest::newRow("bars, all together, 800x600")
            << QSize(800, 600) << 6 << true << 40 << "charts-long-bars-all.png";
        QTest::newRow("pie, all together, full size")
            << QSize(1600, 1000) << 6 << false << 40 << "charts-long-pie-full.png";
        QTest::newRow("bars, all together, full size")
            << QSize(1600, 1000) << 6 << true << 40 << "charts-long-bars-full.png";
        // As many as a chart takes: the legend needs columns.
        QTest::newRow("pie of 100, 800x600") << QSize(800, 600) << 3 << false << 100 << "charts-long-pie-100.png";
    }

    void longNamesStayInsideTheChart()
    {
        QFETCH(QSize, pageSize);
        QFETCH(int, labStyle);
        QFETCH(bool, bars);
        QFETCH(int, count);
        QFETCH(QString, screenshot);
        Page p;
        // Set before drawWith, because the report source reads the flag when the page asks for the
        // view.
        p.tree = false;
        fillLongNames(p.model, count);
        p.page.resize(pageSize);
        p.drawWith(labStyle, bars);
        ChartDrawing *drawing = p.page.drawing();
        QChart *chart = drawing->chart();
        // The chart takes the view's new size only after layout events have run. The rectangle
        // read next would be the old one without this wait.
        QTRY_COMPARE(chart->size(), QSizeF(p.page.m_chartView->size()));
        const QRectF chartRect = chart->sceneBoundingRect();
        if (!screenshotDir().isEmpty())
            p.page.grab().save(screenshotDir() + u'/' + screenshot);

        // The items are what is on the screen and may be shortened; wholeMarks holds the full
        // texts they are compared with.
        const QList<QGraphicsItem *> marks = drawing->markItems();
        const QStringList wholeMarks = bars ? drawing->barMarks() : drawing->pieMarks();
        QVERIFY(!marks.isEmpty());
        // Bars must have a mark each. A pie may show fewer marks than it has slices, so for it the
        // list just must not be empty.
        if (bars)
            QCOMPARE(marks.size(), wholeMarks.size());
        for (QGraphicsItem *mark : marks) {
            QVERIFY2(chartRect.contains(mark->sceneBoundingRect()),
                     qPrintable(QStringLiteral("%1 outside %2")
                                    .arg(QDebug::toString(mark->sceneBoundingRect()), QDebug::toString(chartRect))));
            // A mark cut short keeps its numbers: the end of its text.
            const QList<QGraphicsSimpleTextItem *> texts = shownTexts(mark);
            // A mark is expected to be one text item, so the cut and its numbers can be checked on
            // a single string.
            QCOMPARE(texts.size(), 1);
            const QString shown = texts.at(0)->text();
            // A shown text is accepted if it equals a whole mark, or if it is one with its middle
            // replaced by an ellipsis. With "Абонент 2 50 % of 8" shown as "Або… 50 % of 8", the
            // part before the ellipsis must begin the whole mark and the part after it must end
            // it.
            QVERIFY2(std::any_of(wholeMarks.cbegin(), wholeMarks.cend(),
                                 [&](const QString &whole) {
                                     return shown == whole ||
                                            (shown.contains(u'…') && whole.endsWith(shown.section(u'…', -1)) &&
                                             whole.startsWith(shown.section(u'…', 0, 0)));
                                 }),
                     qPrintable(shown));
            // Both styles used in the table contain a percentage, so a digit followed by " %" must
            // survive any shortening.
            QVERIFY2(shown.contains(QRegularExpression("\\d %")), qPrintable(shown));
        }

        // Every legend line is shown inside the chart, its value first.
        const QList<QGraphicsSimpleTextItem *> texts = shownTexts(chart);
        const QStringList lines = drawing->legendLines();
        // Bars have no legend, so the loop below has nothing to do for them; a pie has one line
        // for each row of the report.
        QCOMPARE(lines.size(), bars ? 0 : count);
        for (const QString &line : lines) {
            // A line may lose its end to an ellipsis but not its value. In "400.25 Абонент…" the
            // first space is at index 6, so the shown text must be longer than 7 characters:
            // "400.25…" has 7 and is refused, "400.25 …" has 8 and passes. What stands before the
            // ellipsis must begin the full line.
            const auto shown = std::find_if(texts.cbegin(), texts.cend(), [&](QGraphicsSimpleTextItem *text) {
                return text->text() == line ||
                       (text->text().endsWith(u'…') && text->text().size() > line.indexOf(u' ') + 1 &&
                        line.startsWith(text->text().chopped(1)));
            });
            QVERIFY2(shown != texts.cend(), qPrintable(line));
            QVERIFY2(chartRect.contains((*shown)->sceneBoundingRect()), qPrintable(line));
            // Starting right of two thirds while ending inside the chart keeps the line narrower
            // than a third. In a chart 800 wide the left edge must lie beyond 533.
            QVERIFY2((*shown)->sceneBoundingRect().left() > chartRect.left() + chartRect.width() * 2 / 3,
                     qPrintable(line));
        }
    }

    // The pie is a disc seen from above at the view's tilt: its top in the
    // slices' colours, under the front slices their rim, darker, then the
    // white below; turned, the slices move with it.
    void pieIsATiltedDisc_data()
    {
        // One click turns the pie by 10 degrees, so 9 clicks make 90 and 20 make 200. Turning
        // brings other slices to the front, where their rims are checked.
        QTest::addColumn<int>("turns");
        QTest::newRow("as drawn") << 0;
        QTest::newRow("turned by 90 degrees") << 9;
        QTest::newRow("turned by 200 degrees") << 20;
    }

    void pieIsATiltedDisc()
    {
        QFETCH(int, turns);
        Page p;
        fillTree(p.model);
        p.drawWith(0);
        for (int i = 0; i < turns; ++i)
            p.page.m_rotateButton->click();
        ChartDrawing *drawing = p.page.drawing();
        QVERIFY(drawing->pieDisc());
        // The positions from pieTopPoint are used below as pixels of this image, so the image is
        // drawn before they are asked for. The size equals the largest chart area that bottomStrip
        // allows on the design page.
        const QImage image = drawing->toImage(QSize(785, 405));
        const QList<QPieSlice *> slices = p.pie()->slices();
        // Gives the points in the order of the slices, so index i means the same entry in both
        // lists. The colour goes by the point's x, its place in adding order: the first slice of
        // this tree is the entry with x = 1.
        const QList<ChartPoint> ordered = pieOrder(drawing->points());
        // pieTopPoint takes an angle in degrees and a share of the radius, 0 for the centre and 1
        // for the edge. Angles run clockwise from the back, so 90 points to the right and 180
        // towards the viewer.
        const QPointF centre = drawing->pieTopPoint(0, 0);
        // Seen from 45 degrees above: as high as it is wide, times sin 45.
        const QPointF side = drawing->pieTopPoint(90, 1) - centre;
        const QPointF front = drawing->pieTopPoint(180, 1) - centre;
        // The square root of 0.5 is about 0.7071, the sine of 45 degrees. The ratio may miss it by
        // less than 0.01.
        QVERIFY2(qAbs(front.y() / side.x() - std::sqrt(0.5)) < 0.01, qPrintable(QString::number(front.y() / side.x())));
        for (int i = 0; i < slices.size(); ++i) {
            const QColor colour = ChartDrawing::pointColour(ordered.at(i).x);
            // The angle halfway through the slice, as far as possible from both its edges: a slice
            // that starts at 180 and spans 120 has its middle at 240.
            const qreal middle = slices.at(i)->startAngle() + slices.at(i)->angleSpan() / 2;
            const QPointF inside = drawing->pieTopPoint(middle, 0.6);
            QCOMPARE(image.pixelColor(inside.toPoint()), colour);
            // The rim shows where the slice faces the viewer.
            const qreal facing = std::fmod(middle, 360.0);
            // After turning, an angle can pass 360, and fmod brings 450 back to 90. The rim is
            // looked for only where the middle lies between 120 and 240, around the front; slices
            // at the sides and the back are skipped, and so is the pulled-out one.
            if (facing < 120 || facing > 240 || slices.at(i)->isExploded())
                continue;
            const QPointF rim = drawing->pieTopPoint(middle, 1);
            bool rimSeen = false;
            // Walks straight down from the top's edge for less than 60 rows until the rim colour
            // appears. The step is taken before the loop ends, so y is left one row below the
            // first rim pixel, and the next loop goes on from there to the end of the rim.
            int y = int(rim.y()) + 1;
            for (; y < int(rim.y()) + 60 && !rimSeen; ++y)
                rimSeen = image.pixel(int(rim.x()), y) == colour.darker(150).rgb();
            QVERIFY2(rimSeen, qPrintable(ordered.at(i).label));
            // The rim has its thickness, and the chart's white is below it.
            while (y < int(rim.y()) + 60 && image.pixel(int(rim.x()), y) == colour.darker(150).rgb())
                ++y;
            // Looks three rows further down, past any outline or blended row at the lower edge of
            // the rim.
            QCOMPARE(image.pixelColor(int(rim.x()), y + 3), QColor(Qt::white));
        }
    }

    // Hatched, every slice keeps its outline: the edges between slices are
    // drawn dark, and the rim is hatched like its slice.
    void patternedSlicesAreOutlined()
    {
        Page p;
        fillTree(p.model);
        p.drawWith(0);
        // The patterns are switched on after the drawing is made, so the change has to reach a
        // chart that already exists.
        p.page.m_patternsCheck->click();
        ChartDrawing *drawing = p.page.drawing();
        const QImage image = drawing->toImage(QSize(785, 405));
        if (!screenshotDir().isEmpty())
            image.save(screenshotDir() + "/charts-pie-patterns.png");
        // The entries with 25 and 12.5 are slices 1 and 2. The start of slice 2 is the border
        // between them, and neither is pulled out, so one dark line can be expected along the
        // whole radius.
        const QList<QPieSlice *> slices = p.pie()->slices();
        // The edge between the second and third slices, neither pulled out.
        const qreal edge = slices.at(2)->startAngle();
        for (qreal scale : {0.3, 0.5, 0.7, 0.9})
            QVERIFY2(darkNear(image, drawing->pieTopPoint(edge, scale)), qPrintable(QString::number(scale)));
        // The top's edge along the rim of a slice.
        const qreal middle = slices.at(1)->startAngle() + slices.at(1)->angleSpan() / 2;
        // This checks the curved edge; the check at 0.6 that follows gives it its meaning. If the
        // hatching itself were nearly black, darkNear would find a dark pixel anywhere and the
        // outline checks would prove nothing.
        QVERIFY(darkNear(image, drawing->pieTopPoint(middle, 1)));
        // Inside a slice, away from its edges, no outline.
        QVERIFY(!darkNear(image, drawing->pieTopPoint(middle, 0.6)));
    }

    // Where the chart has room, every mark is shown whole.
    void marksWholeWhereThereIsRoom_data()
    {
        QTest::addColumn<bool>("bars");
        QTest::newRow("pie") << false;
        QTest::newRow("bars, upright marks") << true;
    }

    void marksWholeWhereThereIsRoom()
    {
        QFETCH(bool, bars);
        // Used without a page: the drawing gets its locale and points directly and is laid out by
        // toImage.
        ChartDrawing drawing;
        drawing.setNumberLocale(NumberLocale{});
        // A point is its value, its label and its place in adding order. The four values add up to
        // 14, and two of them are equal, so the pie also has to cope with a tie.
        drawing.draw({{6, "Иван Петров  03.2004", 0},
                      {4, "Абонент 2  03.2004", 1},
                      {2, "Иван Петров  04.2004", 2},
                      {2, "Абонент 3  04.2004", 3}},
                     bars, MarkStyle::LabelPercentTotal);
        // The image itself is not kept; it is drawn so that the marks are placed for this size
        // before they are read.
        drawing.toImage(QSize(785, 405));
        QStringList shown;
        for (QGraphicsItem *mark : drawing.markItems())
            shown << shownTexts(mark).value(0)->text();
        // Comparing the lists checks the order and the number of marks as well, so a dropped mark
        // fails here, unlike in the test with long names.
        QCOMPARE(shown, bars ? drawing.barMarks() : drawing.pieMarks());
    }

    void numbersFollowAddingOrder()
    {
        Page p;
        fillTree(p.model);
        // Style 7 shows the number a point got when it was added, counted from zero. The pie sorts
        // by value and mixes the numbers up; the bars stay in adding order and show them
        // ascending.
        p.drawWith(7);
        // Slices by value: the second, third and first entries.
        QCOMPARE(p.page.drawing()->pieMarks(), (QStringList{"1", "2", "0"}));
        p.drawWith(7, true);
        QCOMPARE(p.page.drawing()->barMarks(), (QStringList{"0", "1", "2"}));
    }

    void barsOfTheList()
    {
        Page p;
        p.tree = false;
        p.model.setColumnCount(10);
        // Column 7 holds the money, here 12.50 and 25.00. The number in brackets is left out of
        // the label, and the row with a bare number gets an empty name, so its mark starts with a
        // space before the month.
        const QList<QStringList> rows{
            {"Иван Петров  (501234567)", "", "", "", "", "", "1.50", "12.50", "15", "10.2003"},
            {"503334455", "", "", "", "", "", "0.50", "25.00", "3", "10.2003"}};
        for (const QStringList &texts : rows) {
            QList<QStandardItem *> row;
            for (const QString &t : texts)
                row << new QStandardItem(t);
            p.model.appendRow(row);
        }
        p.drawWith(4, true);
        QCOMPARE(p.pie()->slices().size(), 0);
        // Each point has a set of its own in the stacked series, with its value at its own place
        // and zero at the other one checked here. For set 0 that is 12.5 at 0 and 0 at 1, so
        // nothing is piled on the second bar.
        const QList<QBarSet *> sets = p.page.drawing()->m_barSeries->barSets();
        QCOMPARE(sets.size(), 2);
        // Each bar its own colour, standing at its own place in adding order.
        QVERIFY(sets.at(0)->color() != sets.at(1)->color());
        QCOMPARE(sets.at(0)->at(0), 12.5);
        QCOMPARE(sets.at(0)->at(1), 0.0);
        QCOMPARE(sets.at(1)->at(1), 25.0);
        // The marks carry the labels; the legend is empty.
        QCOMPARE(p.page.drawing()->barMarks(), (QStringList{"Иван Петров  10.2003 12.5", " 10.2003 25"}));
        QVERIFY(p.page.drawing()->legendLines().isEmpty());
        QCOMPARE(cornerColour(*p.page.m_chartView), QColor(Qt::white));
        // The pie keeps its own mark style.
        QCOMPARE(p.page.drawing()->pieMarkStyle(), MarkStyle::LabelPercent);
        QCOMPARE(p.page.drawing()->barMarkStyle(), MarkStyle::LabelValue);

        if (!screenshotDir().isEmpty())
            p.page.grab().save(screenshotDir() + "/charts-bars.png");
    }

    void tooManyEntries()
    {
        Page p;
        fillTree(p.model);
        p.drawWith(3);
        QCOMPARE(p.pie()->slices().size(), 3);
        for (int i = 0; i < 22; ++i) // 25 entries: 100 nodes
            addEntry(p.model, QStringLiteral("A%1  (1) - Май").arg(i), 60, "1", 1);
        p.drawWith(3);
        QCOMPARE(p.pie()->slices().size(), 25);

        // One entry is four nodes, so 25 entries make 100 and are still drawn. This bare header is
        // the 101st node and tips the page over the limit.
        p.model.appendRow(new QStandardItem("Б  (2) - Май"));
        test::MessageBoxAnswerer answerer;
        p.drawWith(3);
        QCOMPARE(answerer.texts, QStringList{"Слишком много данных (<100)."});
        QCOMPARE(answerer.titles, QStringList{"Внимание!"});
        // A refused draw empties the chart, so the 25 slices of the draw before do not stay under
        // the new report.
        QCOMPARE(p.pie()->slices().size(), 0);
    }

    void unreadableValueKeepsThePointsBefore()
    {
        Page p;
        fillTree(p.model);
        // The bad amount stands in the last entry, so the three good ones have been read when the
        // error comes up. They are drawn, and the box quotes the text that is no number.
        addEntry(p.model, "Б  (2) - Май", 60, "двенадцать", 1);
        test::MessageBoxAnswerer answerer;
        p.drawWith(3);
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.at(0).contains("двенадцать"), qPrintable(answerer.texts.at(0)));
        QCOMPARE(answerer.icons.value(0), QMessageBox::Critical);
        QCOMPARE(p.pie()->slices().size(), 3);
    }

    void rotatePatternsCopy()
    {
        Page p;
        fillTree(p.model);
        p.drawWith(3);
        const qreal start = p.pie()->pieStartAngle();
        p.page.m_rotateButton->click();
        // Both ends move by 10 degrees, so the pie stays a full circle: the end is at start + 360
        // + 10.
        QCOMPARE(p.pie()->pieStartAngle(), start + 10);
        QCOMPARE(p.pie()->pieEndAngle(), start + 370);
        // One click has been made already, and these 35 bring it to 36. The angle then goes back
        // to the first value instead of growing to start + 360.
        for (int i = 1; i < 36; ++i)
            p.page.m_rotateButton->click();
        QCOMPARE(p.pie()->pieStartAngle(), start);

        p.page.m_patternsCheck->click();
        QCOMPARE(p.page.drawing()->circleBackground(), QColor(Qt::white));
        // Hatching is done with a texture brush, so the style tells whether the patterns are on.
        // Unticking the box must bring back plain colour without a new draw.
        for (QPieSlice *slice : p.pie()->slices())
            QCOMPARE(slice->brush().style(), Qt::TexturePattern);
        // A new drawing keeps the patterns.
        p.drawWith(3);
        QCOMPARE(p.pie()->slices().at(0)->brush().style(), Qt::TexturePattern);
        p.page.m_patternsCheck->click();
        for (QPieSlice *slice : p.pie()->slices())
            QCOMPARE(slice->brush().style(), Qt::SolidPattern);

        // Emptied first, so that an image found afterwards can only come from the click. It is
        // emptied again before the menu action for the same reason.
        QGuiApplication::clipboard()->clear();
        p.page.m_copyButton->click();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), p.page.m_chartView->size());
        // The top middle of the picture lies outside the pie and must have the white background.
        QCOMPARE(QColor(copied.pixel(copied.width() / 2, 3)), QColor(Qt::white));
        // The pop-up item copies too.
        QGuiApplication::clipboard()->clear();
        p.page.m_copyAction->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), p.page.m_chartView->size());
    }

    void printsLandscapeStretched()
    {
        Page p;
        fillTree(p.model);
        p.drawWith(3);
        QTemporaryDir dir;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("chart.pdf"));
        // The printer is handed over in portrait on purpose: printOn prints the page in landscape
        // and must leave the caller's setting as it was.
        printer.setPageOrientation(QPageLayout::Portrait);
        p.page.printOn(printer);
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        QFile pdf(dir.filePath("chart.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        // A landscape page: wider than high.
        const QRegularExpression box("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]");
        // MediaBox gives the page's corners in points, and the two captures are its width and
        // height; A4 in landscape is about 842 by 595. Latin-1 maps each byte to one character, so
        // the binary parts of the file do no harm to the search.
        const QRegularExpressionMatch m = box.match(QString::fromLatin1(bytes));
        QVERIFY(m.hasMatch());
        QVERIFY(m.captured(1).toDouble() > m.captured(2).toDouble());

        // "Печать" asks through the print dialog; cancelled, nothing happens.
        QString asked;
        // Started before the click, because the click does not return while the modal dialog is
        // open. The timer fires in the dialog's own event loop, notes the title and rejects it,
        // which lets the click finish.
        QTimer::singleShot(100, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QPrintDialog *>(w); dialog && dialog->isVisible()) {
                    asked = dialog->windowTitle();
                    dialog->reject();
                }
            }
        });
        p.page.m_printButton->click();
        QCOMPARE(asked, "Печать");
    }

    void chartFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bars");
        QTest::newRow("pie as PNG") << "chart.png" << false;
        // The capital ending checks that the format is chosen without regard to case.
        QTest::newRow("bars as PNG") << "chart.PNG" << true;
        QTest::newRow("pie as SVG") << "chart.svg" << false;
        QTest::newRow("bars as SVG") << "chart.svg" << true;
        QTest::newRow("pie as PDF") << "chart.pdf" << false;
    }

    void chartFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, bars);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        ChartFileRequest request;
        // The labels end with a space, as those made from a report do, and the mark adds another
        // before the value. The patterns below therefore allow several spaces between the name and
        // the number.
        request.points = {{37.5, "Ольга ", 0}, {12.5, "Иван ", 1}};
        request.bars = bars;
        request.marks = MarkStyle::LabelValue;
        writeChartFile(request, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (name.endsWith("svg", Qt::CaseInsensitive)) {
            // The marks as text; the pie's legend on light yellow.
            const QString svg = QString::fromUtf8(bytes);
            QVERIFY(svg.contains(QRegularExpression(">Ольга +37.5<")));
            QVERIFY(svg.contains(QRegularExpression(">Иван +12.5<")));
            // #ffff80 is 255, 255, 128, the legend's background. It must be in the file for a pie
            // and absent for bars, which have no legend.
            QCOMPARE(svg.contains("#ffff80"), !bars);
        } else if (name.endsWith("pdf")) {
            QVERIFY(bytes.startsWith("%PDF"));
        } else {
            const QImage image = QImage::fromData(bytes);
            // The request sets no size, so this is the size a chart file gets by default.
            QCOMPARE(image.size(), QSize(785, 405));
            QCOMPARE(QColor(image.pixel(image.width() - 12, 12)), bars ? QColor(Qt::white) : QColor(255, 255, 128));
            // The first point's colour is drawn.
            bool coloured = false;
            // Every third pixel in both directions is enough to meet a slice or a bar, and the
            // search stops at the first hit.
            for (int y = 0; y < image.height() && !coloured; y += 3)
                for (int x = 0; x < image.width() && !coloured; x += 3)
                    coloured = QColor(image.pixel(x, y)) == ChartDrawing::pointColour(0);
            QVERIFY(coloured);
            // With its depth: the pie's rim darker, the bars' tops lighter.
            const QColor colour = ChartDrawing::pointColour(0);
            QVERIFY(drawnIn(image, bars ? colour.lighter(125) : colour.darker(150)));
        }
    }

    void chartFileNeedsAKnownExtension()
    {
        QTemporaryDir dir;
        QVERIFY(!isChartFileName("chart.jpg"));
        // The name must be refused by an exception that mentions the file. QFAIL leaves the slot
        // if none is thrown, and the last check makes sure that the refusal left no file behind.
        try {
            writeChartFile({}, dir.filePath("chart.jpg"));
            QFAIL("a .jpg chart was written");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("chart.jpg"), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(dir.filePath("chart.jpg")));
    }

    // A report made on the "Отчеты" page, then charted and exported from the
    // tool bar, as a user does it.
    void chartAndExportOfAReportRun()
    {
        test::ReportFixture data;
        data.addUser(1234567, 0, "Иванов");
        data.addUser(7654321, std::nullopt);
        test::CallRow call;
        // The same row is added twice with different prices. Its subscriber is left at the default
        // and is charted as "Иванов" with 1.5 + 11.0 = 12.5; the other number has 0.35 and no
        // name.
        call.price = 1.5;
        data.add(call);
        call.price = 11.0;
        data.add(call);
        test::CallRow other;
        other.abon = QStringLiteral("7654321");
        other.price = 0.35;
        data.add(other);
        data.commit();

        QTemporaryDir home;
        // Set before the window is made, so that the documents folder is looked up under the
        // temporary home and the export does not touch the user's own files.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        QDir(home.path()).mkpath("Documents");
        // The window gets a plain pointer to the store through the context, so the store is
        // declared first and outlives it.
        RegFileStore store(home.filePath("settings.reg"));
        AppContext context;
        context.store = &store;
        context.dataFolder = data.dataFolder();
        MainWindow form(context);
        form.resize(1000, 640);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return form.activationCount() > 0; }, 2000));
        // Ticks both subscribers, since the report covers those that are ticked.
        form.subscriberViews()->tickAll();
        auto *reportButton = form.findChild<QAbstractButton *>("ReportButton");
        auto *chartAction = form.findChild<QAction *>("actChart");
        reportButton->click();
        // The run is over when both the report button and the chart action are enabled again; a
        // chart asked for earlier would not show this report.
        QVERIFY(QTest::qWaitFor([&] { return reportButton->isEnabled() && chartAction->isEnabled(); }, 5000));

        auto *charts = form.findChild<ChartsPage *>();
        form.findChild<QToolButton *>("ToolButton7")->click();
        QCOMPARE(charts->drawing()->legendLines(), (QStringList{"12.5 Иванов  10.2003", "0.35  10.2003"}));
        if (!screenshotDir().isEmpty())
            form.grab().save(screenshotDir() + "/charts-mainwindow.png");

        // The list is shown: the export writes it and, with no program for
        // it here, says where the file is.
        test::MessageBoxAnswerer answerer;
        form.findChild<QToolButton *>("ToolButton2")->click();
        const QStringList files = QDir(home.filePath("Documents")).entryList(QDir::Files);
        // The export chooses the file name, so the test takes it from the folder, where exactly
        // one file may be.
        QCOMPARE(files.size(), 1);
        const test::Workbook book = test::readWorkbook(home.filePath("Documents/" + files.first()));
        // Row 2 is the first with data. Column H is the eighth, the list's column 7 with the
        // money, written with two decimals. The subscriber without a name appears as the bare
        // number.
        QCOMPARE(book.text("A2"), "Иванов  (1234567)");
        QCOMPARE(book.text("H2"), "12.50");
        QCOMPARE(book.text("A3"), "7654321");
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains(files.first()));

        // The tree shown (empty: the run was made in the list): the chart
        // reads the tree, and the export does nothing.
        form.findChild<QAction *>("actSwitchView")->trigger();
        form.findChild<QToolButton *>("ToolButton7")->click();
        QCOMPARE(charts->drawing()->m_pieSeries->count(), 0);
        // The counts stay at one file and one message, so the export of an empty view neither
        // writes nor reports anything.
        form.findChild<QToolButton *>("ToolButton2")->click();
        QCOMPARE(QDir(home.filePath("Documents")).entryList(QDir::Files).size(), 1);
        QCOMPARE(answerer.texts.size(), 1);
    }

    // While a report fills the views, "Нарисовать" is off and a draw leaves
    // the chart of the run before; after the run it draws the new one.
    void drawWaitsForTheReportRun()
    {
        test::ManyCallsFixture f(5000);
        MainWindow &form = f.open();
        auto *charts = form.findChild<ChartsPage *>();
        auto *reportButton = form.findChild<QAbstractButton *>("ReportButton");
        reportButton->click();
        form.chartCommand();
        QCOMPARE(charts->drawing()->m_pieSeries->count(), 1);
        const QStringList before = charts->drawing()->legendLines();

        bool drawOff = false;
        // Stays -1 if the timer callback never runs, which the comparison with 1 below would
        // reveal.
        int pointsInRun = -1;
        // Queued before the second run, this fires while the click on the report button is still
        // at work, because the run lets events through. The 5000 calls make the run long enough
        // for that.
        QTimer::singleShot(0, &form, [&] {
            drawOff = !charts->m_drawButton->isEnabled();
            // A click on a disabled button does nothing, so draw() is also called directly: the
            // page itself has to refuse while a report is running.
            charts->m_drawButton->click();
            charts->draw();
            pointsInRun = int(charts->drawing()->m_pieSeries->count());
            if (!screenshotDir().isEmpty())
                form.grab().save(screenshotDir() + "/charts-during-run.png");
        });
        reportButton->click();
        QVERIFY(drawOff);
        // The one slice of the earlier run is still there, and its legend line is unchanged.
        QCOMPARE(pointsInRun, 1);
        QCOMPARE(charts->drawing()->legendLines(), before);
        QVERIFY(charts->m_drawButton->isEnabled());
        charts->m_drawButton->click();
        QCOMPARE(charts->drawing()->m_pieSeries->count(), 1);
    }

    void toolBarButtonShowsThePageAndDraws()
    {
        QTemporaryDir dir;
        RegFileStore store(dir.filePath("settings.reg"));
        AppContext context;
        context.store = &store;
        context.dataFolder = dir.filePath("Data");
        // The data folder is set up before the window is made on it; it holds no calls, so the
        // report views stay empty.
        db::prepareDataFolder(context.dataFolder);
        MainWindow form(context);
        form.show();
        auto *pages = form.findChild<QTabWidget *>("PageControl1");
        auto *charts = form.findChild<ChartsPage *>();
        QVERIFY(pages && charts);
        QCOMPARE(pages->currentWidget()->objectName(), "TabSheet1");
        auto *button = form.findChild<QToolButton *>("ToolButton7");
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), "Нарисовать диаграмму");
        // An empty report view: an empty chart and no message.
        test::MessageBoxAnswerer answerer;
        // One click both brings the charts page to the front and draws. With no rows this gives a
        // pie without slices, and the empty report is no reason for a message.
        button->click();
        QCOMPARE(pages->currentWidget()->objectName(), "TabSheet2");
        QVERIFY(charts->isVisible());
        QCOMPARE(charts->drawing()->m_pieSeries->count(), 0);
        QVERIFY(answerer.texts.isEmpty());
        QCOMPARE(form.findChild<QToolButton *>("ToolButton2")->toolTip(), "Экспорт отчета в Excel");
    }
};

// The macro supplies main with a QApplication and runs the slots. The class is defined in a .cpp,
// so its moc code is included after it by hand.
QTEST_MAIN(GuiCharts)
#include "gui_charts.moc"
