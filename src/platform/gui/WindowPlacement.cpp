/*
 * Works out where a window's frame must go to lie within the screens' free areas, and moves it
 * there. restore reads saved coordinates, keepOnScreen combines the window's frame with
 * availableAreas, and inside does the arithmetic.
 */
#include "platform/gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// The window manager's frame before it is known.
constexpr QSize kGuessedFrame{8, 32};
} // namespace

QPoint WindowPlacement::inside(const QRect& frame, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return frame.topLeft();
    QRect area = areas.first();
    qint64 best = 0;
    // The strict comparison keeps the earlier area on a tie, and keeps the first area when none
    // overlaps.
    for (const QRect& a : areas) {
        const QRect common = a.intersected(frame);
        // The product of two ints always fits in 64 bits.
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (overlap > best) {
            best = overlap;
            area = a;
        }
    }
    QPoint p = frame.topLeft();
    // The right-edge bound is applied first and the left one last, so a frame wider than the area
    // starts at its left edge. In an area spanning 0 to 1919, a frame 800 wide at x 1500 moves to
    // 1120.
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

void WindowPlacement::keepOnScreen(QWidget* window, QSize minimum)
{
    // A saved position off every screen would leave a window nobody can reach.
    const QRect frame(window->pos(), window->frameGeometry().size().expandedTo(minimum));
    const QPoint inside = WindowPlacement::inside(frame, availableAreas());
    if (inside != window->pos())
        window->move(inside);
}

void WindowPlacement::restore(QWidget* window, const QString& left, const QString& top, QSize minimum)
{
    bool okLeft = false;
    bool okTop = false;
    const int x = left.trimmed().toInt(&okLeft);
    const int y = top.trimmed().toInt(&okTop);
    // With neither coordinate readable, the window stays where it is and is not checked.
    if (!okLeft && !okTop)
        return;
    window->move(okLeft ? x : window->x(), okTop ? y : window->y());
    keepOnScreen(window, minimum);
}

QSize WindowPlacement::clientRoom(const QWidget* window, const QRect& area, int extraHeight)
{
    if (area.isEmpty())
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    // A frame with neither width nor height left over counts as not yet known. With the guess, an
    // area of 1920 by 1080 and an extraHeight of 20 give 1912 by 1028.
    if (frame.width() <= 0 && frame.height() <= 0)
        frame = kGuessedFrame;
    return area.size() - frame - QSize(0, extraHeight);
}
