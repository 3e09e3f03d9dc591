#pragma once

#include <QDateTime>
#include <QString>

// Date and time as our Windows-1252 files hold them: the user's regional form (short date, a
// blank, long time; the time left out at exactly midnight). Where that text has characters
// Windows-1252 cannot hold (Japanese, Korean, Arabic, Persian locales...), it would come back as
// "?" and never read again, so the fixed form "yyyy-MM-dd HH:mm:ss" is written instead.
namespace DateTimeText {
QString format(const QDateTime& dt);
// format() of the current local time. Each thread makes a second's text once and hands it out
// for the rest of that second: local time and the locale are slow to ask for (glibc looks at
// /etc/localtime each time). A new time zone or regional format shows from the next second on.
QString now();
// Reads either form; invalid when neither fits.
QDateTime parse(const QString& text);
} // namespace DateTimeText
