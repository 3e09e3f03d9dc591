#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

// Sunrise and sunset of one day at one place, from the solar equations of the NOAA calculator
// (Julian century, equation of time, declination, hour angle of the 90.833° zenith that stands
// for refraction and the sun's radius). Accurate to about a minute between the polar circles.
struct SunTimes
{
    enum class Day {
        Normal,     // the sun rises and sets
        PolarDay,   // it never sets: the whole day is light
        PolarNight, // it never rises
    };
    Day day = Day::Normal;
    // In zone; valid for a Normal day only.
    QDateTime sunrise;
    QDateTime sunset;

    // latitude in degrees north (-90..90), longitude in degrees east (-180..180); the day is
    // date as zone counts it, so the times come in the zone's offset of that date (DST included).
    static SunTimes on(QDate date, double latitude, double longitude, const QTimeZone& zone);
};
