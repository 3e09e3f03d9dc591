/*
 * Builds settings at their defaults and keeps a frame size per camera, with camera names matched
 * without regard to case. The constructor sets only the table's fixed defaults. defaults() also
 * sets those that come from the program folder or the clock.
 */
#include "model/Settings.h"

#include "model/SettingsTable.h"
#include "platform/MakerSite.h"
#include "platform/ProgramFolder.h"

Settings::Settings()
{
    SettingsTable::applyFixedDefaults(*this);
}

QString Settings::builtInUpdateUrl()
{
    return MakerSite::versionPage();
}

Settings Settings::defaults()
{
    Settings s;
    SettingsTable::applyDefaults(s);
    return s;
}

QSize Settings::cameraSize(const QString& camera) const
{
    for (auto it = CameraSizes.cbegin(); it != CameraSizes.cend(); ++it) {
        if (it.key().compare(camera, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

void Settings::setCameraSize(const QString& camera, const QSize& size)
{
    // Every key equal to camera but for case is removed first, so "Cam" and "CAM" never both
    // remain, and the new entry keeps the spelling given here.
    for (auto it = CameraSizes.begin(); it != CameraSizes.end();) {
        if (it.key().compare(camera, Qt::CaseInsensitive) == 0)
            it = CameraSizes.erase(it);
        else
            ++it;
    }
    CameraSizes.insert(camera, size);
}
