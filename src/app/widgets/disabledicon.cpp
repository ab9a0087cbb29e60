/*
 * Rebuilds an icon so that its disabled pictures are made here and not by the style. For each size
 * and on/off state the normal, active and selected pictures are copied, and the disabled one is
 * computed from the normal one by faded.
 */
#include "app/widgets/disabledicon.h"

#include <QImage>
#include <QPixmap>

namespace telvoro::app {

namespace {

// Grey, lightened towards the middle grey, at a third of its opacity.
QPixmap faded(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Black becomes 96 and white 255, so dark lines turn to middle grey; a full alpha of
            // 255 becomes 102.
            const int grey = 96 + qGray(line[x]) * 159 / 255;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    return result;
}

} // namespace

QIcon withDisabledLook(const QIcon &icon)
{
    if (icon.isNull())
        return icon;
    QIcon result;
    QList<QSize> sizes = icon.availableSizes();
    // An icon that names no sizes, as a scalable one may, is rendered at these three.
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32)};
    for (const QSize &size : sizes) {
        for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
            const QPixmap normal = icon.pixmap(size, QIcon::Normal, state);
            if (normal.isNull())
                continue;
            result.addPixmap(normal, QIcon::Normal, state);
            result.addPixmap(icon.pixmap(size, QIcon::Active, state), QIcon::Active, state);
            result.addPixmap(icon.pixmap(size, QIcon::Selected, state), QIcon::Selected, state);
            result.addPixmap(faded(normal), QIcon::Disabled, state);
        }
    }
    return result;
}

} // namespace telvoro::app
