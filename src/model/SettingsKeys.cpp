/*
 * Keeps a set of settings keys as a bitset indexed by each key's row in SettingsTable, with
 * SettingsTable::indexOf turning a field into its bit. between() compares two Settings field by
 * field and sets the bit of every row that differs. The set can then be tested by field, by file
 * section, or turned into names.
 */
#include "model/SettingsKeys.h"

#include "model/Settings.h"

#include <cstring>
#include <stdexcept>

SettingsKeys SettingsKeys::all()
{
    SettingsKeys keys;
    for (std::size_t i = 0; i < SettingsTable::rows().size(); ++i)
        keys.m_rows.set(i);
    return keys;
}

SettingsKeys SettingsKeys::between(const Settings& a, const Settings& b)
{
    SettingsKeys keys;
    const std::vector<SettingRow>& rows = SettingsTable::rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool differs =
            std::visit([&a, &b](auto field) { return !(a.*field == b.*field); }, rows[i].field);
        // A password that could not be opened is part of the one key it came from.
        if (differs || (rows[i].kind == SettingKind::Password && a.FtpPassUnopened != b.FtpPassUnopened))
            keys.m_rows.set(i);
    }
    return keys;
}

void SettingsKeys::insert(const SettingField& field)
{
    const int row = SettingsTable::indexOf(field);
    // A field with no row has no bit: insert() refuses it, while contains() simply answers false.
    if (row < 0)
        throw std::logic_error("a settings field without a row in SettingsTable");
    m_rows.set(std::size_t(row));
}

bool SettingsKeys::contains(const SettingField& field) const
{
    const int row = SettingsTable::indexOf(field);
    return row >= 0 && m_rows.test(std::size_t(row));
}

bool SettingsKeys::touchesSection(const char* section) const
{
    const std::vector<SettingRow>& rows = SettingsTable::rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (m_rows.test(i) && std::strcmp(rows[i].section, section) == 0)
            return true;
    }
    return false;
}

QStringList SettingsKeys::names() const
{
    QStringList names;
    const std::vector<SettingRow>& rows = SettingsTable::rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (m_rows.test(i))
            names << rows[i].displayName();
    }
    return names;
}
