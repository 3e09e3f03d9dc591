#pragma once

#include <QDateTime>
#include <QString>

// Date and time as our Windows-1252 files hold them: the user's regional form (short date, a
// blank, long time; the time left out at exactly midnight). Where that text has characters
// Windows-1252 cannot hold (Japanese, Korean, Arabic, Persian locales...), it would come back as
// "?" and never read again, so the fixed form "yyyy-MM-dd HH:mm:ss" is written instead.
namespace DateTimeText {
QString format(const QDateTime& dt);
// Reads either form; invalid when neither fits.
QDateTime parse(const QString& text);
} // namespace DateTimeText
