#pragma once

#include <QDate>
#include <QString>

// The program's version texts, from the numbers and build flags compiled in.
struct VersionFlags
{
    bool debug = false;
    bool preRelease = false;
    bool privateBuild = false;
    bool specialBuild = false;
};

namespace VersionInfo {
// Four numbers joined by dots.
QString plainVersion();
// Plain version, one suffix per build flag, " du " and the executable's date (short format).
QString displayVersion(const QString& plain, const VersionFlags& flags, const QDate& fileDate);
VersionFlags buildFlags();
// The modification date of the running executable.
QDate executableDate();
} // namespace VersionInfo
