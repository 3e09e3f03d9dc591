#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>

// The small texts of the web server's answers.
namespace HttpText {
// The media type of a file from its extension (letter case ignored): ".jpg", ".jpeg" and ".jpe"
// are "image/jpeg", ".bmp" "image/bmp", other types known to the system as it says, and anything
// else "application/octet-stream".
QByteArray contentType(const QString& path);
// An HTTP date in GMT, as "Tue, 05 Mar 2024 14:07:09 GMT".
QByteArray date(std::time_t time);
// The host of the maker's site, for the end of the Server line.
QString makerHost();
} // namespace HttpText
