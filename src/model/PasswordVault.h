#pragma once

#include <QString>

// The FTP password as stored in the settings file. The stored form is "$PXS1$" followed by the
// Base64 of a nonce and a secret box sealed with a random key kept in a per-user file (mode 0600)
// under $XDG_DATA_HOME/pixamoor/. Older files hold "*" + Base64 of the password, or the password
// itself; both are still read.
namespace PasswordVault {
inline constexpr char16_t kMarker[] = u"$PXS1$";

// Empty gives empty; the sealed form is opened (empty when it cannot be, e.g. the key file was
// lost); "*" + Base64 is the older form (empty when the Base64 is not valid); anything else is
// the password itself.
QString reveal(const QString& stored);
// Empty gives empty; anything else the sealed form. Creates the key file on first use; throws
// PixError when it cannot.
QString protect(const QString& password);
QString keyFilePath();
// Makes the key file private again (mode 0600) when other users could read it; every read of the
// key does the same. True once after a key file was found too open, for the caller to record.
bool tightenKeyFile();
// Whether the stored value is a sealed box, one that opens with the right key; damaged text that
// no key could open is not.
bool isSealed(const QString& stored);
} // namespace PasswordVault
