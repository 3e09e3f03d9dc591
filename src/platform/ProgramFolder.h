#pragma once

#include <QString>

// Where everything "beside the program" goes: $PIXAMOOR_HOME, else the executable's folder when
// writable, else $XDG_DATA_HOME/pixamoor. Always ends with '/'.
namespace ProgramFolder {
QString path();
// A path taken as is when a file exists there, else relative to the program folder.
QString resolve(const QString& fileName);
// For tests: forget the cached folder so the environment is read again.
void reset();
} // namespace ProgramFolder
