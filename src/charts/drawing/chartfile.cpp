/*
 * Draws a chart offscreen and encodes it as PNG, PDF or SVG, chosen by the path's extension.
 * writeChartFile turns an unknown extension away before it draws or opens anything, fills a
 * ChartDrawing from the request and lets one of three encoders write into a SaveFile's device. The
 * commit comes last, so an Error thrown on the way leaves it undone.
 */
#include "charts/drawing/chartfile.h"

#include "base/error.h"
#include "base/savefile.h"
#include "charts/drawing/chartdrawing.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace telvoro::charts {

namespace {

QString suffixOf(const QString &path)
{
    // Lower case makes "chart.PNG" count as png; a name without a dot gives an empty suffix, which
    // isChartFileName refuses.
    return QFileInfo(path).suffix().toLower();
}

[[noreturn]] void cannotWrite(const QString &path, const QString &why)
{
    throw Error(QStringLiteral("%1: не удалось записать диаграмму: %2").arg(QDir::toNativeSeparators(path), why));
}

} // namespace

bool isChartFileName(const QString &path)
{
    const QString suffix = suffixOf(path);
    return suffix == QLatin1String("png") || suffix == QLatin1String("pdf") || suffix == QLatin1String("svg");
}

void writeChartFile(const ChartFileRequest &request, const QString &path)
{
    const QString suffix = suffixOf(path);
    if (!isChartFileName(path))
        cannotWrite(path, QStringLiteral("имя должно оканчиваться на .png, .pdf или .svg"));
    ChartDrawing drawing;
    drawing.setNumberLocale(request.locale);
    drawing.draw(request.points, request.bars, request.marks);
    const QSizeF size(request.size);

    // The writers below do not all say when the device refuses their
    // bytes; the SaveFile keeps the first refusal and commit() reports it.
    SaveFile file(path);
    if (suffix == QLatin1String("png")) {
        const QImage image = drawing.toImage(request.size);
        if (!image.save(&file.device(), "PNG")) {
            // A failed save can come from the device or from the encoder. The device is asked
            // first, so the encoding message is reached only when checkWrites returns.
            file.checkWrites();
            cannotWrite(path, QStringLiteral("изображение не удалось закодировать"));
        }
    } else if (suffix == QLatin1String("pdf")) {
        // A landscape page with the chart stretched over it, as printed.
        QPdfWriter pdf(&file.device());
        pdf.setTitle(QStringLiteral("Telvoro"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(150);
        QPainter painter(&pdf);
        painter.setRenderHint(QPainter::Antialiasing);
        // The width and height depend on the page size, orientation and resolution, so those are
        // set before this point.
        drawing.render(&painter, QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())), size);
        painter.end();
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file.device());
        svg.setSize(request.size);
        svg.setViewBox(QRect(QPoint(0, 0), request.size));
        svg.setTitle(QStringLiteral("Telvoro"));
        QPainter painter(&svg);
        painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
        drawing.render(&painter, QRectF(QPointF(0, 0), size), size);
        // Ending the painter makes the generator write out its document, so it has to come before
        // the commit.
        painter.end();
    }
    file.commit();
}

} // namespace telvoro::charts
