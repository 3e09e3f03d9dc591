/*
 * Declares every settings key once as a row: its section and name in the file, the Settings member
 * it fills, how it is stored, its default and the values it may take. rows() builds the table on
 * its first call and keeps it, and the row order is also each key's bit in SettingsKeys. Defaults
 * come in two layers: fixed values that applyFixedDefaults sets, and functions of the program
 * folder or the clock that only applyDefaults calls.
 */
#include "model/SettingsTable.h"

#include "model/Settings.h"
#include "model/SettingsKeys.h"
#include "platform/ProgramFolder.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {
using Kind = SettingKind;
using Range = SettingRow::Range;

QString captureFolder()
{
    return ProgramFolder::path() + QStringLiteral("Capture/");
}

QString autoSaveFolder()
{
    return ProgramFolder::path() + QStringLiteral("AutoSave/");
}

QDateTime longAgo()
{
    // LastCheck's default: the current local time minus 31 days, taken each time the defaults are
    // applied.
    return QDateTime::currentDateTime().addDays(-31);
}

// The rows by type, so that a default always has its field's type.
SettingRow integer(const char* section, const char* name, int Settings::*field, int def,
                   std::optional<Range> range = {}, bool checked = false)
{
    // Braced fields in order: section, name, field, kind, default, range, choices, checked;
    // accepts stays null.
    return {section, name, field, Kind::Value, def, range, {}, checked};
}

SettingRow boolean(const char* section, const char* name, bool Settings::*field, bool def,
                   bool checked = false, Kind kind = Kind::Value)
{
    // The kind parameter lets ShowJPG be a load-only boolean.
    return {section, name, field, kind, def, {}, {}, checked};
}

SettingRow text(const char* section, const char* name, QString Settings::*field, const char* def = "",
                QStringList choices = {}, bool checked = false)
{
    return {section, name, field, Kind::Value, def, {}, std::move(choices), checked};
}

// A decimal text within a range, as latitudes and longitudes are kept.
SettingRow decimal(const char* section, const char* name, QString Settings::*field, const char* def,
                   Range range)
{
    // Always checked at load, because a range on a text only means anything when the text is
    // parsed as a decimal.
    return {section, name, field, Kind::Value, def, range, {}, true};
}

bool isClockTime(const QString& value)
{
    return SettingRow::clockTime(value).has_value();
}

SettingRow special(const char* section, const char* name, SettingField field, Kind kind,
                   SettingRow::Default def = {})
{
    // Special rows are never checked at load; their default is a function, a text or nothing.
    return {section, name, field, kind, def, {}, {}, false};
}

constexpr bool kChecked = true;

// Reordering these rows changes the file's layout and each key's bit in SettingsKeys, and there
// may be at most SettingsKeys::kMaxKeys rows.
std::vector<SettingRow> makeRows()
{
    return {
        integer("Setup", "Freq", &Settings::Freq, 10, Range{1, 90000}),
        integer("Setup", "Jpeg", &Settings::Jpeg, 90, Range{0, 100}),
        boolean("Setup", "Preview", &Settings::Preview, true),
        boolean("Setup", "Image", &Settings::Image, true),
        boolean("Setup", "Vertical", &Settings::Vertical, false),
        boolean("Setup", "AutoHide", &Settings::AutoHide, false),
        boolean("Setup", "UseEnd", &Settings::UseEnd, false),
        text("Setup", "EndImage", &Settings::EndImage),
        text("Setup", "Main.Left", &Settings::MainLeft),
        text("Setup", "Main.Top", &Settings::MainTop),
        boolean("Setup", "UseLimit", &Settings::UseLimit, true),
        integer("Setup", "LimitSize", &Settings::LimitSize, 500, Range{1, 90000}),
        boolean("Setup", "AntiFlood", &Settings::AntiFlood, false),
        boolean("Setup", "ShowLog", &Settings::ShowLog, false),
        special("Setup", "UrlUpdate", &Settings::UrlUpdate, Kind::UpdateUrl, &Settings::builtInUpdateUrl),
        special("Setup", "LastCheck", &Settings::LastCheck, Kind::DateTime, &longAgo),
        integer("Setup", "AutoCheck", &Settings::AutoCheck, 3, Range{0, 3}),
        text("Setup", "Langue", &Settings::Langue),
        special("Setup", "PathCapture", &Settings::PathCapture, Kind::Folder, &captureFolder),
        special("Setup", "PathAutoSave", &Settings::PathAutoSave, Kind::Folder, &autoSaveFolder),
        boolean("Setup", "ShowJPG", &Settings::ShowJPG, true, false, Kind::LoadOnly),
        special("Text", nullptr, &Settings::Corners, Kind::Corners),
        boolean("FTP", "Actif", &Settings::FtpActif, false),
        text("FTP", "Host", &Settings::FtpHost),
        integer("FTP", "Port", &Settings::FtpPort, 21, Range{0, 65534}),
        text("FTP", "User", &Settings::FtpUser),
        special("FTP", "Pass", &Settings::FtpPass, Kind::Password, ""),
        text("FTP", "Path", &Settings::FtpPath, "capture.jpg"),
        boolean("FTP", "Passive", &Settings::FtpPassive, false),
        text("FTP", "Protocol", &Settings::FtpProtocol, "FTP", {"FTP", "FTPS", "SFTP", "S3", "WebDAV"},
             kChecked),
        text("FTP", "TrustedCert", &Settings::FtpTrustedCert),
        boolean("FTP", "SafeReplace", &Settings::FtpSafeReplace, true, kChecked),
        text("FTP", "ArchivePath", &Settings::FtpArchivePath),
        text("FTP", "Endpoint", &Settings::FtpEndpoint),
        text("FTP", "Region", &Settings::FtpRegion, "us-east-1"),
        text("FTP", "Bucket", &Settings::FtpBucket),
        boolean("FTP", "PathStyle", &Settings::FtpPathStyle, true, kChecked),
        integer("FTP", "CacheSeconds", &Settings::FtpCacheSeconds, 0, Range{0, 31536000}, kChecked),
        boolean("FTP", "PublicRead", &Settings::FtpPublicRead, false, kChecked),
        text("FTP", "TimelapsePath", &Settings::FtpTimelapsePath, "timelapse/{yyyy}-{MM}-{dd}.mp4"),
        boolean("Web", "Actif", &Settings::WebActif, true),
        integer("Web", "Port", &Settings::WebPort, 8080, Range{0, 65534}),
        integer("Web", "MaxConnections", &Settings::MaxConnections, 10000, Range{1, 1000000}, kChecked),
        integer("Web", "StreamFps", &Settings::StreamFps, 10, Range{0, 60}, kChecked),
        integer("Web", "Https", &Settings::Https, 0, Range{0, 2}, kChecked),
        text("Web", "Certificate", &Settings::Certificate),
        text("Web", "Key", &Settings::Key),
        text("Web", "Users", &Settings::WebUsers),
        boolean("Web", "Metrics", &Settings::WebMetrics, true, kChecked),
        text("Setup", "Driver", &Settings::Driver),
        text("Setup", "ArchiveFolder", &Settings::ArchiveFolder),
        integer("Setup", "ArchiveDays", &Settings::ArchiveDays, 7, Range{0, 36500}, kChecked),
        integer("Setup", "Schedule", &Settings::Schedule, 0, Range{0, 2}, kChecked),
        {"Setup", "From", &Settings::ScheduleFrom, Kind::Value, "07:00", {}, {}, kChecked, &isClockTime},
        {"Setup", "To", &Settings::ScheduleTo, Kind::Value, "21:00", {}, {}, kChecked, &isClockTime},
        decimal("Setup", "Latitude", &Settings::Latitude, "0", Range{-90, 90}),
        decimal("Setup", "Longitude", &Settings::Longitude, "0", Range{-180, 180}),
        integer("Setup", "Twilight", &Settings::Twilight, 30, Range{0, 180}, kChecked),
        special("Camera", nullptr, &Settings::CameraSizes, Kind::Cameras),
        boolean("Timelapse", "Actif", &Settings::TimelapseActif, false),
        text("Timelapse", "At", &Settings::TimelapseAt, "00:10"),
        integer("Timelapse", "Fps", &Settings::TimelapseFps, 25, Range{1, 120}, kChecked),
        integer("Timelapse", "Quality", &Settings::TimelapseQuality, 23, Range{0, 51}, kChecked),
        integer("Timelapse", "Width", &Settings::TimelapseWidth, 0, Range{0, 7680}, kChecked),
        text("Timelapse", "Folder", &Settings::TimelapseFolder),
        integer("Timelapse", "Keep", &Settings::TimelapseKeep, 0, Range{0, 36500}, kChecked),
        boolean("Timelapse", "Upload", &Settings::TimelapseUpload, false),
    };
}
} // namespace

QString SettingRow::displayName() const
{
    // Example: the Freq row gives "[Setup] Freq", and the Text row, which has no name, gives
    // "[Text]".
    const QString inSection = QStringLiteral("[%1]").arg(QLatin1StringView(section));
    return name ? inSection + u' ' + QLatin1StringView(name) : inSection;
}

int SettingRow::choiceIndex(const QString& value) const
{
    // Matching ignores case: "ftps" gives 1 for Protocol. An unknown value gives the default's
    // index, 0 for FTP. It gives -1 when the default is not among the choices or is not a text.
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).compare(value, Qt::CaseInsensitive) == 0)
            return i;
    }
    if (const auto* def = std::get_if<const char*>(&this->def))
        return int(choices.indexOf(QString::fromUtf8(*def)));
    return -1;
}

std::optional<double> SettingRow::decimal(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<QTime> SettingRow::clockTime(const QString& text)
{
    // Takes one or two hour digits and exactly two minute digits, and QTime then rejects hours
    // above 23 and minutes above 59: "7:05" gives 07:05, while "24:00" and "7:5" give none.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

const std::vector<SettingRow>& SettingsTable::rows()
{
    // Built once, on the first call. If the table holds more rows than the SettingsKeys bitset,
    // logic_error is thrown, and the next call tries to build it again.
    static const std::vector<SettingRow> table = [] {
        std::vector<SettingRow> made = makeRows();
        if (made.size() > SettingsKeys::kMaxKeys)
            throw std::logic_error("more settings keys than SettingsKeys holds");
        return made;
    }();
    return table;
}

// A linear search that compares the variants, so both the held type and the member pointer must
// match. FtpPassUnopened has no row, so it gives -1.
int SettingsTable::indexOf(const SettingField& field)
{
    const std::vector<SettingRow>& all = rows();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].field == field)
            return int(i);
    }
    return -1;
}

// Only a default whose type matches its field is applied: int to int, bool to bool, and UTF-8 text
// to QString. Function defaults and rows with no default are skipped, so the folders, UrlUpdate
// and LastCheck stay as constructed.
void SettingsTable::applyFixedDefaults(Settings& s)
{
    for (const SettingRow& row : rows()) {
        std::visit(
            [&s](auto field, const auto& def) {
                using Field = std::remove_cvref_t<decltype(s.*field)>;
                using Def = std::remove_cvref_t<decltype(def)>;
                // if constexpr drops the other branches at compile time, so every pairing of the
                // two variants compiles, though most pairings assign nothing.
                if constexpr (std::is_same_v<Field, int> && std::is_same_v<Def, int>)
                    s.*field = def;
                else if constexpr (std::is_same_v<Field, bool> && std::is_same_v<Def, bool>)
                    s.*field = def;
                else if constexpr (std::is_same_v<Field, QString> && std::is_same_v<Def, const char*>)
                    s.*field = QString::fromUtf8(def);
            },
            row.field, row.def);
    }
}

void SettingsTable::applyDefaults(Settings& s)
{
    // The function defaults are called on every call here, so LastCheck follows the clock and the
    // folders follow the program folder at that moment.
    applyFixedDefaults(s);
    for (const SettingRow& row : rows()) {
        std::visit(
            [&s](auto field, const auto& def) {
                using Field = std::remove_cvref_t<decltype(s.*field)>;
                using Def = std::remove_cvref_t<decltype(def)>;
                // Only functions that return the field's own type are called: the folder functions
                // for PathCapture and PathAutoSave, builtInUpdateUrl for UrlUpdate and longAgo for
                // LastCheck.
                if constexpr (std::is_same_v<Field, QString> && std::is_same_v<Def, QString (*)()>)
                    s.*field = def();
                else if constexpr (std::is_same_v<Field, QDateTime> && std::is_same_v<Def, QDateTime (*)()>)
                    s.*field = def();
            },
            row.field, row.def);
    }
}
