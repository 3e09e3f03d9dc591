#include "platform/gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

QPoint WindowPlacement::inside(const QRect& frame, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return frame.topLeft();
    QRect area = areas.first();
    qint64 best = 0;
    for (const QRect& a : areas) {
        const QRect common = a.intersected(frame);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (overlap > best) {
            best = overlap;
            area = a;
        }
    }
    QPoint p = frame.topLeft();
    p.setX(qMax(area.left(), qMin(p.x(), area.right() + 1 - frame.width())));
    p.setY(qMax(area.top(), qMin(p.y(), area.bottom() + 1 - frame.height())));
    return p;
}

QList<QRect> WindowPlacement::availableAreas()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    return areas;
}
