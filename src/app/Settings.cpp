#include "app/Settings.h"

#include "BuildConfig.h"
#include "platform/ProgramFolder.h"

QString Settings::builtInUpdateUrl()
{
    return QStringLiteral(PIXAMOOR_SITE "/versions.php?soft=pixamoor");
}

Settings Settings::defaults()
{
    Settings s;
    s.PathCapture = ProgramFolder::path() + QStringLiteral("Capture/");
    s.PathAutoSave = ProgramFolder::path() + QStringLiteral("AutoSave/");
    s.UrlUpdate = builtInUpdateUrl();
    s.LastCheck = QDateTime::currentDateTime().addDays(-31);
    return s;
}
