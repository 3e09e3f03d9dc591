#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Keeps windows where the user can reach them: a saved position off every screen (a screen
// since removed, a hand edit) or a window placed past a screen's edge comes back inside.
namespace WindowPlacement {
// The top left corner for a window with this frame: moved by the least into the area it overlaps
// most, or into the first area when it overlaps none. A window larger than the area keeps its
// top left corner inside it. No area: the frame's own corner.
QPoint inside(const QRect& frame, const QList<QRect>& areas);
// The screens' areas free of panels and docks, the primary screen's first.
QList<QRect> availableAreas();
} // namespace WindowPlacement
