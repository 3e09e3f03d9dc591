#pragma once

#include "model/CornerText.h"

#include <QDateTime>
#include <QMap>
#include <QSize>
#include <QString>
#include <array>

// The settings in memory. Each field is one key of SettingsTable, which holds its default, its
// range and its place in the file. Preview follows the Publisher's live flag, which is its one
// truth while the program runs; the check marks of the windows follow these fields.
struct Settings
{
    // The table's fixed defaults; those of the program folder and the clock come with defaults().
    Settings();

    // Setup
    int Freq{};
    int Jpeg{};
    bool Preview{};
    bool Image{};
    bool Vertical{};
    QString PathCapture;  // ends with '/' when not empty
    QString PathAutoSave; // ends with '/' when not empty
    bool UseLimit{};
    int LimitSize{};
    bool AntiFlood{};
    QString Langue;
    bool AutoHide{};
    bool ShowJPG{};
    bool UseEnd{};
    QString EndImage;
    bool ShowLog{};
    QString MainLeft; // empty: not applied
    QString MainTop;
    QString UrlUpdate;
    QDateTime LastCheck;
    int AutoCheck{};
    QString Driver;
    QString ArchiveFolder; // the local archive; empty: none
    int ArchiveDays{};     // days its pictures are kept; 0: always
    int Schedule{};        // when capture runs: 0 always, 1 in daylight, 2 from ScheduleFrom to ScheduleTo
    QString ScheduleFrom;  // HH:mm
    QString ScheduleTo;    // HH:mm; before ScheduleFrom, the window passes midnight
    QString Latitude;      // degrees north, decimal with a dot
    QString Longitude;     // degrees east, decimal with a dot
    int Twilight{};        // minutes of daylight capture before sunrise and after sunset

    // Text
    std::array<TCornerText, 4> Corners;

    // FTP
    bool FtpActif{};
    QString FtpHost;
    int FtpPort{};
    QString FtpUser;
    QString FtpPass; // clear text in memory only
    // The stored password when it could not be opened (key file lost or another user's): written
    // back as it was while FtpPass stays empty, so the password is not erased.
    QString FtpPassUnopened;
    QString FtpPath;
    bool FtpPassive{};
    QString FtpProtocol;    // FTP, FTPS or SFTP
    QString FtpTrustedCert; // SHA-256 fingerprint of an accepted certificate
    bool FtpSafeReplace{};
    QString FtpArchivePath; // empty: no remote archive
    QString FtpEndpoint;    // S3: the service's URL
    QString FtpRegion;
    QString FtpBucket;
    bool FtpPathStyle{};   // the bucket in the path, else in the host name
    int FtpCacheSeconds{}; // Cache-Control max-age of the object; 0: Freq
    bool FtpPublicRead{};  // x-amz-acl: public-read
    // The remote name of the daily video, with date codes.
    QString FtpTimelapsePath;

    // Web
    bool WebActif{};
    int WebPort{};
    int MaxConnections{}; // open at once; more are refused
    // Frames a second of the live stream; 0 switches it off.
    int StreamFps{};
    int Https{};         // 0 plain HTTP only, 1 HTTP and HTTPS on the one port, 2 HTTPS only
    QString Certificate; // PEM files; both empty: a certificate of the program's own
    QString Key;
    // "name:hash" pairs separated by blanks; any: every path asks for a login.
    QString WebUsers;
    bool WebMetrics{}; // /metrics answers

    // Camera: the frame size chosen for each camera, by the camera's name (keys ignore case).
    QMap<QString, QSize> CameraSizes;
    // The size chosen for a camera, or an invalid size.
    QSize cameraSize(const QString& camera) const;
    void setCameraSize(const QString& camera, const QSize& size);

    // Timelapse: a video of each day's archive pictures, made at TimelapseAt for the day before.
    bool TimelapseActif{};
    QString TimelapseAt; // HH:mm
    int TimelapseFps{};
    int TimelapseQuality{};  // x264's CRF: lower is better
    int TimelapseWidth{};    // 0: the pictures' own size
    QString TimelapseFolder; // empty: Timelapse/ in the program folder
    int TimelapseKeep{};     // days the videos are kept; 0: always
    bool TimelapseUpload{};

    bool operator==(const Settings&) const = default;

    // Every default, those that depend on the program folder and the clock included.
    static Settings defaults();
    static QString builtInUpdateUrl();
};
