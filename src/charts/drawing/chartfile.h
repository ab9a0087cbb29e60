#pragma once

#include "charts/chartdata.h"

#include <QSize>
#include <QString>

namespace telvoro::charts {

// How a chart drawn into a file looks.
struct ChartFileRequest
{
    QList<ChartPoint> points;
    bool bars = false;
    MarkStyle marks = MarkStyle::LabelPercent;
    reports::NumberLocale locale;
    QSize size{785, 405}; // the page's chart, in pixels
};

// Draws the chart offscreen into `path`, as a PNG, PDF or SVG file by its
// extension. The file is replaced only by the whole drawing: when it cannot
// be written, an existing file stays as it was and an Error names the file
// and the reason.
void writeChartFile(const ChartFileRequest &request, const QString &path);

// Whether `path` names a kind of file writeChartFile writes.
bool isChartFileName(const QString &path);

} // namespace telvoro::charts
