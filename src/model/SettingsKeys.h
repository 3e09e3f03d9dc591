#pragma once

#include "model/SettingsTable.h"

#include <bitset>

// A set of settings keys, each named by its field (&Settings::Freq): what one change touched,
// or what a consumer listens to.
class SettingsKeys
{
public:
    static constexpr std::size_t kMaxKeys = 128;

    SettingsKeys() = default;
    template <class... Fields> static SettingsKeys of(Fields... fields)
    {
        SettingsKeys keys;
        (keys.insert(SettingField(fields)), ...);
        return keys;
    }
    static SettingsKeys all();
    // The keys whose values differ between a and b.
    static SettingsKeys between(const Settings& a, const Settings& b);

    void insert(const SettingField& field);
    bool contains(const SettingField& field) const;
    template <class... Fields> bool containsAny(Fields... fields) const
    {
        return (contains(SettingField(fields)) || ...);
    }
    // Whether a key of this file section is in the set ("FTP").
    bool touchesSection(const char* section) const;
    bool isEmpty() const { return m_rows.none(); }
    bool operator==(const SettingsKeys&) const = default;
    SettingsKeys& operator|=(const SettingsKeys& other)
    {
        m_rows |= other.m_rows;
        return *this;
    }
    // The keys' names, for messages and tests.
    QStringList names() const;

private:
    std::bitset<kMaxKeys> m_rows; // by row of SettingsTable
};
