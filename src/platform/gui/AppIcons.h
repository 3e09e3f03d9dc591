#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The program's own icons, drawn in code so they scale and need no image files. Names are the
// resource names of the tray icons ("IconON", "IconOFF", "IconRED") and the action names.
namespace AppIcons {
// The colour of the badge that marks a checked icon.
inline const QColor kTickBadge{0x1E, 0x8C, 0x3C};

QIcon icon(const QString& name);
// The icon of a checkable action: checked, it bears a tick (menus and tool buttons show the
// icon's "on" state when checked).
QIcon checkable(const QString& name);
} // namespace AppIcons
