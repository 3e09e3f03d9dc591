/*
 * Draws the program's icons with QPainter on a 24-unit grid and turns them into cached QIcons.
 * painters maps each name to a drawing function, and paint scales the painter to the requested
 * size and runs that function. icon renders each icon at 16, 24, 32 and 48 pixels, and checkable
 * adds a ticked "on" pixmap at each size to icon's pixmaps. Both caches are function-local and
 * keep every name asked for, known or not.
 */
#include "platform/gui/AppIcons.h"

#include "platform/TrayIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
using Painter = void (*)(QPainter&);

// A camera body in 24-unit coordinates, shared by several icons; only the lens colour changes
// between them.
void camera(QPainter& p, const QColor& lens)
{
    p.setPen(QPen(QColor(40, 40, 48), 1.2));
    p.setBrush(QColor(90, 94, 104));
    p.drawRoundedRect(QRectF(2.5, 7.5, 19, 13), 2.5, 2.5);
    p.drawRect(QRectF(8, 4.5, 7, 3));
    p.setBrush(QColor(30, 30, 36));
    p.drawEllipse(QPointF(12, 14), 5, 5);
    p.setBrush(lens);
    p.drawEllipse(QPointF(12, 14), 3.2, 3.2);
}

// The three tray states differ only in lens colour: green, grey and red.
void drawOn(QPainter& p)
{
    camera(p, QColor(60, 200, 80));
}
void drawOff(QPainter& p)
{
    camera(p, QColor(130, 130, 130));
}
void drawRed(QPainter& p)
{
    camera(p, QColor(230, 40, 40));
}

void drawPreview(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 40, 40));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

// The camera with a light blue lens, plus two short yellow strokes near its upper right corner.
void drawPhoto(QPainter& p)
{
    camera(p, QColor(120, 170, 230));
    p.setPen(QPen(QColor(250, 200, 40), 1.5));
    p.drawLine(QPointF(19, 2), QPointF(21, 5));
    p.drawLine(QPointF(22, 8), QPointF(23, 8));
}

// save and restore around each translate and rotate keep the turns from adding up. Lines through
// the centre at 0, 45, 90 and 135 degrees give eight spokes, and the grey disc then covers their
// inner parts.
void drawOptions(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 80), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(12, 12);
        p.rotate(45 * i);
        p.drawLine(QPointF(0, -9), QPointF(0, 9));
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 125));
    p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
}

void drawLog(QPainter& p)
{
    p.setPen(QPen(QColor(80, 80, 90), 1));
    p.setBrush(QColor(250, 250, 240));
    p.drawRect(QRectF(4.5, 2.5, 15, 19));
    p.setPen(QPen(QColor(60, 90, 160), 1.5));
    for (int y = 7; y <= 18; y += 4)
        p.drawLine(QPointF(7, y), QPointF(17, y));
}

// An upward arrow drawn as one closed path with its tip at (12, 2), above a bar along the bottom.
void drawFtp(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 120, 210));
    QPainterPath arrow;
    arrow.moveTo(12, 2);
    arrow.lineTo(20, 11);
    arrow.lineTo(15, 11);
    arrow.lineTo(15, 18);
    arrow.lineTo(9, 18);
    arrow.lineTo(9, 11);
    arrow.lineTo(4, 11);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.setBrush(QColor(90, 90, 100));
    p.drawRect(QRectF(4, 20, 16, 2.5));
}

void drawWeb(QPainter& p)
{
    p.setPen(QPen(QColor(30, 120, 90), 1.5));
    p.setBrush(QColor(200, 240, 225));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 4, 9);
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
    p.drawLine(QPointF(12, 3), QPointF(12, 21));
}

// Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
// starts at 120 degrees and runs 300, which leaves a gap around the top where the line comes down.
void drawQuit(QPainter& p)
{
    p.setPen(QPen(QColor(190, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
}

// The same picture as drawPhoto's camera with the blue lens, but without its strokes.
void drawSource(QPainter& p)
{
    camera(p, QColor(120, 170, 230));
}

// The font is asked for by family name. Its 12-pixel size is in grid units because the painter is
// already scaled, so the text grows with the icon.
void drawText(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 80), 1));
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(QRectF(2.5, 4.5, 19, 15));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 60, 140));
    p.drawText(QRectF(2, 4, 20, 16), Qt::AlignCenter, QStringLiteral("Aa"));
}

void drawImage(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 80), 1));
    p.setBrush(QColor(170, 210, 250));
    p.drawRect(QRectF(2.5, 4.5, 19, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 140, 60));
    QPolygonF hill;
    hill << QPointF(3, 19) << QPointF(9, 11) << QPointF(14, 16) << QPointF(17, 13) << QPointF(21, 19);
    p.drawPolygon(hill);
    p.setBrush(QColor(250, 210, 60));
    p.drawEllipse(QPointF(17, 8.5), 2, 2);
}

// vertical stacks the two boxes one above the other; otherwise they stand side by side.
void drawLayout(QPainter& p, bool vertical)
{
    p.setPen(QPen(QColor(70, 70, 80), 1));
    p.setBrush(QColor(170, 210, 250));
    if (vertical) {
        p.drawRect(QRectF(6.5, 2.5, 11, 8));
        p.drawRect(QRectF(6.5, 13.5, 11, 8));
    } else {
        p.drawRect(QRectF(1.5, 7.5, 9, 9));
        p.drawRect(QRectF(13.5, 7.5, 9, 9));
    }
}
void drawHorizontal(QPainter& p)
{
    drawLayout(p, false);
}
void drawVertical(QPainter& p)
{
    drawLayout(p, true);
}

// The arc runs counter-clockwise from 30 degrees through 280 degrees, leaving its gap on the
// right; the triangle sits near the arc's start at the upper right.
void drawUpdate(QPainter& p)
{
    p.setPen(QPen(QColor(40, 140, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 140, 60));
    QPolygonF head;
    head << QPointF(20, 3) << QPointF(21, 11) << QPointF(14, 8);
    p.drawPolygon(head);
}

void drawContact(QPainter& p)
{
    p.setPen(QPen(QColor(80, 80, 90), 1));
    p.setBrush(QColor(250, 245, 220));
    p.drawRect(QRectF(2.5, 5.5, 19, 13));
    p.drawLine(QPointF(2.5, 5.5), QPointF(12, 13));
    p.drawLine(QPointF(21.5, 5.5), QPointF(12, 13));
}

void drawAbout(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 100, 200));
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("i"));
}

// The picture of drawImage with a red corner mark along its lower left edge.
void drawFormat(QPainter& p)
{
    drawImage(p);
    p.setPen(QPen(QColor(200, 60, 40), 1.5));
    p.drawLine(QPointF(1, 22), QPointF(8, 22));
    p.drawLine(QPointF(1, 22), QPointF(1, 15));
}

void drawDisplay(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 80), 1.2));
    p.setBrush(QColor(60, 70, 90));
    p.drawRoundedRect(QRectF(2.5, 3.5, 19, 13), 1.5, 1.5);
    p.drawLine(QPointF(12, 17), QPointF(12, 20));
    p.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
}

// Built once. The tray keys come from trayIconName, so they match the names the tray uses, and
// actImage and actImgDispo share one drawing.
const QHash<QString, Painter>& painters()
{
    static const QHash<QString, Painter> table = {
        {trayIconName(TrayIcon::On), drawOn},
        {trayIconName(TrayIcon::Off), drawOff},
        {trayIconName(TrayIcon::Red), drawRed},
        {QStringLiteral("actSource"), drawSource},
        {QStringLiteral("actFormat"), drawFormat},
        {QStringLiteral("actImage"), drawImage},
        {QStringLiteral("actDisplay"), drawDisplay},
        {QStringLiteral("actPhoto"), drawPhoto},
        {QStringLiteral("actPreview"), drawPreview},
        {QStringLiteral("actImgDispo"), drawImage},
        {QStringLiteral("actHorizontal"), drawHorizontal},
        {QStringLiteral("actVertical"), drawVertical},
        {QStringLiteral("actLog"), drawLog},
        {QStringLiteral("actOptions"), drawOptions},
        {QStringLiteral("actTexte"), drawText},
        {QStringLiteral("actEnableFTP"), drawFtp},
        {QStringLiteral("actEnableWeb"), drawWeb},
        {QStringLiteral("actQuit"), drawQuit},
        {QStringLiteral("aMajWeb"), drawUpdate},
        {QStringLiteral("actContact"), drawContact},
        {QStringLiteral("actAbout"), drawAbout},
    };
    return table;
}
} // namespace

QIcon AppIcons::checkable(const QString& name)
{
    // Checked icons by name, kept for as long as the program runs.
    static QHash<QString, QIcon> cache;
    const auto cached = cache.constFind(name);
    if (cached != cache.constEnd())
        return cached.value();
    const QIcon plain = icon(name);
    QIcon result;
    for (const int size : {16, 24, 32, 48}) {
        // Each size starts from icon's pixmap, which serves as the unchecked state.
        const QPixmap off = plain.pixmap(size, size);
        result.addPixmap(off, QIcon::Normal, QIcon::Off);
        // Checked: the picture with a tick on a round badge in its lower right corner, which
        // every style shows, where a frame around the picture alone is easily missed.
        QPixmap on = off;
        QPainter p(&on);
        p.setRenderHint(QPainter::Antialiasing);
        // The badge is drawn on the same 24-unit grid: at 16 pixels, its centre (17, 17) lands at
        // about (11.3, 11.3).
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(kTickBadge);
        p.drawEllipse(QPointF(17, 17), 6.5, 6.5);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(13.8, 17.2), QPointF(16.2, 19.6), QPointF(20.4, 14.4)}));
        p.end();
        result.addPixmap(on, QIcon::Normal, QIcon::On);
    }
    cache.insert(name, result);
    return result;
}

bool AppIcons::paint(const QString& name, QPainter& painter, qreal size)
{
    // value gives a null function pointer for a name that is not in the table.
    const Painter draw = painters().value(name);
    if (!draw)
        return false;
    // save and restore hand the caller's painter back with its render hints and transform as they
    // were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid.
    painter.scale(size / 24.0, size / 24.0);
    draw(painter);
    painter.restore();
    return true;
}

QIcon AppIcons::icon(const QString& name)
{
    // Unknown names are cached too, as an empty icon.
    static QHash<QString, QIcon> cache;
    const auto cached = cache.constFind(name);
    if (cached != cache.constEnd())
        return cached.value();
    QIcon result;
    if (painters().contains(name)) {
        // Each size is drawn at its own pixel size rather than scaled from another; at 48 pixels,
        // the grid is scaled by 2.
        for (const int size : {16, 24, 32, 48}) {
            QPixmap pm(size, size);
            // A new QPixmap holds no defined content, so it is cleared to transparent before
            // drawing.
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            paint(name, p, size);
            p.end();
            result.addPixmap(pm);
        }
    }
    cache.insert(name, result);
    return result;
}
