#include "model/CaptureWindow.h"

#include "model/Settings.h"
#include "model/SettingsTable.h"
#include "model/SunTimes.h"

#include <algorithm>
#include <vector>

namespace {
struct Span
{
    QDateTime from;
    QDateTime to; // excluded
};

QDateTime startOf(QDate date, const QTimeZone& zone)
{
    return QDateTime(date, QTime(0, 0), zone);
}

// The window of one local day; none when capture does not run that day.
std::optional<Span> windowOn(const Settings& s, QDate date, const QTimeZone& zone)
{
    if (s.Schedule == 2) {
        const QTime from = SettingRow::clockTime(s.ScheduleFrom).value_or(QTime(7, 0));
        const QTime to = SettingRow::clockTime(s.ScheduleTo).value_or(QTime(21, 0));
        // From equal to To leaves no hour out: the window is the whole day.
        if (from == to)
            return Span{startOf(date, zone), startOf(date.addDays(1), zone)};
        return Span{QDateTime(date, from, zone), QDateTime(from < to ? date : date.addDays(1), to, zone)};
    }
    const double latitude = std::clamp(SettingRow::decimal(s.Latitude).value_or(0.0), -90.0, 90.0);
    const double longitude = std::clamp(SettingRow::decimal(s.Longitude).value_or(0.0), -180.0, 180.0);
    const SunTimes sun = SunTimes::on(date, latitude, longitude, zone);
    switch (sun.day) {
    case SunTimes::Day::PolarNight:
        return std::nullopt;
    case SunTimes::Day::PolarDay:
        return Span{startOf(date, zone), startOf(date.addDays(1), zone)};
    case SunTimes::Day::Normal:
        break;
    }
    const qint64 twilight = qint64(std::clamp(s.Twilight, 0, 180)) * 60;
    return Span{sun.sunrise.addSecs(-twilight), sun.sunset.addSecs(twilight)};
}
} // namespace

CaptureWindow CaptureWindow::at(const Settings& s, const QDateTime& now)
{
    if (s.Schedule != 1 && s.Schedule != 2)
        return {};
    const QTimeZone zone = now.timeZone();
    const QDate today = now.toTimeZone(zone).date();
    // A day's window may reach into the next (twilight, a window past midnight), so the day
    // before counts too. A polar night can last months: daylight looks a year ahead.
    const int ahead = s.Schedule == 1 ? 400 : 2;
    std::vector<Span> spans;
    for (int d = -1; d <= ahead; ++d) {
        if (const std::optional<Span> span = windowOn(s, today.addDays(d), zone))
            spans.push_back(*span);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    // Windows that touch or overlap are one: a polar day is no change at midnight.
    std::vector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.empty() && span.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, span.to);
        else
            merged.push_back(span);
    }
    const QDateTime horizon = startOf(today.addDays(ahead + 1), zone);
    for (const Span& span : merged) {
        if (now < span.from)
            return {false, span.from};
        if (now < span.to)
            return {true, span.to < horizon ? span.to : QDateTime()};
    }
    return {false, QDateTime()};
}
