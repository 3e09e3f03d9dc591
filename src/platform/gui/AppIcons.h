#pragma once

#include <QIcon>
#include <QString>

// The program's own icons, drawn in code so they scale and need no image files. Names are the
// tray icons' names (trayIconName) and the action names.
namespace AppIcons {
QIcon icon(const QString& name);
}
