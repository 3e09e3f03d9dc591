#include "model/SunTimes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kZenith = 90.833;
constexpr double kDegree = std::numbers::pi / 180.0;

double rad(double deg)
{
    return deg * kDegree;
}

double deg(double rad)
{
    return rad / kDegree;
}

struct SolarPosition
{
    double declination;    // degrees
    double equationOfTime; // minutes
};

// The sun at a Julian day, by the calculator's equations.
SolarPosition position(double julianDay)
{
    const double t = (julianDay - 2451545.0) / 36525.0;
    const double meanLong = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnom = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccent = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double center = std::sin(rad(meanAnom)) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          std::sin(rad(2 * meanAnom)) * (0.019993 - 0.000101 * t) +
                          std::sin(rad(3 * meanAnom)) * 0.000289;
    const double trueLong = meanLong + center;
    const double omega = 125.04 - 1934.136 * t;
    const double appLong = trueLong - 0.00569 - 0.00478 * std::sin(rad(omega));
    const double meanObliq =
        23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliq = meanObliq + 0.00256 * std::cos(rad(omega));
    const double declination = deg(std::asin(std::sin(rad(obliq)) * std::sin(rad(appLong))));
    const double y = std::pow(std::tan(rad(obliq / 2)), 2);
    const double eqTime = 4 * deg(y * std::sin(2 * rad(meanLong)) - 2 * eccent * std::sin(rad(meanAnom)) +
                                  4 * eccent * y * std::sin(rad(meanAnom)) * std::cos(2 * rad(meanLong)) -
                                  0.5 * y * y * std::sin(4 * rad(meanLong)) -
                                  1.25 * eccent * eccent * std::sin(2 * rad(meanAnom)));
    return {declination, eqTime};
}

// cos of the hour angle at which the sun's centre stands at the zenith angle: beyond ±1 it never
// gets there that day.
double cosHourAngle(double latitude, double declination)
{
    return std::cos(rad(kZenith)) / (std::cos(rad(latitude)) * std::cos(rad(declination))) -
           std::tan(rad(latitude)) * std::tan(rad(declination));
}

// The Julian day of UTC midnight starting date.
double julianDayAt(QDate date)
{
    return double(date.toJulianDay()) - 0.5;
}
} // namespace

SunTimes SunTimes::on(QDate date, double latitude, double longitude, const QTimeZone& zone)
{
    // The calculator counts minutes of the UTC day; the zone's offset at local noon places the
    // local date's events on it, so an event of that local date is never taken from the next one.
    const QDateTime localNoon(date, QTime(12, 0), zone);
    const double localNoonUtc = 720.0 - zone.offsetFromUtc(localNoon) / 60.0; // minutes
    const double dayStart = julianDayAt(date);
    const QDateTime utcMidnight(date, QTime(0, 0), QTimeZone::utc());

    // At the poles the hour angle has no meaning: keep the latitude just short of them.
    const double lat = std::clamp(latitude, -89.9999, 89.9999);
    // The first guess evaluates the sun at local noon, the second at the event itself.
    const auto event = [&](int sign) {
        double minutes = localNoonUtc;
        for (int pass = 0; pass < 2; ++pass) {
            const SolarPosition sun = position(dayStart + minutes / 1440.0);
            const double cosHa = cosHourAngle(lat, sun.declination);
            const double hourAngle = deg(std::acos(std::clamp(cosHa, -1.0, 1.0)));
            // Solar noon in UTC minutes, on the UTC day of the zone's local noon: a zone far from
            // its meridian (UTC+14 at 157° W) would otherwise get the next day's sun.
            double noon = 720.0 - 4.0 * longitude - sun.equationOfTime;
            noon += 1440.0 * std::round((localNoonUtc - noon) / 1440.0);
            minutes = noon + sign * 4.0 * hourAngle;
        }
        return minutes;
    };

    SunTimes result;
    // The sun at local noon decides: the few minutes it moves by the events change no day's kind
    // but on the very edge of the polar season.
    const double noonCos = cosHourAngle(lat, position(dayStart + localNoonUtc / 1440.0).declination);
    if (noonCos > 1) {
        result.day = Day::PolarNight;
        return result;
    }
    if (noonCos < -1) {
        result.day = Day::PolarDay;
        return result;
    }
    const double rise = event(-1);
    const double set = event(+1);
    result.sunrise = utcMidnight.addMSecs(qint64(std::llround(rise * 60000.0))).toTimeZone(zone);
    result.sunset = utcMidnight.addMSecs(qint64(std::llround(set * 60000.0))).toTimeZone(zone);
    return result;
}
