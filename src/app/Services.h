#pragma once

#include "imaging/CaptureDevice.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

// What the program asks of the world outside it, given at construction so that tests can stand
// in for any of it. A default Services is the real machine.
struct Services
{
    // The capture sources the user can choose from: the cameras found, else the test pattern.
    std::function<QList<DriverEntry>()> drivers = &Services::systemDrivers;
    // The time of the history's time stamps and of everything scheduled.
    std::function<QDateTime()> clock = &Services::systemClock;
    // The reverse lookup of a client address; blocks.
    std::function<QString(const QString& address)> hostLookup = &Services::systemHostLookup;
    // Whether the desktop has a system tray; empty: ask the desktop.
    std::function<bool()> trayAvailable;
    // Whether nobody can see the windows (the offscreen platform): such runs never hide.
    std::function<bool()> headless = &Services::systemHeadless;
    // The part of the screen a window may take (without panels and task bars); empty: ask the
    // screen the window is on.
    std::function<QRect()> screenArea;
    // The hosts the program may reach by itself (the update check): see Reach::systemAllows.
    std::function<bool(const QString& host)> mayReach = &Services::systemMayReach;
    // The maker's site, without a trailing '/': the root of every address the program opens.
    QString makerSite = systemMakerSite();

    static QList<DriverEntry> systemDrivers();
    static QDateTime systemClock();
    // Whether clock is systemClock itself: the history then stamps with a second's text made once.
    bool clockIsSystem() const;
    static QString systemHostLookup(const QString& address);
    static QString systemMakerSite();
    static bool systemHeadless();
    static bool systemMayReach(const QString& host);
};
