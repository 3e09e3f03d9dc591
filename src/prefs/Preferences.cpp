/*
 * Supports the preferences dialog. apply takes the host's settings, merges the form into them with
 * edited and has the host apply the result. It then compares what the host now holds with the
 * earlier copy, to report an incomplete upload setup and a language change. The other functions
 * shorten chosen paths, look for the offline picture and format hint texts.
 */
#include "prefs/Preferences.h"

#include "intl/Language.h"
#include "model/SettingsTable.h"
#include "model/SunTimes.h"
#include "net/FtpSettings.h"
#include "platform/RegionalFormat.h"
#include "prefs/PreferencesHost.h"

#include <QFileInfo>

#include <cmath>

#include <variant>

QString Preferences::shortenChosenFile(const QString& chosen, const QString& programFolder)
{
    // Everything up to and including the last slash. With program folder "/p/", "/p/a.jpg" gives
    // "a.jpg" and "/p/sub/a.jpg" gives "sub/a.jpg".
    const QString folder = chosen.left(chosen.lastIndexOf(u'/') + 1);
    // File names differ by letter case here: a name matched without it would point elsewhere.
    if (folder == programFolder)
        return chosen.mid(folder.size());
    if (!programFolder.isEmpty() && folder.startsWith(programFolder))
        return chosen.mid(programFolder.size());
    return chosen;
}

QString Preferences::shortenChosenFolder(const QString& chosen, const QString& programFolder)
{
    QString folder = chosen;
    // The result always ends in a slash, so "/p/sub" under "/p/" gives "sub/".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // The program folder itself stays whole: an empty folder means none.
    if (!programFolder.isEmpty() && folder.size() > programFolder.size() && folder.startsWith(programFolder))
        return folder.mid(programFolder.size());
    return folder;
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
    // Changes are judged against what the dialog showed, not against what was stored: a stored 0
    // that the dialog clamped to 1 and the user left alone stays 0.
    const Settings shown = OptionsForm::fill(before).values;
    Settings s = before;
    for (const SettingRow& row : SettingsTable::rows()) {
        // Each row's field is a member pointer of one of the variant's types, and the lambda is
        // instantiated for each of those types.
        std::visit(
            [&](auto field) {
                if (!(form.values.*field == shown.*field))
                    s.*field = form.values.*field;
            },
            row.field);
    }
    // A typed password replaces the one that could not be opened.
    if (form.values.FtpPass != shown.FtpPass)
        s.FtpPassUnopened.clear();
    return s;
}

bool Preferences::uploadLeftIncomplete(const Settings& before, const Settings& after)
{
    // True only on the step into an active but incomplete setup; if it was already so before,
    // nothing new is reported.
    if (!after.FtpActif || FtpSettings::from(after).isComplete())
        return false;
    return !before.FtpActif || FtpSettings::from(before).isComplete();
}

QString Preferences::browserUrl(const Settings& settings, const QString& path)
{
    // Only an Https value of 2 selects https; any other value, 0 included, gives http.
    const QString scheme = settings.Https == 2 ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://localhost:%2%3").arg(scheme).arg(settings.WebPort).arg(path);
}

QString Preferences::sunTimesText(const QString& latitude, const QString& longitude, const QDate& day,
                                  const QTimeZone& zone)
{
    const std::optional<double> lat = SettingRow::decimal(latitude);
    const std::optional<double> lon = SettingRow::decimal(longitude);
    // Unreadable coordinates, or a latitude beyond 90 or a longitude beyond 180 in either sign,
    // give an empty text.
    if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
        return QString();
    const SunTimes sun = SunTimes::on(day, *lat, *lon, zone);
    switch (sun.day) {
    case SunTimes::Day::PolarDay:
        return Msg(QStringLiteral("SunPolarDay"));
    case SunTimes::Day::PolarNight:
        return Msg(QStringLiteral("SunPolarNight"));
    case SunTimes::Day::Normal:
        break;
    }
    return MsgFmt(QStringLiteral("SunTimes"), {RegionalFormat::shortTime(sun.sunrise.time()),
                                               RegionalFormat::shortTime(sun.sunset.time())});
}

Preferences::Outcome Preferences::apply(PreferencesHost& host, const OptionsForm& form,
                                        const std::function<void()>& reloadLanguage)
{
    Outcome outcome;
    // Copied before applySettings changes the host's settings, so the before and after states can
    // be compared.
    const Settings before = host.settings();
    const QString langueBefore = before.Langue;
    outcome.webError = host.applySettings(edited(before, form));
    // Checked against what the host kept, not against the form.
    if (uploadLeftIncomplete(before, host.settings())) {
        outcome.uploadIncomplete = true;
        host.record(Msg(QStringLiteral("FTPIncomplete")));
    }
    if (host.settings().Langue != langueBefore) {
        outcome.languageChanged = true;
        // reloadLanguage may be empty; the change is still reported.
        if (reloadLanguage)
            reloadLanguage();
    }
    return outcome;
}
