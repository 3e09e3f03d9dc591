/*
 * Turns an AutoCheck value into a period in days and tells whether a start-up check is due.
 */
#include "net/UpdateSchedule.h"

int UpdateSchedule::periodDays(int autoCheck)
{
    switch (autoCheck) {
    case 1:
        return 1;
    case 2:
        return 7;
    case 3:
        return 30;
    default:
        return 0;
    }
}

bool UpdateSchedule::due(int autoCheck, const QDateTime& lastCheck, const QDateTime& now)
{
    const int days = periodDays(autoCheck);
    if (days == 0)
        return false;
    if (!lastCheck.isValid())
        return true;
    // For example, weekly and last checked at noon: due only once now is past noon seven days
    // later.
    return now.addDays(-days) > lastCheck;
}
