// Renders an SVG picture into square PNG files: svgtopng IN.svg SIZE:OUT.png ...
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Parses the SVG once, then draws it afresh for each target in order. The first failure ends the
// run, leaving earlier files written; exit code 2 means bad arguments, 1 a failed read or write.
int main(int argc, char *argv[])
{
    // Must come before the QGuiApplication, which picks its platform plugin when built; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: svgtopng IN.svg SIZE:OUT.png ...\n");
        return 2;
    }
    QSvgRenderer renderer(args.first());
    if (!renderer.isValid()) {
        std::fprintf(stderr, "svgtopng: %s is not a readable SVG file\n", qPrintable(args.first()));
        return 1;
    }
    for (const QString &target : args.mid(1)) {
        const qsizetype colon = target.indexOf(u':');
        bool ok = false;
        const int size = target.left(colon).toInt(&ok);
        // Without a colon, left(-1) gives the whole string, so "64" alone would parse as a size.
        if (colon < 0 || !ok || size <= 0) {
            std::fprintf(stderr, "svgtopng: %s is not SIZE:FILE\n", qPrintable(target));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Fills the whole square, so a picture of other proportions is stretched.
        renderer.render(&p);
        p.end();
        if (!image.save(target.mid(colon + 1), "PNG")) {
            std::fprintf(stderr, "svgtopng: cannot write %s\n", qPrintable(target.mid(colon + 1)));
            return 1;
        }
    }
    return 0;
}
