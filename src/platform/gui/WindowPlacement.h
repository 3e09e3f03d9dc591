#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QString;
class QWidget;

// Keeps windows where the user can reach them: a saved position off every screen (a screen
// since removed, a hand edit) or a window placed past a screen's edge comes back inside.
namespace WindowPlacement {
// The top left corner for a window with this frame: moved by the least into the area it overlaps
// most, or into the first area when it overlaps none. A window larger than the area keeps its
// top left corner inside it. No area: the frame's own corner.
QPoint inside(const QRect& frame, const QList<QRect>& areas);
// The screens' areas free of panels and docks, the primary screen's first.
QList<QRect> availableAreas();
// Moves window back inside the available areas, counting it at least minimum large.
void keepOnScreen(QWidget* window, QSize minimum);
// Moves window to a saved position (a missing or unreadable coordinate keeps the current one)
// and keeps it on screen.
void restore(QWidget* window, const QString& left, const QString& top, QSize minimum);
// The client size a window fits on area: less the window manager's frame (a usual title bar
// before the window was first shown) and extraHeight (a menu bar). No area: no bound.
QSize clientRoom(const QWidget* window, const QRect& area, int extraHeight);
} // namespace WindowPlacement
