#include "net/FtpSettings.h"

#include "model/Settings.h"

FtpSettings FtpSettings::from(const Settings& settings)
{
    FtpSettings s;
    s.host = settings.FtpHost;
    s.port = settings.FtpPort;
    s.user = settings.FtpUser;
    s.password = settings.FtpPass;
    s.path = settings.FtpPath;
    s.passive = settings.FtpPassive;
    return s;
}
