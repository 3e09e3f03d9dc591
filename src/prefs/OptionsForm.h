#pragma once

#include "model/Settings.h"
#include "model/SettingsTable.h"

#include <QString>

// What the preferences dialog's controls hold, as settings: each key the dialog shows as its
// control shows it, every other key as stored. The dialog fills its controls from fill() and reads
// them back into a copy of it; Preferences::edited() commits what was changed.
struct OptionsForm
{
    Settings values;

    bool operator==(const OptionsForm&) const = default;

    // The controls as the dialog fills them from the settings when it opens: a number outside its
    // control's range (the key's range in SettingsTable) at the nearest end, a list entry the list
    // does not know as the one it shows, an update schedule the buttons cannot show as off.
    static OptionsForm fill(const Settings& settings);

    // The update check box and its radio buttons as AutoCheck: 0 when off or none is checked.
    static int autoCheck(bool enabled, bool daily, bool weekly, bool monthly);
    // The language list: 0 automatic (empty), 1 "FR", 2 "US" for anything else.
    static int langueIndex(const QString& langue);
    static QString langue(int index);

    // The key's row in SettingsTable, for the control that shows it.
    static const SettingRow& rowOf(const SettingField& field);
};
