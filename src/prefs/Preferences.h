#pragma once

#include "model/Settings.h"
#include "prefs/OptionsForm.h"

#include <QDateTime>
#include <QString>
#include <functional>

class PreferencesHost;

// The preferences' logic that needs no window: the offline-picture name, its check, the edited
// settings and the apply steps that commit them.
namespace Preferences {

// A file chosen in the browse dialog, as the settings keep it: the bare name in the program
// folder, the path below it for a sub-folder, else the full path. programFolder ends with '/'.
QString shortenChosenFile(const QString& chosen, const QString& programFolder);

// Whether the offline picture exists as a file under the name as given, or in the program folder.
bool offlinePictureFound(const QString& name, const QString& programFolder);

// The update group's hint: the LastCheck message and the date and time of the last check.
QString lastCheckHint(const QDateTime& lastCheck);

// The settings once the form is applied. A control that still shows what the dialog filled it
// with keeps the stored value, so a value outside a control's range, a list entry the list cannot
// show and a password that could not be opened survive a confirmation that did not touch them.
Settings edited(const Settings& before, const OptionsForm& form);

struct Outcome
{
    QString webError;             // the web server could not listen; its flag went off
    bool languageChanged = false; // Langue changed and the language was reloaded
};

// Confirms the form: the edited settings committed in one piece through the host, which carries
// their consequences, and the language reloaded through reloadLanguage when Langue
// changed. A web server that cannot listen leaves its flag off and its error in the outcome; every
// other setting is applied anyway. Throws nothing of its own; reloadLanguage deals with its
// errors.
Outcome apply(PreferencesHost& host, const OptionsForm& form, const std::function<void()>& reloadLanguage);

} // namespace Preferences
