#pragma once

#include <QDateTime>

struct Settings;

// Whether the capture schedule (Schedule, From, To, Latitude, Longitude, Twilight) lets capture
// run at a moment, and when that changes next. Days are counted in the time zone of the moment
// given, so a daylight-saving change moves the window with the local clock.
struct CaptureWindow
{
    bool open = true;
    // The next moment open changes; invalid when no change is in sight (always open, or a
    // daylight window that never opens within a year).
    QDateTime until;

    static CaptureWindow at(const Settings& settings, const QDateTime& now);

    bool operator==(const CaptureWindow&) const = default;
};
