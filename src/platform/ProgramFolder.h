#pragma once

#include <QString>

// Where everything "beside the program" goes: $PIXAMOOR_HOME, else the executable's folder when
// writable and not installed, else $XDG_DATA_HOME/pixamoor. Always ends with '/'.
namespace ProgramFolder {
QString path();
// The executable in that folder was installed (its menu entry lies in ../share/applications):
// its files go to the user's data folder, never into a bin folder, even one the user may write
// (root, or a prefix in the home folder).
bool isInstalled(const QString& executableFolder);
// A path taken as is when a file exists there, else relative to the program folder.
QString resolve(const QString& fileName);
// For tests: forget the cached folder so the environment is read again.
void reset();
} // namespace ProgramFolder
