#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The user's four regional formats, from the system locale.
namespace RegionalFormat {
QString shortDateFormat();
QString longDateFormat();
QString shortTimeFormat();
// Hours, minutes and seconds in the locale's style, without a time-zone name.
QString longTimeFormat();

QString shortDate(const QDate& d);
QString longDate(const QDate& d);
QString shortTime(const QTime& t);
QString longTime(const QTime& t);
// "short date, a blank, long time"; the time is left out at exactly midnight.
QString dateTimeText(const QDateTime& dt);
// Reads text written by dateTimeText under the same locale; invalid when unreadable.
QDateTime parseDateTime(const QString& text);
// For tests: use this locale instead of the system's.
void setLocaleForTests(const QLocale& locale);
// Changes whenever setLocaleForTests replaces the locale, so that texts kept from the formats
// (a second's time stamp) are made again at once.
unsigned generation();
} // namespace RegionalFormat
