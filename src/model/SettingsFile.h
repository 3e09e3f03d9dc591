#pragma once

#include "model/Settings.h"

#include <QString>

class IniFile;

// Reads and writes the settings file: sections Setup, Text, FTP and Web. Pure data: whatever a
// setting changes elsewhere (timer, tray icon, language, driver, web port) is applied by the caller.
class SettingsFile
{
public:
    // The program folder's "pixamoor.ini".
    static QString defaultPath();

    // Every setting from the file, or its default when the key is missing or unreadable; a missing
    // file gives the defaults. Throws PixError when the file exists but cannot be read; s then
    // holds the defaults.
    static void load(const QString& path, Settings& s);
    // Rewrites the file once, keeping the keys and lines it does not own (a hand-written
    // PathCapture, PathAutoSave or ShowJPG among them). Throws PixError on failure, leaving the old
    // file as it was.
    static void save(const QString& path, const Settings& s);

    // The same, on a document in memory.
    static void read(const IniFile& ini, Settings& s);
    static void write(IniFile& ini, const Settings& s);
};
