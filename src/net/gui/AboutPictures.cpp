/*
 * Draws the About box's pictures with QPainter on transparent pixmaps, so no image file is needed:
 * a logo and a donation button whose caption follows the language. picture maps a resource name to
 * its drawing, and donationButtonName maps a language code to one of those names. Each call paints
 * a new pixmap.
 */
#include "net/gui/AboutPictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
// Pinned so the pictures look the same wherever the metric-compatible fonts are installed.
QFont pictureFont(int pixelSize)
{
    // A pixel size, not a point size, keeps the text the same size on any screen density, so it
    // fits the fixed canvases.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(true);
    return f;
}

QPixmap canvas(int width, int height)
{
    // A new QPixmap's contents are undefined, so it is cleared; the rounded corners then show
    // whatever lies behind.
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap drawLogo()
{
    QPixmap pm = canvas(280, 72);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, 72);
    sky.setColorAt(0, QColor(46, 110, 190));
    sky.setColorAt(1, QColor(20, 55, 110));
    p.setPen(QPen(QColor(15, 40, 80), 1));
    p.setBrush(sky);
    // The half-pixel offset centres the 1-pixel border on whole pixels inside the 280×72 canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, 279, 71), 10, 10);

    // The lens.
    const QPointF centre(38, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 230, 238));
    // Discs of radius 24, 18 and 11 share one centre, and a small 3-pixel highlight sits up and to
    // the left.
    p.drawEllipse(centre, 24, 24);
    p.setBrush(QColor(35, 38, 46));
    p.drawEllipse(centre, 18, 18);
    QRadialGradient glass(centre + QPointF(-4, -4), 14);
    glass.setColorAt(0, QColor(120, 200, 255));
    glass.setColorAt(1, QColor(20, 70, 140));
    p.setBrush(glass);
    p.drawEllipse(centre, 11, 11);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(centre + QPointF(-4, -4), 3, 3);

    // The picture going out.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // Three arcs with radii 30, 37 and 44, fading from alpha 230 to 130. Angles are in
        // sixteenths of a degree, so each spans from -40° to +40°, to the lens's right.
        p.setPen(QPen(QColor(255, 200, 60, 230 - 50 * i), 3, Qt::SolidLine, Qt::RoundCap));
        const qreal r = 30 + 7 * i;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
    }

    p.setFont(pictureFont(34));
    // A translucent copy 2 pixels right and down gives the white text a shadow.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRectF(92, 2, 186, 68), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Pixamoor"));
    p.setPen(Qt::white);
    p.drawText(QRectF(90, 0, 186, 68), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Pixamoor"));
    return pm;
}

QPixmap drawDonation(const QString& caption)
{
    QPixmap pm = canvas(160, 38);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient gold(0, 0, 0, 38);
    gold.setColorAt(0, QColor(255, 221, 110));
    gold.setColorAt(1, QColor(242, 165, 35));
    p.setPen(QPen(QColor(190, 110, 20), 1.5));
    p.setBrush(gold);
    // A corner radius of 17 on a height of 36 makes nearly round ends.
    p.drawRoundedRect(QRectF(1, 1, 158, 36), 17, 17);

    // A heart.
    QPainterPath heart;
    // The outline starts at the heart's bottom point and returns to it; its two lobes meet at (27,
    // 14).
    heart.moveTo(27, 29);
    heart.cubicTo(12, 20, 14, 8, 21, 9);
    heart.cubicTo(24, 9.5, 26, 12, 27, 14);
    heart.cubicTo(28, 12, 30, 9.5, 33, 9);
    heart.cubicTo(40, 8, 42, 20, 27, 29);
    p.setPen(QPen(QColor(150, 20, 30), 1));
    p.setBrush(QColor(215, 35, 50));
    p.drawPath(heart);

    p.setFont(pictureFont(15));
    p.setPen(QColor(20, 40, 90));
    // The caption is centred in the part right of the heart, from x 42 to 154.
    p.drawText(QRectF(42, 0, 112, 38), Qt::AlignCenter, caption);
    return pm;
}
} // namespace

QPixmap AboutPictures::picture(const QString& name)
{
    if (name == QLatin1String("Logo"))
        return drawLogo();
    if (name == QLatin1String("PAYPAL_FR"))
        return drawDonation(QStringLiteral("Faire un don"));
    if (name == QLatin1String("PAYPAL_EN"))
        return drawDonation(QStringLiteral("Donate"));
    // Any other name gives a null pixmap.
    return {};
}

QString AboutPictures::donationButtonName(const QString& languageCode)
{
    // The match is exact, so "fr" in lower case gets the English button.
    return languageCode == QLatin1String("FR") ? QStringLiteral("PAYPAL_FR") : QStringLiteral("PAYPAL_EN");
}
