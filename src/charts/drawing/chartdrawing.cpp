#include "charts/drawing/chartdrawing.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsItem>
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
// The legend's font shrinks down to this before its lines go into columns,
// and it takes at most this part of the chart's width.
constexpr qreal kLegendSmallestPoint = 5.5;
constexpr qreal kLegendWidthPart = 0.3;
// The pie disc's thickness and the bars' depth, of the radius and of the
// bar's width.
constexpr qreal kDiscThickness = 0.22;
constexpr qreal kBarDepth = 0.6;
constexpr qreal kBarDepthMost = 24; // pixels, for a few wide bars
// The pie gives up room to its marks down to this part of its size.
constexpr qreal kSmallestPie = 0.35;
// The pie shrinks down to this part of its size to show its marks whole.
constexpr qreal kWholeMarksPie = 0.5;
// Of a shortened mark's label, at least this many pixels stay.
constexpr qreal kMarkLabelRoom = 60;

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

QFont legendFont(qreal points)
{
    QFont font = markFont();
    font.setPointSizeF(points);
    return font;
}

// A mark's text cut to `room` pixels: its point's `label`, where the text
// starts with it, loses its end first, so the numbers after it stay whole.
QString shortenedMark(const QString &text, const QString &label, const QFontMetricsF &metrics, qreal room)
{
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    if (!label.isEmpty() && text.startsWith(label)) {
        const QString numbers = text.mid(label.size());
        const qreal left = room - metrics.horizontalAdvance(numbers);
        if (left >= 2 * metrics.horizontalAdvance(u'…'))
            return metrics.elidedText(label, Qt::ElideRight, left) + numbers;
    }
    return metrics.elidedText(text, Qt::ElideRight, room);
}

// The view's tilt from the horizontal and its turn from the front, in
// radians.
qreal viewTilt()
{
    return qDegreesToRadians(360 - ChartDrawing::view3D().elevation);
}

qreal viewTurn()
{
    return qDegreesToRadians(360 - ChartDrawing::view3D().rotation);
}

// Where the depth of a thing `depth` deep goes on the screen: back is up,
// by the tilt, and aside by the turn.
QPointF depthOffset(qreal depth)
{
    return QPointF(depth * std::sin(viewTurn()), -depth * std::sin(viewTilt()) * std::cos(viewTurn()));
}

// The brush of a slice's rim: its colour darkened, hatched like its top
// when the slices are hatched.
QBrush rimBrush(const QColor &colour, bool patterns, Qt::BrushStyle hatch, const QColor &background)
{
    const QColor dark = colour.darker(150);
    return patterns ? hatchBrush(dark, hatch, background.darker(125)) : QBrush(dark);
}

// One slice of the tilted disc: its angles in the pie's degrees (clockwise
// from 12 o'clock), how far it is pulled out, and its faces' brushes.
struct DiscSlice
{
    qreal start = 0;
    qreal span = 0;
    qreal pulled = 0; // of the radius
    QBrush top;
    QBrush rim;
};

// The pie in the 3-D view: a disc lying flat, seen from above at the tilt,
// its rim a darker band under the front slices. Every slice is outlined.
class PieDisc : public QGraphicsItem
{
public:
    explicit PieDisc(QGraphicsItem *parent)
        : QGraphicsItem(parent)
    {
    }

    void setShape(const QPointF &centre, qreal radius, QList<DiscSlice> slices)
    {
        prepareGeometryChange();
        m_centre = centre;
        m_radius = radius;
        m_slices = std::move(slices);
    }

    qreal radiusY() const { return m_radius * std::sin(viewTilt()); }
    qreal thickness() const { return m_radius * kDiscThickness * std::cos(viewTilt()); }

    // The point of the disc's top rim at `angle`, `scale` times the radius
    // out, for a slice pulled out by `pulled`.
    QPointF rimPoint(qreal angle, qreal scale = 1, qreal pulled = 0, qreal middle = 0) const
    {
        const qreal a = qDegreesToRadians(angle);
        const qreal m = qDegreesToRadians(middle);
        return m_centre + QPointF(m_radius * (scale * std::sin(a) + pulled * std::sin(m)),
                                  -radiusY() * (scale * std::cos(a) + pulled * std::cos(m)));
    }

    QRectF boundingRect() const override
    {
        const qreal out = m_radius * (1 + kExplode) + 2;
        const qreal outY = radiusY() * (1 + kExplode) + 2;
        return QRectF(m_centre.x() - out, m_centre.y() - outY, 2 * out, 2 * outY + thickness());
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QPointF down(0, thickness());
        const QPen outline(Qt::black, 1);
        // The rim first, the parts farthest back first, then the tops over it.
        struct Band
        {
            QPolygonF polygon;
            QBrush brush;
            qreal depth;
        };
        QList<Band> bands;
        for (const DiscSlice &slice : m_slices) {
            const qreal middle = slice.start + slice.span / 2;
            // Pieces of the arc between the rim's leftmost and rightmost
            // points, so each band is a simple strip.
            QList<qreal> cuts{slice.start};
            for (qreal edge = 90; edge < slice.start + slice.span + 360; edge += 180)
                if (edge > slice.start && edge < slice.start + slice.span)
                    cuts << edge;
            cuts << slice.start + slice.span;
            for (int i = 0; i + 1 < cuts.size(); ++i) {
                const QPolygonF arc = arcPoints(cuts.at(i), cuts.at(i + 1), slice.pulled, middle);
                QPolygonF band = arc;
                for (qsizetype j = arc.size() - 1; j >= 0; --j)
                    band << arc.at(j) + down;
                const qreal at = (cuts.at(i) + cuts.at(i + 1)) / 2;
                bands.append({band, slice.rim, -std::cos(qDegreesToRadians(at))});
            }
            // The cut faces, seen where a slice is pulled out.
            const QPointF hub = rimPoint(0, 0, slice.pulled, middle);
            for (qreal edge : {slice.start, slice.start + slice.span}) {
                const QPointF end = rimPoint(edge, 1, slice.pulled, middle);
                bands.append({QPolygonF{hub, end, end + down, hub + down}, slice.rim, -2});
            }
        }
        std::stable_sort(bands.begin(), bands.end(), [](const Band &a, const Band &b) { return a.depth < b.depth; });
        for (const Band &band : std::as_const(bands)) {
            painter->setBrush(band.brush);
            painter->setPen(band.depth > 0 ? outline : QPen(Qt::NoPen));
            painter->drawPolygon(band.polygon);
        }
        for (const DiscSlice &slice : m_slices) {
            QPolygonF top{rimPoint(0, 0, slice.pulled, slice.start + slice.span / 2)};
            top << arcPoints(slice.start, slice.start + slice.span, slice.pulled, slice.start + slice.span / 2);
            painter->setBrush(slice.top);
            painter->setPen(outline);
            painter->drawPolygon(top);
        }
    }

private:
    QPolygonF arcPoints(qreal from, qreal to, qreal pulled, qreal middle) const
    {
        const int steps = qMax(1, int(std::ceil((to - from) / 2)));
        QPolygonF points;
        for (int i = 0; i <= steps; ++i)
            points << rimPoint(from + (to - from) * i / steps, 1, pulled, middle);
        return points;
    }

    QPointF m_centre;
    qreal m_radius = 0;
    QList<DiscSlice> m_slices;
};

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
    // The pie series holds the slices; the disc and the marks draw them.
    m_pieSeries->setVisible(false);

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
    for (QGraphicsItem *item : std::as_const(m_barMarkItems))
        m_markBoxes.removeAll(item);
    qDeleteAll(m_barMarkItems);
    m_barMarkItems.clear();
    m_barMarks.clear();
    m_points.clear();
    arrangePieMarks();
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

// Each bar stands with its depth: its top face, and its side face where the
// view turns. Each bar's mark stands above the top face on a short arrow,
// boxed like the chart's marks; a mark wider than its bar's place is turned
// upright. The value range leaves room above every bar for its depth and
// mark; a mark that still does not fit the plot area is moved in or
// shortened.
void ChartDrawing::placeBarMarks()
{
    for (QGraphicsItem *item : std::as_const(m_barMarkItems))
        m_markBoxes.removeAll(item);
    qDeleteAll(m_barMarkItems);
    m_barMarkItems.clear();
    if (!m_bars || m_points.isEmpty())
        return;
    const QRectF plot = m_chart->plotArea();
    const qreal slot = plot.width() / qreal(m_points.size());
    const QPointF depth = depthOffset(qMin(slot * m_barSeries->barWidth() * kBarDepth, kBarDepthMost));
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
        const qreal boxWidth = metrics.horizontalAdvance(m_barMarks.at(i)) + 10; // as addMark boxes it
        upright << (boxWidth > slot);
        qreal need = -depth.y() + kBarArrow + (upright.last() ? boxWidth : boxHeight) + 2;
        // A mark too long for the plot area gets half its height,
        // shortened; its bar keeps the other half.
        if (plot.height() - need <= 10)
            need = plot.height() / 2;
        const double value = qMax(0.0, m_points.at(i).value);
        if (plot.height() - need > 10)
            rangeTop = qMax(rangeTop, bottom + (value - bottom) * plot.height() / (plot.height() - need));
    }
    m_barAxisY->setRange(bottom, rangeTop);

    const qreal half = m_barSeries->barWidth() / 2;
    for (int i = 0; i < m_points.size(); ++i) {
        const ChartPoint &point = m_points.at(i);
        const QPointF topLeft = m_chart->mapToPosition(QPointF(i - half, qMax(0.0, point.value)), m_barSeries);
        const QPointF bottomRight = m_chart->mapToPosition(QPointF(i + half, qMin(0.0, point.value)), m_barSeries);
        const QColor colour = pointColour(point.x);
        const QPen edge(colour.darker(150), 1);
        const QPointF topRight(bottomRight.x(), topLeft.y());
        auto *topFace =
            new QGraphicsPolygonItem(QPolygonF{topLeft, topRight, topRight + depth, topLeft + depth}, m_chart);
        topFace->setBrush(colour.lighter(125));
        topFace->setPen(edge);
        topFace->setZValue(5);
        m_barMarkItems << topFace;
        if (!qFuzzyIsNull(depth.x())) {
            const QPointF near = depth.x() > 0 ? topRight : topLeft;
            const QPointF low(near.x(), bottomRight.y());
            auto *sideFace = new QGraphicsPolygonItem(QPolygonF{near, low, low + depth, near + depth}, m_chart);
            sideFace->setBrush(colour.darker(130));
            sideFace->setPen(edge);
            sideFace->setZValue(5);
            m_barMarkItems << sideFace;
        }

        const QPointF above((topLeft.x() + bottomRight.x()) / 2 + depth.x() / 2, topLeft.y() + depth.y());
        addMark(m_barMarks.at(i), point.label, above, above - QPointF(0, kBarArrow), upright.at(i), Qt::AlignTop, plot,
                m_barMarkItems);
    }
}

// The tilted disc fills the plot area less the room of its marks. Marks of
// thin slices would pile up on each other: going from the largest slice
// down, a mark is shown only where it keeps a line's height from the marks
// already shown on its side. Every value stays in the legend. While a
// shown mark would leave the plot area, the pie shrinks, down to
// kSmallestPie of its size; a mark still too wide is then shortened.
void ChartDrawing::arrangePieMarks()
{
    clearPieMarks();
    const QList<QPieSlice *> slices = m_pieSeries->slices();
    if (slices.isEmpty()) {
        delete m_disc;
        m_disc = nullptr;
        return;
    }
    const QList<ChartPoint> ordered = pieOrder(m_points);
    const qreal fullRadius = placeDisc();
    auto *disc = static_cast<PieDisc *>(m_disc);
    const QRectF plot = m_chart->plotArea();
    const QFontMetricsF metrics(markFont());
    const qreal boxHeight = metrics.height() + 2;

    struct Mark
    {
        QPieSlice *slice;
        QString label;
        QPointF from;
        QPointF to;
        Qt::Alignment side;
    };
    QList<Mark> marks;
    for (qreal scale = 1;; scale *= 0.92) {
        const bool last = scale * 0.92 < kSmallestPie;
        const qreal radius = fullRadius * scale;
        QList<DiscSlice> shape;
        for (int i = 0; i < slices.size(); ++i) {
            const QPieSlice *slice = slices.at(i);
            shape.append({slice->startAngle(), slice->angleSpan(), slice->isExploded() ? kExplode : 0, slice->brush(),
                          m_rimBrushes.value(i)});
        }
        disc->setShape(plot.center() - QPointF(0, radius * kDiscThickness * std::cos(viewTilt()) / 2), radius, shape);

        marks.clear();
        QList<qreal> left;
        QList<qreal> right;
        bool whole = true;
        bool shortened = true;
        for (int i = 0; i < slices.size(); ++i) {
            QPieSlice *slice = slices.at(i);
            const qreal middle = slice->startAngle() + slice->angleSpan() / 2;
            const qreal pulled = slice->isExploded() ? kExplode : 0;
            const QPointF from = disc->rimPoint(middle, 1, pulled, middle);
            QPointF to = disc->rimPoint(middle, 1 + kPieArrow, pulled, middle);
            // Marks of the front clear the rim under the slices.
            to.ry() += disc->thickness() * qMax(0.0, -std::cos(qDegreesToRadians(middle)));
            const bool onRight = std::sin(qDegreesToRadians(middle)) >= 0;
            QList<qreal> &side = onRight ? right : left;
            const bool clear = std::all_of(side.cbegin(), side.cend(),
                                           [&](qreal other) { return std::abs(other - to.y()) >= boxHeight + 1; });
            slice->setLabelVisible(clear);
            if (!clear)
                continue;
            side << to.y();
            marks.append({slice, ordered.at(i).label, from, to, onRight ? Qt::AlignRight : Qt::AlignLeft});
            // A mark needs room for its numbers and the start of its label;
            // shortened so, it keeps the pie from shrinking below
            // kWholeMarksPie.
            const QString numbers = slice->label().mid(ordered.at(i).label.size());
            const qreal full = metrics.horizontalAdvance(slice->label()) + 8;
            const qreal least = qMin(full, metrics.horizontalAdvance(numbers) + kMarkLabelRoom + 8);
            const bool inHeight = to.y() - boxHeight / 2 >= plot.top() && to.y() + boxHeight / 2 <= plot.bottom();
            const qreal room = onRight ? plot.right() - to.x() - 2 : to.x() - 2 - plot.left();
            whole = whole && inHeight && full <= room;
            shortened = shortened && inHeight && least <= room;
        }
        if (whole || (shortened && scale < kWholeMarksPie) || last)
            break;
    }
    for (const Mark &mark : std::as_const(marks))
        addMark(mark.slice->label(), mark.label, mark.from, mark.to, false, mark.side, plot, m_pieMarkItems);
}

// The disc's full radius: as big as the plot area allows with its
// thickness below, at the pie's size.
qreal ChartDrawing::placeDisc()
{
    if (!m_disc) {
        m_disc = new PieDisc(m_chart);
        m_disc->setZValue(5);
    }
    const QRectF plot = m_chart->plotArea();
    const qreal tilt = viewTilt();
    const qreal fullRadius =
        m_pieSeries->pieSize() / (1 + kExplode) *
        qMin(plot.width() / 2, plot.height() / (2 * std::sin(tilt) + kDiscThickness * std::cos(tilt)));
    return qMax(1.0, fullRadius);
}

// A mark: a short arrow from `from` to `to`, and its text boxed at the end
// of the arrow, on the `side` of it (upright ones going up). It is kept
// inside `area`: moved in, or shortened in the middle.
void ChartDrawing::addMark(const QString &text, const QString &label, const QPointF &from, const QPointF &to,
                           bool upright, Qt::Alignment side, const QRectF &area, QList<QGraphicsItem *> &items)
{
    auto *arrow = new QGraphicsLineItem(QLineF(from, to), m_chart);
    arrow->setPen(QPen(Qt::black, 1));
    arrow->setZValue(9);
    items << arrow;

    const QFontMetricsF metrics(markFont());
    const qreal room = upright                  ? to.y() - area.top()
                       : side == Qt::AlignRight ? area.right() - to.x() - 2
                       : side == Qt::AlignLeft  ? to.x() - area.left() - 2
                                                : area.width();
    const qreal textRoom = qMax(metrics.horizontalAdvance(u'…') * 2, qMin(room, area.width()) - 8);
    auto *box = new QGraphicsRectItem(m_chart);
    auto *shown = new QGraphicsSimpleTextItem(shortenedMark(text, label, metrics, textRoom), box);
    shown->setFont(markFont());
    shown->setBrush(Qt::black);
    box->setRect(shown->boundingRect().adjusted(-3, -1, 3, 1));
    box->setBrush(QColor(255, 255, 225));
    box->setPen(QPen(Qt::gray, 1));
    const QRectF r = box->rect();
    if (upright) {
        box->setRotation(-90);
        box->setPos(to.x() - r.height() / 2 - r.top(), to.y() + r.left());
    } else if (side == Qt::AlignRight) {
        box->setPos(to.x() + 2 - r.left(), to.y() - r.height() / 2 - r.top());
    } else if (side == Qt::AlignLeft) {
        box->setPos(to.x() - 2 - r.right(), to.y() - r.height() / 2 - r.top());
    } else {
        box->setPos(to.x() - r.width() / 2 - r.left(), to.y() - r.bottom());
    }
    // Whatever still sticks out is moved in.
    const QRectF placed = box->mapRectToParent(box->boundingRect());
    QPointF shift;
    if (placed.right() > area.right())
        shift.rx() = area.right() - placed.right();
    if (placed.left() + shift.x() < area.left())
        shift.rx() = area.left() - placed.left();
    if (placed.bottom() > area.bottom())
        shift.ry() = area.bottom() - placed.bottom();
    if (placed.top() + shift.y() < area.top())
        shift.ry() = area.top() - placed.top();
    box->moveBy(shift.x(), shift.y());
    box->setZValue(10);
    items << box;
    m_markBoxes << box;
}

QPointF ChartDrawing::pieTopPoint(qreal angle, qreal scale) const
{
    return m_disc ? static_cast<const PieDisc *>(m_disc)->rimPoint(angle, scale) : QPointF();
}

void ChartDrawing::clearPieMarks()
{
    for (QGraphicsItem *item : std::as_const(m_pieMarkItems))
        m_markBoxes.removeAll(item);
    qDeleteAll(m_pieMarkItems);
    m_pieMarkItems.clear();
}

void ChartDrawing::applySliceBrushes()
{
    const QList<ChartPoint> ordered = pieOrder(m_points);
    const QList<QPieSlice *> slices = m_pieSeries->slices();
    m_rimBrushes.clear();
    for (int i = 0; i < slices.size() && i < ordered.size(); ++i) {
        const QColor colour = pointColour(ordered.at(i).x);
        constexpr int hatches = int(std::size(kHatches));
        const Qt::BrushStyle hatch = kHatches[i % hatches];
        slices.at(i)->setBrush(m_patterns ? hatchBrush(colour, hatch, m_circleBackground) : QBrush(colour));
        m_rimBrushes << rimBrush(colour, m_patterns, hatch, m_circleBackground);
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

// The legend stands in the top right corner, as high as its lines and at
// most kLegendWidthPart of the chart wide, its lines shortened at the end
// (the value comes first); the pie takes the room left of it. Where its
// lines do not fit the chart's height, its font shrinks, down to
// kLegendSmallestPoint, and then the lines go into columns: every line is
// shown.
void ChartDrawing::layoutLegend()
{
    delete m_legendItem;
    m_legendItem = nullptr;
    if (m_legendLines.isEmpty()) {
        m_chart->setPlotArea(QRectF());
        return;
    }
    const QSizeF chartSize = m_chart->size();
    const qreal room = chartSize.height() - 2 * kLegendTop - 4;
    const qreal lines = qreal(m_legendLines.size());
    qreal points = markFont().pointSizeF();
    while (points > kLegendSmallestPoint && lines * (QFontMetricsF(legendFont(points)).height() + 2) > room)
        points -= 0.5;
    const QFont font = legendFont(points);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height() + 2;
    const int perColumn = qMax(1, int(std::floor(room / lineHeight)));
    const int columns = int((m_legendLines.size() + perColumn - 1) / perColumn);
    const int rows = int(qMin<qsizetype>(perColumn, m_legendLines.size()));

    qreal textWidth = 0;
    for (const QString &line : m_legendLines)
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    const qreal lineWidth = kLegendBox + 4 + textWidth + 2 * kLegendMargin;
    const qreal columnWidth = qMin(lineWidth, chartSize.width() * kLegendWidthPart / columns);
    const qreal width = columnWidth * columns;
    const qreal height = rows * lineHeight + 4;

    auto *box = new QGraphicsRectItem(0, 0, width, height, m_chart);
    box->setBrush(kLegendColour);
    box->setPen(QPen(Qt::black, 1));
    box->setPos(chartSize.width() - width - kLegendTop, kLegendTop);
    box->setZValue(20);
    for (int i = 0; i < m_legendLines.size(); ++i) {
        const qreal x = (i / perColumn) * columnWidth;
        const qreal y = 2 + (i % perColumn) * lineHeight;
        auto *swatch = new QGraphicsRectItem(x + kLegendMargin, y + (lineHeight - 8) / 2, kLegendBox, 8, box);
        swatch->setBrush(m_legendColours.at(i));
        swatch->setPen(QPen(Qt::black, 1));
        auto *text = new QGraphicsSimpleTextItem(
            metrics.elidedText(m_legendLines.at(i), Qt::ElideRight, columnWidth - kLegendBox - 4 - 2 * kLegendMargin),
            box);
        text->setFont(font);
        text->setBrush(Qt::black);
        text->setPos(x + kLegendMargin + kLegendBox + 4, y + 1);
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
    arrangePieMarks();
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
