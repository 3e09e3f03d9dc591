/*
 * Builds the settings a first run starts from: the Capture and AutoSave folders under the program
 * folder, the maker site's version page, and LastCheck 31 days back.
 */
#include "app/Settings.h"

#include "net/MakerSite.h"
#include "platform/ProgramFolder.h"

QString Settings::builtInUpdateUrl()
{
    return MakerSite::versionPage();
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
