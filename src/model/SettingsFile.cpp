#include "model/SettingsFile.h"

#include "model/CornerTextCodec.h"
#include "model/IniFile.h"
#include "model/PasswordVault.h"
#include "platform/DateTimeText.h"
#include "platform/LogCategories.h"
#include "platform/ProgramFolder.h"

#include <QRegularExpression>

#include <variant>

namespace {
enum class Kind {
    Value,     // integer, boolean or text, by the field's type
    Folder,    // text ending with '/' when not empty; never written
    LoadOnly,  // read, never written nor deleted
    UpdateUrl, // deleted from the file while it is the built-in address
    DateTime,
    Password,
    Corners, // the four corner texts of section Text
    Cameras, // section Camera: one key per camera, its chosen frame size as WxH
};

using Field = std::variant<std::monostate, int Settings::*, bool Settings::*, QString Settings::*,
                           QDateTime Settings::*>;

struct Key
{
    const char* section;
    const char* name;
    Field field;
    Kind kind = Kind::Value;
};

// Every key of the file, in the order it is written: a key new to the file goes at the end of its
// section, so this order is the file's layout.
const Key kKeys[] = {
    {"Setup", "Freq", &Settings::Freq},
    {"Setup", "Jpeg", &Settings::Jpeg},
    {"Setup", "Preview", &Settings::Preview},
    {"Setup", "Image", &Settings::Image},
    {"Setup", "Vertical", &Settings::Vertical},
    {"Setup", "AutoHide", &Settings::AutoHide},
    {"Setup", "UseEnd", &Settings::UseEnd},
    {"Setup", "EndImage", &Settings::EndImage},
    {"Setup", "Main.Left", &Settings::MainLeft},
    {"Setup", "Main.Top", &Settings::MainTop},
    {"Setup", "UseLimit", &Settings::UseLimit},
    {"Setup", "LimitSize", &Settings::LimitSize},
    {"Setup", "AntiFlood", &Settings::AntiFlood},
    {"Setup", "ShowLog", &Settings::ShowLog},
    {"Setup", "UrlUpdate", &Settings::UrlUpdate, Kind::UpdateUrl},
    {"Setup", "LastCheck", &Settings::LastCheck, Kind::DateTime},
    {"Setup", "AutoCheck", &Settings::AutoCheck},
    {"Setup", "Langue", &Settings::Langue},
    {"Setup", "PathCapture", &Settings::PathCapture, Kind::Folder},
    {"Setup", "PathAutoSave", &Settings::PathAutoSave, Kind::Folder},
    {"Setup", "ShowJPG", &Settings::ShowJPG, Kind::LoadOnly},
    {"Text", nullptr, {}, Kind::Corners},
    {"FTP", "Actif", &Settings::FtpActif},
    {"FTP", "Host", &Settings::FtpHost},
    {"FTP", "Port", &Settings::FtpPort},
    {"FTP", "User", &Settings::FtpUser},
    {"FTP", "Pass", &Settings::FtpPass, Kind::Password},
    {"FTP", "Path", &Settings::FtpPath},
    {"FTP", "Passive", &Settings::FtpPassive},
    {"FTP", "Protocol", &Settings::FtpProtocol},
    {"FTP", "TrustedCert", &Settings::FtpTrustedCert},
    {"FTP", "SafeReplace", &Settings::FtpSafeReplace},
    {"FTP", "ArchivePath", &Settings::FtpArchivePath},
    {"Web", "Actif", &Settings::WebActif},
    {"Web", "Port", &Settings::WebPort},
    {"Web", "MaxConnections", &Settings::MaxConnections},
    {"Web", "StreamFps", &Settings::StreamFps},
    {"Setup", "Driver", &Settings::Driver},
    {"Setup", "ArchiveFolder", &Settings::ArchiveFolder},
    {"Setup", "ArchiveDays", &Settings::ArchiveDays},
    {"Camera", nullptr, {}, Kind::Cameras},
};

const QString kText = QStringLiteral("Text");

QString cornerKey(int corner, const char* suffix = "")
{
    return QLatin1StringView(kCornerCodes[corner]) + QLatin1StringView(suffix);
}
constexpr const char* kFontSuffix = ".Font";
constexpr const char* kBackSuffix = ".Fond";
constexpr const char* kStyleSuffix = ".Style";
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
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
    for (const QString& camera : ini.keys(section)) {
        const QRegularExpressionMatch m = size.match(ini.readString(section, camera));
        const QSize wh(m.captured(1).toInt(), m.captured(2).toInt());
        if (m.hasMatch() && !wh.isEmpty())
            s.setCameraSize(camera, wh);
    }
}

void writeCameras(IniFile& ini, const QString& section, const Settings& s)
{
    for (auto it = s.CameraSizes.cbegin(); it != s.CameraSizes.cend(); ++it) {
        // A name the file could not hold as a key is not remembered.
        if (it.key().trimmed().isEmpty() || it.key().contains(u'=') || it.key().trimmed().startsWith(u'['))
            continue;
        ini.writeString(section, it.key().trimmed(),
                        QStringLiteral("%1x%2").arg(it.value().width()).arg(it.value().height()));
    }
}

void readValue(const IniFile& ini, const QString& section, const QString& name, const Field& field,
               Settings& s)
{
    if (const auto f = std::get_if<int Settings::*>(&field))
        s.** f = ini.readInteger(section, name, s.**f);
    else if (const auto f = std::get_if<bool Settings::*>(&field))
        s.** f = ini.readBool(section, name, s.**f);
    else if (const auto f = std::get_if<QString Settings::*>(&field))
        s.** f = ini.readString(section, name, s.**f);
}

void writeValue(IniFile& ini, const QString& section, const QString& name, const Field& field,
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

void SettingsFile::read(const IniFile& ini, Settings& s)
{
    s = Settings::defaults();
    for (const Key& key : kKeys) {
        const QString section = QLatin1StringView(key.section);
        const QString name = QLatin1StringView(key.name);
        switch (key.kind) {
        case Kind::Value:
        case Kind::LoadOnly:
        case Kind::UpdateUrl:
            readValue(ini, section, name, key.field, s);
            break;
        case Kind::Folder: {
            QString& folder = s.*std::get<QString Settings::*>(key.field);
            folder = ini.readString(section, name, folder);
            if (!folder.isEmpty() && !folder.endsWith(u'/'))
                folder += u'/';
            break;
        }
        case Kind::DateTime: {
            const QDateTime dt = DateTimeText::parse(ini.readString(section, name));
            if (dt.isValid())
                s.*std::get<QDateTime Settings::*>(key.field) = dt;
            break;
        }
        case Kind::Password: {
            const QString stored = ini.readString(section, name);
            QString& password = s.*std::get<QString Settings::*>(key.field);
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
}

void SettingsFile::write(IniFile& ini, const Settings& s)
{
    for (const Key& key : kKeys) {
        const QString section = QLatin1StringView(key.section);
        const QString name = QLatin1StringView(key.name);
        switch (key.kind) {
        case Kind::Value:
            writeValue(ini, section, name, key.field, s);
            break;
        case Kind::Folder:
        case Kind::LoadOnly:
            break;
        case Kind::UpdateUrl: {
            const QString& url = s.*std::get<QString Settings::*>(key.field);
            if (url == Settings::builtInUpdateUrl())
                ini.deleteKey(section, name);
            else
                ini.writeString(section, name, url);
            break;
        }
        case Kind::DateTime: {
            const QDateTime& dt = s.*std::get<QDateTime Settings::*>(key.field);
            ini.writeString(section, name, dt.isValid() ? DateTimeText::format(dt) : QString());
            break;
        }
        case Kind::Password: {
            const QString& password = s.*std::get<QString Settings::*>(key.field);
            // Each sealing draws a new nonce: keep the stored form while it still holds this
            // password, so an unchanged file is written back unchanged.
            const QString stored = ini.readString(section, name);
            const bool sealed = stored.startsWith(QString::fromUtf16(PasswordVault::kMarker));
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

void SettingsFile::load(const QString& path, Settings& s)
{
    s = Settings::defaults();
    IniFile ini;
    ini.load(path);
    read(ini, s);
    qCDebug(lcSettings).noquote() << "settings read from" << path;
}

void SettingsFile::save(const QString& path, const Settings& s)
{
    IniFile ini;
    ini.load(path);
    write(ini, s);
    ini.save(path);
    qCDebug(lcSettings).noquote() << "settings written to" << path;
}
