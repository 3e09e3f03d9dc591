#include "prefs/Preferences.h"

#include "intl/Language.h"
#include "platform/RegionalFormat.h"
#include "prefs/PreferencesHost.h"

#include <QFileInfo>

#include <variant>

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
    const Settings shown = OptionsForm::fill(before).values;
    Settings s = before;
    for (const SettingRow& row : SettingsTable::rows()) {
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

Preferences::Outcome Preferences::apply(PreferencesHost& host, const OptionsForm& form,
                                        const std::function<void()>& reloadLanguage)
{
    Outcome outcome;
    const QString langueBefore = host.settings().Langue;
    outcome.webError = host.applySettings(edited(host.settings(), form));
    if (host.settings().Langue != langueBefore) {
        outcome.languageChanged = true;
        if (reloadLanguage)
            reloadLanguage();
    }
    return outcome;
}
