/*
 * Builds the version texts from compiled-in macros: plainVersion joins the four numbers,
 * buildFlags reads the four flag macros, and displayVersion adds one suffix per set flag in a
 * fixed order and then the date, which callers can take from executableDate.
 */
#include "platform/VersionInfo.h"

#include "BuildConfig.h"
#include "platform/RegionalFormat.h"

#include <QCoreApplication>
#include <QFileInfo>

QString VersionInfo::plainVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(PIXAMOOR_VERSION_MAJOR + 0)
        .arg(PIXAMOOR_VERSION_MINOR + 0)
        .arg(PIXAMOOR_VERSION_PATCH + 0)
        .arg(PIXAMOOR_VERSION_TWEAK + 0);
}

QString VersionInfo::displayVersion(const QString& plain, const VersionFlags& flags, const QDate& fileDate)
{
    QString text = plain;
    if (flags.debug)
        text += QStringLiteral("-Debug");
    if (flags.preRelease)
        text += QStringLiteral("-béta");
    if (flags.privateBuild)
        text += QStringLiteral("-Privée");
    if (flags.specialBuild)
        text += QStringLiteral("-Spécial");
    return text + QStringLiteral(" du ") + RegionalFormat::shortDate(fileDate);
}

VersionFlags VersionInfo::buildFlags()
{
    return {PIXAMOOR_FLAG_DEBUG != 0, PIXAMOOR_FLAG_PRERELEASE != 0, PIXAMOOR_FLAG_PRIVATE != 0,
            PIXAMOOR_FLAG_SPECIAL != 0};
}

QDate VersionInfo::executableDate()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date();
}
