#pragma once

#include <QString>

struct Settings;

// The transfer protocols, by the names the settings file keeps.
enum class FtpProtocol { Ftp, Ftps, Sftp };

// What one upload run needs, copied whole so that a run never mixes the values of two moments.
struct FtpSettings
{
    FtpProtocol protocol = FtpProtocol::Ftp;
    QString host;
    int port = 21;
    QString user;
    QString password; // clear text; never put into a URL or a message
    // Remote name relative to the login folder (SFTP: the home folder; absolute when it starts
    // with '/'); empty: the local file's name.
    QString path;
    bool passive = false;
    // FTPS: the SHA-256 fingerprint of one certificate accepted though no authority vouches for it.
    QString trustedCert;
    // Upload under a temporary name beside the final one, then rename over it.
    bool safeReplace = true;
    // Besides the live file, a dated copy under this name (ExpandNameCodes); empty: none.
    QString archivePath;

    // Not in the settings file; tests shorten them.
    int connectTimeoutMs = 15000;
    int readTimeoutS = 60; // any wait for the server: a reply, a data connection, a stalled transfer

    // The FTP section of the settings, with the default timeouts.
    static FtpSettings from(const Settings& settings);

    // "FTP", "FTPS", "SFTP"; an unknown name is FTP.
    static QString protocolName(FtpProtocol protocol);
    static FtpProtocol protocolFromName(const QString& name);
    // The port a protocol is reached on unless told otherwise.
    static int defaultPort(FtpProtocol protocol);
};
