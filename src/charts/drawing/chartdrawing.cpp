#include "charts/drawing/chartdrawing.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLegend>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace telvoro::charts {

namespace {

// The legend's background, RGB(255, 255, 128).
const QColor kLegendColour(255, 255, 128);
// How far the marks stand off: the pie's arrows are short, the bars' longer.
constexpr qreal kPieArrow = 0.10; // of the radius
constexpr qreal kBarArrow = 20;   // pixels
constexpr qreal kExplode = 0.05;  // of the radius, for the biggest slice
constexpr qreal kLegendTop = 6;   // the legend's distance from the top and right edges
constexpr qreal kLegendBox = 15;  // width of a legend line's colour box
constexpr qreal kLegendMargin = 3;

QFont markFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8);
    return font;
}

const Qt::BrushStyle kHatches[] = {Qt::BDiagPattern, Qt::FDiagPattern, Qt::DiagCrossPattern, Qt::HorPattern,
                                   Qt::VerPattern,   Qt::CrossPattern, Qt::Dense4Pattern,    Qt::Dense6Pattern};

// A hatch in `colour` over `background`, so the hatching does not let
// whatever lies below the pie show through.
QBrush hatchBrush(const QColor &colour, Qt::BrushStyle style, const QColor &background)
{
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(background);
    QPainter painter(&tile);
    painter.fillRect(tile.rect(), QBrush(colour, style));
    painter.end();
    return QBrush(tile);
}

} // namespace

ChartDrawing::ChartDrawing(QObject *parent)
    : QObject(parent)
{
    m_chart = new QChart;
    m_chart->setObjectName(QStringLiteral("Chart1"));
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setBackgroundPen(Qt::NoPen);
    m_chart->setBackgroundRoundness(0);
    m_chart->setDropShadowEnabled(false);
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setMargins(QMargins(6, 6, 6, 6));
    m_chart->setPlotAreaBackgroundVisible(false);

    m_pieSeries = new QPieSeries;
    m_pieSeries->setObjectName(QStringLiteral("Series1"));
    m_pieSeries->setPieSize(0.62);
    m_barSeries = new QStackedBarSeries;
    m_barSeries->setObjectName(QStringLiteral("Series2"));
    m_barSeries->setBarWidth(0.7);
    m_chart->addSeries(m_pieSeries);
    m_chart->addSeries(m_barSeries);

    // The bars need axes to stand on; they are not shown.
    m_barAxisX = new QBarCategoryAxis;
    m_barAxisY = new QValueAxis;
    m_chart->addAxis(m_barAxisX, Qt::AlignBottom);
    m_chart->addAxis(m_barAxisY, Qt::AlignLeft);
    m_barSeries->attachAxis(m_barAxisX);
    m_barSeries->attachAxis(m_barAxisY);
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_barAxisX), static_cast<QAbstractAxis *>(m_barAxisY)})
        axis->setVisible(false);

    // The chart's own legend lists series; this one lists the pie's points.
    m_chart->legend()->setVisible(false);

    connect(m_chart, &QChart::plotAreaChanged, this, &ChartDrawing::placeBarMarks);
    connect(m_chart, &QChart::plotAreaChanged, this, &ChartDrawing::arrangePieMarks);
    connect(m_chart, &QGraphicsWidget::geometryChanged, this, &ChartDrawing::layoutLegend);
}

ChartDrawing::~ChartDrawing()
{
    // A chart no view took is the drawing's own.
    if (m_chart && (!m_chart->scene() || m_chart->scene()->parent() == this))
        delete m_chart;
}

QColor ChartDrawing::pointColour(int x)
{
    static const QList<QColor> palette{
        QColor(0xE0, 0x3C, 0x31), QColor(0x2E, 0x9E, 0x44), QColor(0xF2, 0xC1, 0x1D), QColor(0x2D, 0x6C, 0xDF),
        QColor(0x9B, 0x59, 0xB6), QColor(0xF0, 0x7F, 0x1A), QColor(0x1A, 0xB3, 0xB3), QColor(0x8C, 0x56, 0x3C),
        QColor(0xE8, 0x6F, 0xB0), QColor(0x7F, 0x8C, 0x8D), QColor(0x9A, 0xCD, 0x32), QColor(0x1F, 0x38, 0x64),
        QColor(0xB0, 0x3A, 0x2E), QColor(0x5D, 0xAD, 0xE2), QColor(0xC0, 0x9F, 0x3A), QColor(0x45, 0x45, 0x45)};
    return palette.at(x % palette.size());
}

void ChartDrawing::clear()
{
    m_pieSeries->clear();
    m_barSeries->clear();
    m_barAxisX->clear();
    qDeleteAll(m_barMarkItems);
    m_barMarkItems.clear();
    m_barMarks.clear();
    m_points.clear();
    updateLegend();
}

void ChartDrawing::draw(const QList<ChartPoint> &points, bool bars, MarkStyle style)
{
    (bars ? m_barStyle : m_pieStyle) = style;
    clear();
    m_points = points;
    m_bars = bars;
    if (bars)
        fillBars();
    else
        fillSlices();
    updateLegend();
}

void ChartDrawing::fillSlices()
{
    const QList<ChartPoint> ordered = pieOrder(m_points);
    const double total = seriesTotal(m_points);
    for (const ChartPoint &point : ordered) {
        auto *slice = new QPieSlice(markText(m_pieStyle, point, total, m_locale), point.value);
        slice->setLabelVisible(true);
        slice->setLabelFont(markFont());
        slice->setLabelColor(Qt::black);
        slice->setLabelArmLengthFactor(kPieArrow);
        slice->setBorderColor(Qt::black);
        slice->setBorderWidth(1);
        m_pieSeries->append(slice);
    }
    if (!m_pieSeries->slices().isEmpty()) {
        QPieSlice *biggest = m_pieSeries->slices().first();
        biggest->setExploded(true);
        biggest->setExplodeDistanceFactor(kExplode);
    }
    m_pieSeries->setPieStartAngle(m_rotation);
    m_pieSeries->setPieEndAngle(m_rotation + 360);
    applySliceBrushes();
    arrangePieMarks();
}

void ChartDrawing::fillBars()
{
    const int n = int(m_points.size());
    QStringList categories;
    for (int i = 0; i < n; ++i)
        categories << QString::number(i);
    m_barAxisX->append(categories);

    // One set per point, holding its value at its own place only: each bar
    // has its own colour and stands alone.
    const double total = seriesTotal(m_points);
    for (int i = 0; i < n; ++i) {
        const ChartPoint &point = m_points.at(i);
        auto *set = new QBarSet(point.label);
        for (int j = 0; j < n; ++j)
            set->append(j == i ? point.value : 0.0);
        set->setColor(pointColour(point.x));
        set->setBorderColor(pointColour(point.x).darker(150));
        m_barSeries->append(set);
        m_barMarks << markText(m_barStyle, point, total, m_locale);
    }
    placeBarMarks();
}

// Each bar's mark stands above it on a short arrow, boxed like the
// chart's marks; a mark wider than its bar's place is turned upright. The
// value range leaves room above every bar for its mark.
void ChartDrawing::placeBarMarks()
{
    qDeleteAll(m_barMarkItems);
    m_barMarkItems.clear();
    if (!m_bars || m_points.isEmpty())
        return;
    const QRectF plot = m_chart->plotArea();
    const qreal slot = plot.width() / qreal(m_points.size());
    const QFontMetricsF metrics(markFont());
    const qreal boxHeight = metrics.height() + 2;

    double bottom = 0;
    double top = 0;
    for (const ChartPoint &point : std::as_const(m_points)) {
        bottom = qMin(bottom, point.value);
        top = qMax(top, point.value);
    }
    double rangeTop = top > bottom ? top : bottom + 1;
    QList<bool> upright;
    for (int i = 0; i < m_points.size(); ++i) {
        const qreal boxWidth = metrics.horizontalAdvance(m_barMarks.at(i)) + 6;
        upright << (boxWidth > slot);
        const qreal need = kBarArrow + (upright.last() ? boxWidth : boxHeight) + 2;
        const double value = qMax(0.0, m_points.at(i).value);
        if (plot.height() - need > 10)
            rangeTop = qMax(rangeTop, bottom + (value - bottom) * plot.height() / (plot.height() - need));
    }
    m_barAxisY->setRange(bottom, rangeTop);

    for (int i = 0; i < m_points.size(); ++i) {
        const QPointF topOfBar = m_chart->mapToPosition(QPointF(i, qMax(0.0, m_points.at(i).value)), m_barSeries);
        auto *arrow = new QGraphicsLineItem(QLineF(topOfBar, topOfBar - QPointF(0, kBarArrow)), m_chart);
        arrow->setPen(QPen(Qt::black, 1));
        m_barMarkItems << arrow;

        auto *box = new QGraphicsRectItem(m_chart);
        auto *text = new QGraphicsSimpleTextItem(m_barMarks.at(i), box);
        text->setFont(markFont());
        text->setBrush(Qt::black);
        box->setRect(text->boundingRect().adjusted(-3, -1, 3, 1));
        box->setBrush(QColor(255, 255, 225));
        box->setPen(QPen(Qt::gray, 1));
        if (upright.at(i)) {
            box->setRotation(-90);
            box->setPos(topOfBar.x() - box->rect().height() / 2, topOfBar.y() - kBarArrow);
        } else {
            box->setPos(topOfBar.x() - box->rect().width() / 2 + 3,
                        topOfBar.y() - kBarArrow - box->rect().height() + 1);
        }
        box->setZValue(10);
        m_barMarkItems << box;
    }
}

// Marks of thin slices would pile up on each other: going from the largest
// slice down, a mark is shown only where it keeps a line's height from the
// marks already shown on its side. Every value stays in the legend.
void ChartDrawing::arrangePieMarks()
{
    const QList<QPieSlice *> slices = m_pieSeries->slices();
    if (slices.isEmpty())
        return;
    const QRectF plot = m_chart->plotArea();
    const qreal reach = qMin(plot.width(), plot.height()) / 2 * m_pieSeries->pieSize() * (1 + kPieArrow);
    const qreal lineHeight = QFontMetricsF(markFont()).height() + 1;
    QList<qreal> left;
    QList<qreal> right;
    for (QPieSlice *slice : slices) {
        const qreal middle = qDegreesToRadians(slice->startAngle() + slice->angleSpan() / 2);
        const qreal y = -reach * std::cos(middle);
        QList<qreal> &side = std::sin(middle) >= 0 ? right : left;
        const bool clear =
            std::all_of(side.cbegin(), side.cend(), [&](qreal other) { return std::abs(other - y) >= lineHeight; });
        slice->setLabelVisible(clear);
        if (clear)
            side << y;
    }
}

void ChartDrawing::applySliceBrushes()
{
    const QList<ChartPoint> ordered = pieOrder(m_points);
    const QList<QPieSlice *> slices = m_pieSeries->slices();
    for (int i = 0; i < slices.size() && i < ordered.size(); ++i) {
        const QColor colour = pointColour(ordered.at(i).x);
        constexpr int hatches = int(std::size(kHatches));
        slices.at(i)->setBrush(m_patterns ? hatchBrush(colour, kHatches[i % hatches], m_circleBackground)
                                          : QBrush(colour));
    }
}

// One legend line per slice of the pie, in slice order: its colour, value
// and label. The bars have no legend lines.
void ChartDrawing::updateLegend()
{
    m_legendLines.clear();
    m_legendColours.clear();
    if (!m_bars) {
        for (const ChartPoint &point : pieOrder(m_points)) {
            m_legendLines << legendText(point, m_locale);
            m_legendColours << pointColour(point.x);
        }
    }
    layoutLegend();
}

// The legend stands in the top right corner, as high as its lines; the
// pie takes the room left of it.
void ChartDrawing::layoutLegend()
{
    delete m_legendItem;
    m_legendItem = nullptr;
    if (m_legendLines.isEmpty()) {
        m_chart->setPlotArea(QRectF());
        return;
    }
    const QFont font = markFont();
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height() + 2;
    qreal textWidth = 0;
    for (const QString &line : m_legendLines)
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    const QSizeF chartSize = m_chart->size();
    const qreal width = qMin(kLegendBox + 4 + textWidth + 2 * kLegendMargin, chartSize.width() / 2);
    const qreal height = qreal(m_legendLines.size()) * lineHeight + 4;

    auto *box = new QGraphicsRectItem(0, 0, width, height, m_chart);
    box->setBrush(kLegendColour);
    box->setPen(QPen(Qt::black, 1));
    box->setPos(chartSize.width() - width - kLegendTop, kLegendTop);
    box->setZValue(20);
    for (int i = 0; i < m_legendLines.size(); ++i) {
        const qreal y = 2 + i * lineHeight;
        auto *swatch = new QGraphicsRectItem(kLegendMargin, y + (lineHeight - 8) / 2, kLegendBox, 8, box);
        swatch->setBrush(m_legendColours.at(i));
        swatch->setPen(QPen(Qt::black, 1));
        auto *text = new QGraphicsSimpleTextItem(
            metrics.elidedText(m_legendLines.at(i), Qt::ElideRight, width - kLegendBox - 4 - 2 * kLegendMargin), box);
        text->setFont(font);
        text->setBrush(Qt::black);
        text->setPos(kLegendMargin + kLegendBox + 4, y + 1);
    }
    m_legendItem = box;

    const qreal margin = 8;
    m_chart->setPlotArea(QRectF(margin, margin, qMax(10.0, chartSize.width() - width - kLegendTop - 2 * margin),
                                qMax(10.0, chartSize.height() - 2 * margin)));
}

QStringList ChartDrawing::pieMarks() const
{
    QStringList marks;
    for (const QPieSlice *slice : m_pieSeries->slices())
        marks << slice->label();
    return marks;
}

QStringList ChartDrawing::barMarks() const
{
    return m_barMarks;
}

QStringList ChartDrawing::legendLines() const
{
    return m_legendLines;
}

void ChartDrawing::rotate()
{
    m_rotation = std::fmod(m_rotation + 10, 360.0);
    m_pieSeries->setPieStartAngle(m_rotation);
    m_pieSeries->setPieEndAngle(m_rotation + 360);
    arrangePieMarks();
}

void ChartDrawing::setPatterns(bool on)
{
    if (on)
        m_circleBackground = Qt::white;
    m_patterns = on;
    applySliceBrushes();
}

void ChartDrawing::render(QPainter *painter, const QRectF &target, const QSizeF &size)
{
    if (!m_chart->scene()) {
        auto *scene = new QGraphicsScene(this);
        scene->addItem(m_chart);
    }
    if (m_chart->size() != size) {
        m_chart->resize(size);
        // Let the chart lay out its series for the new size.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    m_chart->scene()->render(painter, target, m_chart->sceneBoundingRect(), Qt::IgnoreAspectRatio);
}

QImage ChartDrawing::toImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QSizeF(size));
    return image;
}

} // namespace telvoro::charts
