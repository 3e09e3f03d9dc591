#pragma once

#include "model/Settings.h"
#include "prefs/OptionsForm.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>

class PreferencesHost;

// The preferences' logic that needs no window: the offline-picture name, its check, the edited
// settings and the apply steps that commit them.
namespace Preferences {

// A file chosen in the browse dialog, as the settings keep it: the bare name in the program
// folder, the path below it for a sub-folder, else the full path. programFolder ends with '/'.
QString shortenChosenFile(const QString& chosen, const QString& programFolder);

// A folder chosen in the browse dialog, as the settings keep it: the path below the program folder
// for one inside it, else the full path; always ending with '/'.
QString shortenChosenFolder(const QString& chosen, const QString& programFolder);

// Whether the offline picture exists as a file under the name as given, or in the program folder.
bool offlinePictureFound(const QString& name, const QString& programFolder);

// The update group's hint: the LastCheck message and the date and time of the last check.
QString lastCheckHint(const QDateTime& lastCheck);

// The settings once the form is applied. A control that still shows what the dialog filled it
// with keeps the stored value, so a value outside a control's range, a list entry the list cannot
// show and a password that could not be opened survive a confirmation that did not touch them.
Settings edited(const Settings& before, const OptionsForm& form);

// Uploads are on in after but cannot run (no host, no user; for S3 no endpoint, bucket or access
// key), and were not already so in before: the user is told, and the history keeps it.
bool uploadLeftIncomplete(const Settings& before, const Settings& after);

// Where a browser reaches the web server on this machine: http://localhost:PORT/PATH, https:// when
// the server speaks HTTPS only. path starts with '/'.
QString browserUrl(const Settings& settings, const QString& path);

// Today's sunrise and sunset at the place, in the user's short time format, for the schedule; a
// polar day or night said so. Empty when the place cannot be read.
QString sunTimesText(const QString& latitude, const QString& longitude, const QDate& day,
                     const QTimeZone& zone);

struct Outcome
{
    QString webError;              // the web server could not listen; its flag went off
    bool languageChanged = false;  // Langue changed and the language was reloaded
    bool uploadIncomplete = false; // uploads switched on that cannot run; recorded in the history
};

// Confirms the form: the edited settings committed in one piece through the host, which carries
// their consequences, and the language reloaded through reloadLanguage when Langue
// changed. A web server that cannot listen leaves its flag off and its error in the outcome; every
// other setting is applied anyway. Uploads left on without what they need are recorded. Throws nothing of its
// own; reloadLanguage deals with its errors.
Outcome apply(PreferencesHost& host, const OptionsForm& form, const std::function<void()>& reloadLanguage);

} // namespace Preferences
