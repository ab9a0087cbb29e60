#pragma once

#include "charts/chartdata.h"

#include <QBrush>
#include <QChart>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>

class QGraphicsItem;
class QGraphicsScene;
class QImage;
class QPainter;
class QPieSeries;
class QStackedBarSeries;
class QBarCategoryAxis;
class QValueAxis;

namespace telvoro::charts {

// The chart's 3-D view, in the chart's degrees: looked at from 45 degrees
// above, straight from the front, in parallel lines (no perspective, and
// not the orthogonal view's fixed slant). The pie's tilt and the bars'
// depth follow elevation and rotation.
struct ChartView3D
{
    qreal elevation = 315;
    qreal rotation = 360;
    qreal perspective = 0;
    bool orthogonal = false;
};

// The chart of a report: a pie (m_pieSeries) and bars (m_barSeries), one point
// per report entry, drawn with the marks, legend and colours of the
// "Диаграммы" page and in its 3-D view: the pie as a tilted disc with a
// rim, the bars with their tops (and sides, where the view turns). The
// series hold the points; the pie's disc and every mark are the drawing's
// own items. The page shows it; the command line renders it to a file.
class ChartDrawing : public QObject
{
    Q_OBJECT

public:
    explicit ChartDrawing(QObject *parent = nullptr);
    ~ChartDrawing() override;

    // The chart; it is owned by the drawing until a view takes it.
    QChart *chart() const { return m_chart; }
    QPieSeries *m_pieSeries = nullptr;
    QStackedBarSeries *m_barSeries = nullptr;

    // The separators of the mark and legend numbers.
    void setNumberLocale(const reports::NumberLocale &locale) { m_locale = locale; }

    // Empties both series, then fills one of them with `points` in adding
    // order, with the target series' marks in `style`. The other series
    // keeps its own style.
    void draw(const QList<ChartPoint> &points, bool bars, MarkStyle style);
    void clear();
    MarkStyle pieMarkStyle() const { return m_pieStyle; }
    MarkStyle barMarkStyle() const { return m_barStyle; }

    // The points drawn, in adding order, and the series they are in.
    const QList<ChartPoint> &points() const { return m_points; }

    // The texts shown: the pie's slice marks in slice order (largest
    // first), the bar marks in adding order, the legend lines.
    QStringList pieMarks() const;
    QStringList barMarks() const;
    QStringList legendLines() const;
    // The boxes of the marks shown, each holding its text. A mark stays
    // inside the plot area: the pie shrinks to make room for its marks, and
    // a mark that still does not fit loses the end of its label, keeping
    // its numbers.
    QList<QGraphicsItem *> markItems() const { return m_markBoxes; }
    // The tilted disc of the pie; nullptr while the pie is empty.
    QGraphicsItem *pieDisc() const { return m_disc; }
    // Where the top of the pie is drawn at `angle` (the slices' degrees),
    // `scale` radii out from its centre, in the chart's coordinates; a
    // pulled-out slice lies a little further out.
    QPointF pieTopPoint(qreal angle, qreal scale) const;
    static ChartView3D view3D() { return {}; }

    // Turns the pie by 10 degrees; the bars do not turn.
    void rotate();

    // Hatch patterns on the pie's slices instead of solid colours. Turning
    // them on makes the circle's background white.
    void setPatterns(bool on);
    bool patterns() const { return m_patterns; }
    QColor circleBackground() const { return m_circleBackground; }

    // The chart laid out to `size` and drawn on a white background.
    QImage toImage(const QSize &size);
    // Draws the chart stretched into `target` of `painter`'s device.
    void render(QPainter *painter, const QRectF &target, const QSizeF &size);

    // The colour of the point added at place `x`.
    static QColor pointColour(int x);

private:
    void fillSlices();
    void fillBars();
    void placeBarMarks();
    void arrangePieMarks();
    void applySliceBrushes();
    void updateLegend();
    void layoutLegend();
    qreal placeDisc();
    void clearPieMarks();
    void addMark(const QString &text, const QString &label, const QPointF &from, const QPointF &to, bool upright,
                 Qt::Alignment side, const QRectF &area, QList<QGraphicsItem *> &items);

    QPointer<QChart> m_chart;
    QBarCategoryAxis *m_barAxisX = nullptr;
    QValueAxis *m_barAxisY = nullptr;
    QList<QGraphicsItem *> m_barMarkItems; // the bars' marks and depth faces
    QList<QGraphicsItem *> m_pieMarkItems;
    QList<QGraphicsItem *> m_markBoxes;
    QList<QBrush> m_rimBrushes;
    QGraphicsItem *m_disc = nullptr;
    QGraphicsItem *m_legendItem = nullptr;
    QStringList m_legendLines;
    QList<QColor> m_legendColours;
    QStringList m_barMarks;
    QList<ChartPoint> m_points;
    bool m_bars = false;
    MarkStyle m_pieStyle = MarkStyle::LabelPercent;
    MarkStyle m_barStyle = MarkStyle::LabelPercent;
    qreal m_rotation = 0;
    bool m_patterns = false;
    QColor m_circleBackground = Qt::white;
    reports::NumberLocale m_locale = reports::NumberLocale::process();
};

} // namespace telvoro::charts
