#pragma once

#include <QString>

struct Settings;

// The transfer protocols, by the names the settings file keeps.
enum class FtpProtocol { Ftp, Ftps, Sftp, S3, WebDav };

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

    // S3: the service's URL (https://, or http:// on the local network), the bucket and its
    // region; user and password are the access key and its secret. WebDAV takes its URL from host.
    QString endpoint;
    QString region = QStringLiteral("us-east-1");
    QString bucket;
    bool pathStyle = true; // ENDPOINT/BUCKET/KEY, else BUCKET.ENDPOINTHOST/KEY
    int cacheSeconds = 10; // Cache-Control: max-age, already resolved from Freq when not set
    bool publicRead = false;

    // Not in the settings file. The folders of path are made first (a video's dated name).
    bool makeFolders = false;
    // Not in the settings file; tests shorten them.
    int connectTimeoutMs = 15000;
    // Any wait for the server: a reply, a data connection, a stalled transfer. A server silent
    // this long ends the run with one failure, and a stop never waits for more.
    int readTimeoutS = 30;

    // The FTP section of the settings, with the default timeouts.
    static FtpSettings from(const Settings& settings);

    // Enough to try an upload: without it a run ends at once and silently.
    bool isComplete() const;
    // The history's context of an error, " FTP : " for the FTP family.
    QString historyContext() const;

    // "FTP", "FTPS", "SFTP", "S3", "WebDAV"; an unknown name is FTP.
    static QString protocolName(FtpProtocol protocol);
    static FtpProtocol protocolFromName(const QString& name);
    // The port a protocol is reached on unless told otherwise.
    static int defaultPort(FtpProtocol protocol);
};
