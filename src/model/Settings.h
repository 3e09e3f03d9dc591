#pragma once

#include "model/CornerText.h"

#include <QDateTime>
#include <QMap>
#include <QSize>
#include <QString>
#include <array>

// The settings in memory, with the defaults a missing settings file gives. Three of them live
// elsewhere while the program runs (Preview in the Publisher's live flag, Image and Vertical in
// the check marks of their actions); the fields here hold them between load and save.
struct Settings
{
    // Setup
    int Freq = 10;
    int Jpeg = 90;
    bool Preview = true;
    bool Image = true;
    bool Vertical = false;
    QString PathCapture;  // ends with '/' when not empty
    QString PathAutoSave; // ends with '/' when not empty
    bool UseLimit = true;
    int LimitSize = 500;
    bool AntiFlood = false;
    QString Langue;
    bool AutoHide = false;
    bool ShowJPG = true;
    bool UseEnd = false;
    QString EndImage;
    bool ShowLog = false;
    QString MainLeft; // empty: not applied
    QString MainTop;
    QString UrlUpdate;
    QDateTime LastCheck;
    int AutoCheck = 3;
    QString Driver;

    // Text
    std::array<TCornerText, 4> Corners;

    // FTP
    bool FtpActif = false;
    QString FtpHost;
    int FtpPort = 21;
    QString FtpUser;
    QString FtpPass; // clear text in memory only
    // The stored password when it could not be opened (key file lost or another user's): written
    // back as it was while FtpPass stays empty, so the password is not erased.
    QString FtpPassUnopened;
    QString FtpPath = QStringLiteral("capture.jpg");
    bool FtpPassive = false;

    // Web
    bool WebActif = true;
    int WebPort = 8080;
    int MaxConnections = 10000; // open at once; more are refused
    // Frames a second of the live stream; 0 switches it off.
    int StreamFps = 10;

    // Camera: the frame size chosen for each camera, by the camera's name (keys ignore case).
    QMap<QString, QSize> CameraSizes;
    // The size chosen for a camera, or an invalid size.
    QSize cameraSize(const QString& camera) const;
    void setCameraSize(const QString& camera, const QSize& size);

    bool operator==(const Settings&) const = default;

    // Defaults that depend on the program folder and the clock.
    static Settings defaults();
    static QString builtInUpdateUrl();
};
