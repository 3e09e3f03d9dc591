// The settings read, written back and read again are the same settings, and writing them a second
// time changes no byte: a file the program saves is one it reads as it left it.
#include "FuzzSetup.h"

#include "model/IniFile.h"
#include "model/Settings.h"
#include "model/SettingsFile.h"
#include "model/SettingsTable.h"

namespace {
// The keys whose values differ, to tell which one did not survive.
QByteArray differences(const Settings& a, const Settings& b)
{
    QByteArray keys;
    for (const SettingRow& row : SettingsTable::rows()) {
        const bool same = std::visit([&](auto field) { return a.*field == b.*field; }, row.field);
        if (!same)
            keys += row.displayName().toUtf8() + ' ';
    }
    return keys;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    IniFile ini;
    ini.setBytes(bytes);
    Settings first;
    SettingsFile::read(ini, first);
    SettingsFile::write(ini, first);
    const QByteArray saved = ini.toBytes();

    IniFile again;
    again.setBytes(saved);
    Settings second;
    const QList<SettingsFile::Problem> problems = SettingsFile::read(again, second);
    Fuzz::check(problems.isEmpty(), "a saved file has problems", saved);
    // A date the file did not hold defaults to one read from the clock, which the file keeps to
    // the second.
    for (const SettingRow& row : SettingsTable::rows()) {
        if (const auto field = std::get_if<QDateTime Settings::*>(&row.field)) {
            QDateTime& when = first.**field;
            when = when.addMSecs(-when.time().msec());
        }
    }
    // A corner without a font draws nothing, its box included: the file keeps no box for it.
    for (TCornerText& corner : first.Corners) {
        if (!corner.Font)
            corner.BackColor = -1;
    }
    Fuzz::check(second == first, "the saved settings read differently",
                differences(first, second) + "in\n" + saved);

    SettingsFile::write(again, second);
    Fuzz::check(again.toBytes() == saved, "saving the same settings again changed the file", saved);
    return 0;
}
