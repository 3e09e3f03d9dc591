#pragma once

#include "model/Settings.h"

#include <QList>
#include <QString>

class IniFile;

// Reads and writes the settings file: sections Setup, Text, FTP and Web. Pure data: whatever a
// setting changes elsewhere (timer, tray icon, language, driver, web port) is applied by the caller.
class SettingsFile
{
public:
    // A value the file held that a key of our own cannot take: the key got its default.
    struct Problem
    {
        QString key;    // "[section] name"
        QString stored; // as the file holds it
        QString used;   // the value taken instead, as the file would hold it
        bool operator==(const Problem&) const = default;
    };

    // The program folder's "pixamoor.ini".
    static QString defaultPath();

    // Every setting from the file, or its default when the key is missing or unreadable; a missing
    // file gives the defaults. The original keys read as they always did; a key of our own whose
    // value is unreadable or out of its range gets its default and is returned, once, for the
    // caller to tell. Throws PixError when the file exists but cannot be read; s then holds the
    // defaults.
    static QList<Problem> load(const QString& path, Settings& s);
    // Rewrites the file once, keeping the keys and lines it does not own (a hand-written
    // PathCapture, PathAutoSave or ShowJPG among them). Throws PixError on failure, leaving the old
    // file as it was.
    static void save(const QString& path, const Settings& s);

    // The same, on a document in memory.
    static QList<Problem> read(const IniFile& ini, Settings& s);
    static void write(IniFile& ini, const Settings& s);
};
