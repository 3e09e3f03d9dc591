#pragma once

#include <QString>

// The support page's address with the program's version and the system's description in its query.
namespace ContactLink {

// The number after " P" in the system description. The site's older clients send 0 to 3 there,
// the platform numbers of another desktop system; 10 tells it the program runs on Linux.
constexpr int kPlatformLinux = 10;

// The first three numbers of a kernel release ("6.1.0-18-amd64" gives "6.1.0"); a missing
// number reads as 0.
QString kernelNumbers(const QString& release);

// PRETTY_NAME of an os-release file, unquoted; empty when the file or the entry is missing.
QString prettyName(const QString& osReleasePath);

// "<kernel numbers> P<platform> - <encoded pretty name>": the spaces stay as they are.
QString osText(const QString& kernelRelease, const QString& prettyName);

// osText of the running system: uname's release, and the pretty name of osReleasePath, or of
// /etc/os-release then /usr/lib/os-release when no path is given.
QString systemOsText(const QString& osReleasePath = {});

// The contact page, "version=" and the encoded version, "&os=" and the system description.
QString link(const QString& displayVersion, const QString& osText);

} // namespace ContactLink
