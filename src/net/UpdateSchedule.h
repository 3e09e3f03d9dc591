#pragma once

#include <QDateTime>

// The start-up update schedule: AutoCheck 0 never, 1 daily, 2 weekly, 3 monthly.
namespace UpdateSchedule {
// Days of the period of an AutoCheck value; 0 for never (and for values outside 0..3).
int periodDays(int autoCheck);
// True when now minus the period is strictly later than lastCheck (full date and time). A
// LastCheck that is not a valid time reads as never checked.
bool due(int autoCheck, const QDateTime& lastCheck, const QDateTime& now);
} // namespace UpdateSchedule
