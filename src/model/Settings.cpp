#include "model/Settings.h"

#include "platform/MakerSite.h"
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
    for (auto it = CameraSizes.begin(); it != CameraSizes.end();) {
        if (it.key().compare(camera, Qt::CaseInsensitive) == 0)
            it = CameraSizes.erase(it);
        else
            ++it;
    }
    CameraSizes.insert(camera, size);
}
