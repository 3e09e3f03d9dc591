#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;

// The program's own icons, drawn in code so they scale and need no image files. Names are the
// tray icons' names (trayIconName) and the action names.
namespace AppIcons {
// The program's icon, in the menu and on its windows: the camera of live capture.
inline const QString kApplication = QStringLiteral("IconON");

QIcon icon(const QString& name);
// Draws the named icon into the square (0, 0, size, size) of painter; false for an unknown name.
bool paint(const QString& name, QPainter& painter, qreal size);
// The colour of the badge that marks a checked icon.
inline const QColor kTickBadge{0x1E, 0x8C, 0x3C};
// The icon of a checkable action: checked, it bears a tick (menus and tool buttons show the
// icon's "on" state when checked).
QIcon checkable(const QString& name);
} // namespace AppIcons
