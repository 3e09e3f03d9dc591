#pragma once

#include <QByteArray>
#include <QString>

// Starting with the desktop session: an XDG autostart entry that starts the program hidden. The
// entry's presence is the whole state; no setting keeps it.
namespace Autostart {
// $XDG_CONFIG_HOME/autostart/pixamoor.desktop, XDG_CONFIG_HOME being ~/.config when unset or
// not an absolute path.
QString entryPath();
bool isEnabled();
// The entry that starts program with -hide, in programHome when that is not empty.
QByteArray entry(const QString& program, const QString& programHome);
// Writes the entry for the running executable (and $PIXAMOOR_HOME when set), or removes it.
// Throws PixError with a text for the user; a failure leaves things as they were.
void setEnabled(bool enabled);
} // namespace Autostart
