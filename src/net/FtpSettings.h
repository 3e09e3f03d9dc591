#pragma once

#include <QString>

struct Settings;

// What one upload run needs, copied whole so that a run never mixes the values of two moments.
struct FtpSettings
{
    QString host;
    int port = 21;
    QString user;
    QString password; // clear text; never put into a URL or a message
    QString path;     // remote name relative to the login folder; empty: the local file's name
    bool passive = false;

    // Not in the settings file; tests shorten them.
    int connectTimeoutMs = 15000;
    int readTimeoutS = 60; // any wait for the server: a reply, a data connection, a stalled transfer

    // The FTP section of the settings, with the default timeouts.
    static FtpSettings from(const Settings& settings);
};
