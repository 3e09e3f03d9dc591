#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>
#include <optional>
#include <string_view>

// The small texts of the web server's answers.
namespace HttpText {
// The media type of a file from its extension (letter case ignored): ".jpg", ".jpeg" and ".jpe"
// are "image/jpeg", ".bmp" "image/bmp", other types known to the system as it says, and anything
// else "application/octet-stream".
QByteArray contentType(const QString& path);
// An HTTP date in GMT, as "Tue, 05 Mar 2024 14:07:09 GMT".
QByteArray date(std::time_t time);
// The time of an HTTP date as "date" writes it (IMF-fixdate); nothing for any other text.
std::optional<std::time_t> parseDate(std::string_view text);
// Whether an If-None-Match value (one tag, a list, or "*"; weak tags compared as strong ones)
// names that quoted tag.
bool tagMatches(std::string_view ifNoneMatch, std::string_view tag);
// The host of the maker's site, for the end of the Server line.
QString makerHost();
} // namespace HttpText
