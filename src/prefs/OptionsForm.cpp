/*
 * Turns stored settings into what the preferences dialog's controls show, driven by
 * SettingsTable's rows, and maps the update and language controls to and from their stored values.
 */
#include "prefs/OptionsForm.h"

#include "model/SettingsTable.h"

#include <algorithm>
#include <stdexcept>

OptionsForm OptionsForm::fill(const Settings& s)
{
    OptionsForm f{s};
    for (const SettingRow& row : SettingsTable::rows()) {
        // A number that has a range is clamped: 0 under a range of 1 to 60 shows as 1.
        if (const auto* field = std::get_if<int Settings::*>(&row.field); field && row.range)
            f.values.** field = std::clamp(s.**field, row.range->min, row.range->max);
        // A list value is replaced by the choice at the index that choiceIndex gives for it.
        if (const auto* field = std::get_if<QString Settings::*>(&row.field); field && !row.choices.isEmpty())
            f.values.** field = row.choices.value(row.choiceIndex(s.**field));
    }
    if (s.AutoCheck < 1 || s.AutoCheck > 3)
        f.values.AutoCheck = 0;
    // The language is normalized: anything other than empty or "FR" shows as "US".
    f.values.Langue = langue(langueIndex(s.Langue));
    return f;
}

int OptionsForm::autoCheck(bool enabled, bool daily, bool weekly, bool monthly)
{
    if (!enabled)
        return 0;
    if (daily)
        return 1;
    if (weekly)
        return 2;
    if (monthly)
        return 3;
    return 0;
}

int OptionsForm::langueIndex(const QString& langue)
{
    return langue.isEmpty() ? 0 : langue == QLatin1String("FR") ? 1 : 2;
}

QString OptionsForm::langue(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("FR");
    case 2:
        return QStringLiteral("US");
    default:
        return QString();
    }
}

const SettingRow& OptionsForm::rowOf(const SettingField& field)
{
    const int row = SettingsTable::indexOf(field);
    // A field that is absent from the table throws std::logic_error instead of returning a row.
    if (row < 0)
        throw std::logic_error("a control for a settings field without a row");
    return SettingsTable::rows().at(std::size_t(row));
}
