#include "charts/drawing/chartfile.h"

#include "base/error.h"
#include "charts/drawing/chartdrawing.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace telvoro::charts {

namespace {

QString suffixOf(const QString &path)
{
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
    ChartDrawing drawing;
    drawing.setNumberLocale(request.locale);
    drawing.draw(request.points, request.bars, request.marks);
    const QSizeF size(request.size);
    const QString suffix = suffixOf(path);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());

    if (suffix == QLatin1String("png")) {
        const QImage image = drawing.toImage(request.size);
        if (!image.save(&file, "PNG"))
            cannotWrite(path, file.errorString());
    } else if (suffix == QLatin1String("pdf")) {
        // A landscape page with the chart stretched over it, as printed.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Telvoro"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(150);
        QPainter painter(&pdf);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())), size);
        painter.end();
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(request.size);
        svg.setViewBox(QRect(QPoint(0, 0), request.size));
        svg.setTitle(QStringLiteral("Telvoro"));
        QPainter painter(&svg);
        painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
        drawing.render(&painter, QRectF(QPointF(0, 0), size), size);
        painter.end();
    } else {
        file.cancelWriting();
        cannotWrite(path, QStringLiteral("имя должно оканчиваться на .png, .pdf или .svg"));
    }
    if (!file.commit())
        cannotWrite(path, file.errorString());
}

} // namespace telvoro::charts
