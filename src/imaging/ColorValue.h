#pragma once

#include <QColor>

// Colours as the settings store them: $00BBGGRR, or $FF0000nn for system colour nn (button face is
// $FF00000F), or -1 for "transparent" where a background may be left out. Only the low 32 bits
// count, so a value read as signed or unsigned means the same.
namespace ColorValue {
bool isTransparent(qint64 value);
// A system colour comes from the application's palette; an unknown index gives black.
QColor toColor(qint64 value);
QColor systemColor(int index);
QColor buttonFace();
} // namespace ColorValue
