#pragma once

#include <QIcon>
#include <QString>

// The program's own icons, drawn in code so they scale and need no image files. Names are the
// resource names of the tray icons ("IconON", "IconOFF", "IconRED") and the action names.
namespace AppIcons {
QIcon icon(const QString& name);
}
