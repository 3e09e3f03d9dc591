// Build tool: writes the program's icon as the hicolor theme wants it, a PNG file of each size
// given and one SVG, all drawn by the same code as the icon the program shows.
#include "platform/gui/AppIcons.h"

#include <QByteArray>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {
constexpr int kSvgSize = 24;

bool fail(const QString& what)
{
    std::fprintf(stderr, "render_icons: %s\n", qPrintable(what));
    return false;
}

bool writePng(const QString& root, int size)
{
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!AppIcons::paint(AppIcons::kApplication, painter, size))
        return fail(QStringLiteral("no drawing named %1").arg(AppIcons::kApplication));
    painter.end();
    const QString file = dir + QStringLiteral("/pixamoor.png");
    return image.save(file, "PNG") || fail(QStringLiteral("cannot write %1").arg(file));
}

bool writeSvg(const QString& root)
{
    const QString dir = root + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    const QString file = dir + QStringLiteral("/pixamoor.svg");
    QSvgGenerator svg;
    svg.setFileName(file);
    // The view box alone: a size would be written in millimetres, which readers turn into
    // pixels each their own way.
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle(QStringLiteral("Pixamoor"));
    QPainter painter;
    if (!painter.begin(&svg))
        return fail(QStringLiteral("cannot write %1").arg(file));
    // A font of a real size: the file names the painter's font, and without an application the
    // default one has none.
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    AppIcons::paint(AppIcons::kApplication, painter, kSvgSize);
    return painter.end() || fail(QStringLiteral("cannot write %1").arg(file));
}
} // namespace

int main(int argc, char** argv)
{
    // Pictures and an SVG file only: no application object, no screen.
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_icons HICOLOR_FOLDER [PNG_SIZE]...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        bool number = false;
        const int size = QByteArray(argv[i]).toInt(&number);
        if (!number || size <= 0) {
            fail(QStringLiteral("not a size: %1").arg(QString::fromLocal8Bit(argv[i])));
            return 2;
        }
        if (!writePng(root, size))
            return 1;
    }
    return writeSvg(root) ? 0 : 1;
}
