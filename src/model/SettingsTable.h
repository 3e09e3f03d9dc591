#pragma once

#include "model/CornerText.h"

#include <QDateTime>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <variant>
#include <vector>

struct Settings;

// Where a key's value lives in memory.
using SettingField =
    std::variant<int Settings::*, bool Settings::*, QString Settings::*, QDateTime Settings::*,
                 std::array<TCornerText, 4> Settings::*, QMap<QString, QSize> Settings::*>;

// How a key is kept in the file.
enum class SettingKind {
    Value,     // integer, boolean or text, by the field's type
    Folder,    // text ending with '/' when not empty; never written
    LoadOnly,  // read, never written nor deleted
    UpdateUrl, // deleted from the file while it is the built-in address
    DateTime,
    Password,
    Corners, // the four corner texts of section Text
    Cameras, // section Camera: one key per camera, its chosen frame size as WxH
};

// One settings key: its place in the file, its type (the field's), its default and the values it
// may take. The original keys read as they always did (any integer, any text); the keys of our own
// are checked at load, and a value they cannot take gives the default.
struct SettingRow
{
    using Default = std::variant<std::monostate, int, bool, const char*, QString (*)(), QDateTime (*)()>;
    struct Range
    {
        int min;
        int max;
    };

    const char* section;
    const char* name; // null for a section of its own (Corners, Cameras)
    SettingField field;
    SettingKind kind = SettingKind::Value;
    Default def; // text defaults are UTF-8
    // The controls' range; checked at load with checkedAtLoad. A text with a range holds a decimal
    // number with a dot.
    std::optional<Range> range;
    QStringList choices; // the texts a list offers, compared without regard to case
    bool checkedAtLoad = false;
    // For a text checked at load: whether it may hold value; none: any text.
    bool (*accepts)(const QString& value) = nullptr;

    // "[section] name" ("[section]" for a section of its own), as the history names a key.
    QString displayName() const;
    // For a text with choices: the index of value, else the default's.
    int choiceIndex(const QString& value) const;
    // A decimal number with a dot and no exponent ("-33.8688"); none for anything else.
    static std::optional<double> decimal(const QString& text);
    // A time of day as "HH:mm" (the hour may have one digit); none for anything else.
    static std::optional<QTime> clockTime(const QString& text);
};

// Every settings key, in the order the file is written: a key new to the file goes at the end of
// its section, so this order is the file's layout.
namespace SettingsTable {
const std::vector<SettingRow>& rows();
// The row of a field, or -1.
int indexOf(const SettingField& field);
// Every field at its fixed default: no program folder, no clock.
void applyFixedDefaults(Settings& s);
// Every field at its default, those of the program folder and the clock included.
void applyDefaults(Settings& s);
} // namespace SettingsTable
