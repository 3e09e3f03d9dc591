/*
 * Moves Settings to and from an INI document by walking SettingsTable's rows in order, where each
 * row's kind chooses how its key is read or written. read() starts from every default and
 * overwrites only what the document holds. A key checked at load that holds a value it cannot take
 * falls back to its default and is returned as a problem. save() loads the existing file before
 * write() updates it, so keys that write() never touches stay in the file as they were.
 */
#include "model/SettingsFile.h"

#include "model/CornerTextCodec.h"
#include "model/IniFile.h"
#include "model/PasswordVault.h"
#include "model/SettingsTable.h"
#include "platform/DateTimeText.h"
#include "platform/LogCategories.h"
#include "platform/ProgramFolder.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
using Kind = SettingKind;

const QString kText = QStringLiteral("Text");

// With no suffix the key holds the corner's text itself; a suffix names the corner's font, back
// colour or style key.
QString cornerKey(int corner, const char* suffix = "")
{
    return QLatin1StringView(kCornerCodes[corner]) + QLatin1StringView(suffix);
}
constexpr const char* kFontSuffix = ".Font";
constexpr const char* kBackSuffix = ".Fond";
constexpr const char* kStyleSuffix = ".Style";
// Written as the back colour of a corner without a font, and used as the fallback when a back
// colour key is missing.
constexpr qint64 kTransparent = -1;

void readCorners(const IniFile& ini, Settings& s)
{
    for (int c = 0; c < 4; ++c)
        TextToFont(ini.readString(kText, cornerKey(c, kFontSuffix)), s.Corners[c]);
    for (int c = 0; c < 4; ++c)
        s.Corners[c].BackColor = ini.readInteger(kText, cornerKey(c, kBackSuffix), int(kTransparent));
    for (int c = 0; c < 4; ++c)
        TextToStyle(ini.readString(kText, cornerKey(c, kStyleSuffix)), s.Corners[c]);
    for (int c = 0; c < 4; ++c)
        s.Corners[c].Text = ini.readString(kText, cornerKey(c));
}

// Each corner's text, font and back colour are written together, and then all four styles in a
// second pass.
void writeCorners(IniFile& ini, const Settings& s)
{
    for (int c = 0; c < 4; ++c) {
        const TCornerText& corner = s.Corners[c];
        ini.writeString(kText, cornerKey(c), corner.Text);
        ini.writeString(kText, cornerKey(c, kFontSuffix), FontToText(corner));
        // A corner without a font draws nothing, its box included.
        ini.writeInteger(kText, cornerKey(c, kBackSuffix), corner.Font ? corner.BackColor : kTransparent);
    }
    for (int c = 0; c < 4; ++c)
        ini.writeString(kText, cornerKey(c, kStyleSuffix), StyleToText(s.Corners[c]));
}

void readCameras(const IniFile& ini, const QString& section, Settings& s)
{
    // Accepts WxH with one to five digits a side, spaces around either number and x in either
    // case: " 640 X 480 " gives 640 by 480. A value that does not match, or that has a zero side,
    // is skipped, so that camera gets no size.
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
    for (const QString& camera : ini.keys(section)) {
        const QRegularExpressionMatch m = size.match(ini.readString(section, camera));
        const QSize wh(m.captured(1).toInt(), m.captured(2).toInt());
        // Keys that differ only in case collapse into one entry, and the one read last wins.
        if (m.hasMatch() && !wh.isEmpty())
            s.setCameraSize(camera, wh);
    }
}

void writeCameras(IniFile& ini, const QString& section, const Settings& s)
{
    // Entries are only ever written here, never deleted, so a camera no longer in CameraSizes
    // keeps its line in the file; names are written trimmed.
    for (auto it = s.CameraSizes.cbegin(); it != s.CameraSizes.cend(); ++it) {
        // A name the file could not hold as a key is not remembered.
        if (it.key().trimmed().isEmpty() || it.key().contains(u'=') || it.key().trimmed().startsWith(u'['))
            continue;
        ini.writeString(section, it.key().trimmed(),
                        QStringLiteral("%1x%2").arg(it.value().width()).arg(it.value().height()));
    }
}

// The field's current value, the default set by read(), is passed as the fallback, so a missing
// key leaves that default in place.
void readValue(const IniFile& ini, const QString& section, const QString& name, const SettingField& field,
               Settings& s)
{
    if (const auto f = std::get_if<int Settings::*>(&field))
        s.** f = ini.readInteger(section, name, s.**f);
    else if (const auto f = std::get_if<bool Settings::*>(&field))
        s.** f = ini.readBool(section, name, s.**f);
    else if (const auto f = std::get_if<QString Settings::*>(&field))
        s.** f = ini.readString(section, name, s.**f);
}

// A key of our own holds a value it may take, or gets its default and a problem. A missing key is
// no problem.
void checkValue(const IniFile& ini, const SettingRow& row, const QString& section, const QString& name,
                Settings& s, QList<SettingsFile::Problem>& problems)
{
    if (!ini.hasKey(section, name))
        return;
    const QString stored = ini.readString(section, name);
    bool usable = true;
    QString used;
    if (const auto f = std::get_if<int Settings::*>(&row.field)) {
        const std::optional<int> value = IniFile::parseInteger(stored);
        // Example: StreamFps stored as "75" parses, but it lies outside 0..60, so StreamFps
        // becomes its default 10 and the problem holds "75" as stored and "10" as used. A row
        // without a range takes any integer.
        usable = value && (!row.range || (*value >= row.range->min && *value <= row.range->max));
        s.** f = usable ? *value : std::get<int>(row.def);
        used = QString::number(s.**f);
    } else if (const auto f = std::get_if<bool Settings::*>(&row.field)) {
        const std::optional<int> value = IniFile::parseInteger(stored);
        // Any integer is a usable boolean, and any nonzero value means true; only text that does
        // not parse as an integer falls back to the default.
        usable = value.has_value();
        s.** f = usable ? *value != 0 : std::get<bool>(row.def);
        used = s.**f ? QStringLiteral("1") : QStringLiteral("0");
    } else if (const auto f = std::get_if<QString Settings::*>(&row.field)) {
        const bool chosen =
            std::any_of(row.choices.cbegin(), row.choices.cend(), [&stored](const QString& choice) {
                return choice.compare(stored, Qt::CaseInsensitive) == 0;
            });
        // Choices match without regard to case, and the stored spelling is kept: Protocol "sftp"
        // stays "sftp".
        usable = row.choices.isEmpty() || chosen;
        // A text with a range must parse as a dot decimal within it: Latitude "95.5" is outside
        // -90..90 and becomes "0".
        if (row.range) {
            const std::optional<double> value = SettingRow::decimal(stored);
            usable = value && *value >= row.range->min && *value <= row.range->max;
        }
        // From and To use this test to require an H:mm or HH:mm time, so "25:00" gives them their
        // defaults.
        if (row.accepts)
            usable = usable && row.accepts(stored);
        s.** f = usable ? stored : QString::fromUtf8(std::get<const char*>(row.def));
        used = s.**f;
    }
    if (!usable)
        problems.append({row.displayName(), stored, used});
}

void writeValue(IniFile& ini, const QString& section, const QString& name, const SettingField& field,
                const Settings& s)
{
    if (const auto f = std::get_if<int Settings::*>(&field))
        ini.writeInteger(section, name, s.**f);
    else if (const auto f = std::get_if<bool Settings::*>(&field))
        ini.writeBool(section, name, s.**f);
    else if (const auto f = std::get_if<QString Settings::*>(&field))
        ini.writeString(section, name, s.**f);
}
} // namespace

QString SettingsFile::defaultPath()
{
    return ProgramFolder::path() + QStringLiteral("pixamoor.ini");
}

QList<SettingsFile::Problem> SettingsFile::read(const IniFile& ini, Settings& s)
{
    // Starting from every default means nothing from an earlier s survives, and a missing key or
    // section leaves its field at the default.
    s = Settings::defaults();
    QList<Problem> problems;
    for (const SettingRow& key : SettingsTable::rows()) {
        const QString section = QLatin1StringView(key.section);
        const QString name = QLatin1StringView(key.name);
        switch (key.kind) {
        case Kind::Value:
        case Kind::LoadOnly:
        case Kind::UpdateUrl:
            // Only rows marked checkedAtLoad are validated; the others take any value of their
            // type.
            if (key.checkedAtLoad)
                checkValue(ini, key, section, name, s, problems);
            else
                readValue(ini, section, name, key.field, s);
            break;
        case Kind::Folder: {
            // A folder gains a trailing '/' when it is not empty: "D:/pics" becomes "D:/pics/".
            QString& folder = s.*std::get<QString Settings::*>(key.field);
            folder = ini.readString(section, name, folder);
            if (!folder.isEmpty() && !folder.endsWith(u'/'))
                folder += u'/';
            break;
        }
        case Kind::DateTime: {
            // A date that does not parse as valid keeps the default that defaults() gave.
            const QDateTime dt = DateTimeText::parse(ini.readString(section, name));
            if (dt.isValid())
                s.*std::get<QDateTime Settings::*>(key.field) = dt;
            break;
        }
        case Kind::Password: {
            const QString stored = ini.readString(section, name);
            QString& password = s.*std::get<QString Settings::*>(key.field);
            // FtpPassUnopened is set only when reveal() gives nothing and isSealed() holds for the
            // stored text; in every other case it stays empty, as defaults() left it.
            password = PasswordVault::reveal(stored);
            if (password.isEmpty() && PasswordVault::isSealed(stored))
                s.FtpPassUnopened = stored;
            break;
        }
        case Kind::Corners:
            readCorners(ini, s);
            break;
        case Kind::Cameras:
            readCameras(ini, section, s);
            break;
        }
    }
    return problems;
}

void SettingsFile::write(IniFile& ini, const Settings& s)
{
    for (const SettingRow& key : SettingsTable::rows()) {
        const QString section = QLatin1StringView(key.section);
        const QString name = QLatin1StringView(key.name);
        switch (key.kind) {
        case Kind::Value:
            writeValue(ini, section, name, key.field, s);
            break;
        // These keys are left in the file exactly as they are, whether written by hand or not.
        case Kind::Folder:
        case Kind::LoadOnly:
            break;
        case Kind::UpdateUrl: {
            const QString& url = s.*std::get<QString Settings::*>(key.field);
            // A key equal to the built-in address is deleted, and a missing key reads back as
            // builtInUpdateUrl() again.
            if (url == Settings::builtInUpdateUrl())
                ini.deleteKey(section, name);
            else
                ini.writeString(section, name, url);
            break;
        }
        case Kind::DateTime: {
            const QDateTime& dt = s.*std::get<QDateTime Settings::*>(key.field);
            // An invalid date is written as an empty value rather than deleting the key.
            ini.writeString(section, name, dt.isValid() ? DateTimeText::format(dt) : QString());
            break;
        }
        case Kind::Password: {
            const QString& password = s.*std::get<QString Settings::*>(key.field);
            // Each sealing draws a new nonce: keep the stored form while it still holds this
            // password, so an unchanged file is written back unchanged.
            const QString stored = ini.readString(section, name);
            // A stored text counts as sealed here only if it starts with the vault's marker.
            const bool sealed = stored.startsWith(QString::fromUtf16(PasswordVault::kMarker));
            // An empty password with an unopened stored form writes that form back. An empty one
            // without it, an unsealed stored form, or a stored form that opens to a different
            // password is sealed afresh. Otherwise the key is not touched.
            if (password.isEmpty() && !s.FtpPassUnopened.isEmpty())
                ini.writeString(section, name, s.FtpPassUnopened); // not ours to erase
            else if (password.isEmpty() || !sealed || PasswordVault::reveal(stored) != password)
                ini.writeString(section, name, PasswordVault::protect(password));
            break;
        }
        case Kind::Corners:
            writeCorners(ini, s);
            break;
        case Kind::Cameras:
            writeCameras(ini, section, s);
            break;
        }
    }
}

// s gets its defaults before the file is loaded, so it holds them even when loading fails.
QList<SettingsFile::Problem> SettingsFile::load(const QString& path, Settings& s)
{
    s = Settings::defaults();
    IniFile ini;
    ini.load(path);
    auto problems = read(ini, s);
    qCDebug(lcSettings).noquote() << "settings read from" << path;
    return problems;
}

void SettingsFile::save(const QString& path, const Settings& s)
{
    // The existing file is loaded first so that write() changes only the keys it owns, and the
    // rest of the file is saved back with them.
    IniFile ini;
    ini.load(path);
    write(ini, s);
    ini.save(path);
    qCDebug(lcSettings).noquote() << "settings written to" << path;
}
