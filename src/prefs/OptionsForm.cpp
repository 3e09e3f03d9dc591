#include "prefs/OptionsForm.h"

#include "model/Settings.h"

#include <algorithm>

OptionsForm OptionsForm::fill(const Settings& s)
{
    OptionsForm f;
    f.seFreq = std::clamp(s.Freq, kFreqMin, kFreqMax);
    f.tbJpeg = std::clamp(s.Jpeg, kJpegMin, kJpegMax);
    f.cbFin = s.UseEnd;
    f.jvFin = s.EndImage;
    f.cbFTP = s.FtpActif;
    f.edHost = s.FtpHost;
    f.sePort = std::clamp(s.FtpPort, kPortMin, kPortMax);
    f.edUser = s.FtpUser;
    f.edPass = s.FtpPass;
    f.edPath = s.FtpPath;
    f.cbPassive = s.FtpPassive;
    f.cbWeb = s.WebActif;
    f.sePortWeb = std::clamp(s.WebPort, kPortMin, kPortMax);
    f.seStreamFps = std::clamp(s.StreamFps, kStreamFpsMin, kStreamFpsMax);
    f.cbAutoHide = s.AutoHide;
    f.cbUseMaj = s.AutoCheck >= 1 && s.AutoCheck <= 3;
    f.rbDay = s.AutoCheck == 1;
    f.rbWeek = s.AutoCheck == 2;
    f.rbMounth = s.AutoCheck == 3 || !f.cbUseMaj;
    f.CBLangue = s.Langue.isEmpty() ? 0 : s.Langue == QLatin1String("FR") ? 1 : 2;
    f.cbFlood = s.AntiFlood;
    f.cbLimit = s.UseLimit;
    f.seLimit = std::clamp(s.LimitSize, kLimitMin, kLimitMax);
    return f;
}

int OptionsForm::autoCheck() const
{
    if (!cbUseMaj)
        return 0;
    if (rbDay)
        return 1;
    if (rbWeek)
        return 2;
    if (rbMounth)
        return 3;
    return 0;
}

QString OptionsForm::langue() const
{
    switch (CBLangue) {
    case 1:
        return QStringLiteral("FR");
    case 2:
        return QStringLiteral("US");
    default:
        return QString();
    }
}
