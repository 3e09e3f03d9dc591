#include "prefs/Preferences.h"

#include "app/Publisher.h"
#include "intl/Language.h"
#include "platform/RegionalFormat.h"

#include <QFileInfo>

QString Preferences::shortenChosenFile(const QString& chosen, const QString& programFolder)
{
    const QString folder = chosen.left(chosen.lastIndexOf(u'/') + 1);
    // File names differ by letter case here: a name matched without it would point elsewhere.
    if (folder == programFolder)
        return chosen.mid(folder.size());
    if (!programFolder.isEmpty() && folder.startsWith(programFolder))
        return chosen.mid(programFolder.size());
    return chosen;
}

bool Preferences::offlinePictureFound(const QString& name, const QString& programFolder)
{
    // A folder is no picture: the program folder itself must not pass for an empty name.
    return QFileInfo(name).isFile() || QFileInfo(programFolder + name).isFile();
}

QString Preferences::lastCheckHint(const QDateTime& lastCheck)
{
    return Msg(QStringLiteral("LastCheck")) + RegionalFormat::dateTimeText(lastCheck);
}

Settings Preferences::edited(const Settings& before, const OptionsForm& form)
{
    const OptionsForm shown = OptionsForm::fill(before);
    Settings s = before;
    if (form.seFreq != shown.seFreq)
        s.Freq = form.seFreq;
    if (form.tbJpeg != shown.tbJpeg)
        s.Jpeg = form.tbJpeg;
    s.UseEnd = form.cbFin;
    s.EndImage = form.jvFin;

    s.FtpActif = form.cbFTP;
    s.FtpHost = form.edHost;
    if (form.sePort != shown.sePort)
        s.FtpPort = form.sePort;
    s.FtpUser = form.edUser;
    if (form.edPass != shown.edPass) {
        s.FtpPass = form.edPass;
        s.FtpPassUnopened.clear(); // a typed password replaces the one that could not be opened
    }
    s.FtpPath = form.edPath;
    s.FtpPassive = form.cbPassive;

    s.WebActif = form.cbWeb;
    if (form.sePortWeb != shown.sePortWeb)
        s.WebPort = form.sePortWeb;
    if (form.seStreamFps != shown.seStreamFps)
        s.StreamFps = form.seStreamFps;

    s.AutoHide = form.cbAutoHide;
    if (form.autoCheck() != shown.autoCheck())
        s.AutoCheck = form.autoCheck();
    s.UseLimit = form.cbLimit;
    if (form.seLimit != shown.seLimit)
        s.LimitSize = form.seLimit;
    s.AntiFlood = form.cbFlood;
    if (form.CBLangue != shown.CBLangue)
        s.Langue = form.langue();
    return s;
}

Preferences::Outcome Preferences::apply(Publisher& pub, const OptionsForm& form,
                                        const std::function<void()>& reloadLanguage)
{
    Outcome outcome;
    const QString langueBefore = pub.settings().Langue;
    outcome.webError = pub.applySettings(edited(pub.settings(), form));
    if (pub.settings().Langue != langueBefore) {
        outcome.languageChanged = true;
        if (reloadLanguage)
            reloadLanguage();
    }
    return outcome;
}
