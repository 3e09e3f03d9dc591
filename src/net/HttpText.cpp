/*
 * Builds and reads the short texts of the web server's answers: a media type chosen from a file
 * name, HTTP dates in both directions, If-None-Match tests, and the site's host for the Server
 * line. Each function stands alone; the lookup tables and the host are built once, on first use.
 */
#include "net/HttpText.h"

#include "BuildConfig.h"

#include <QMimeDatabase>
#include <QUrl>

#include <cstring>

QByteArray HttpText::contentType(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Only a dot in the last path part counts. For "a.d/file" the dot comes before the slash, so
    // the answer is application/octet-stream; with neither sign, both indexes are -1 and the test
    // fails.
    if (dot > slash) {
        const QString ext = path.mid(dot + 1).toLower();
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe"))
            return QByteArrayLiteral("image/jpeg");
        if (ext == QLatin1String("bmp"))
            return QByteArrayLiteral("image/bmp");
        // The system's table answers by name only: the file is not read for this.
        static const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            return type.name().toLatin1();
    }
    return QByteArrayLiteral("application/octet-stream");
}

QByteArray HttpText::date(std::time_t time)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[40];
    // The tm_wday and tm_mon values from gmtime_r pick the entries of the name tables; the year is
    // printed as the full number.
    const int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                     days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900,
                                     utc.tm_hour, utc.tm_min, utc.tm_sec);
    return QByteArray(text, length);
}

QString HttpText::makerHost()
{
    static const QString host = QUrl(QStringLiteral(PIXAMOOR_SITE)).host();
    return host;
}

std::optional<std::time_t> HttpText::parseDate(std::string_view text)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Tue, 05 Mar 2024 14:07:09 GMT": 29 characters in fixed places.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
        return std::nullopt;
    // Reads count decimal digits starting at position at into value, and fails on any other
    // character. For the example date, digits(12, 4, ...) gives 2024.
    const auto digits = [text](std::size_t at, std::size_t count, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    std::tm utc{};
    int month = -1;
    for (int i = 0; i < 12; ++i) {
        if (text.substr(8, 3) == months[i])
            month = i;
    }
    if (month < 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
        text[22] != ':' || !digits(5, 2, utc.tm_mday) || !digits(12, 4, utc.tm_year) ||
        !digits(17, 2, utc.tm_hour) || !digits(20, 2, utc.tm_min) || !digits(23, 2, utc.tm_sec))
        return std::nullopt;
    // A seconds value of 60 allows a leap second, which timegm carries into the next minute. The
    // weekday letters are never checked, because the date itself fixes the day.
    if (utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60)
        return std::nullopt;
    utc.tm_mon = month;
    utc.tm_year -= 1900;
    return ::timegm(&utc);
}

bool HttpText::tagMatches(std::string_view ifNoneMatch, std::string_view tag)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Each comma-separated entry is trimmed of spaces and tabs and loses a W/ prefix before it is
    // compared. For W/"a", "b" and the tag "b", the second entry matches. An empty tag matches
    // only "*".
    while (!ifNoneMatch.empty()) {
        const std::size_t comma = ifNoneMatch.find(',');
        std::string_view one = ifNoneMatch.substr(0, comma);
        ifNoneMatch = comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
        while (!one.empty() && blank(one.front()))
            one.remove_prefix(1);
        while (!one.empty() && blank(one.back()))
            one.remove_suffix(1);
        if (one == "*")
            return true;
        if (one.starts_with("W/"))
            one.remove_prefix(2);
        if (!tag.empty() && one == tag)
            return true;
    }
    return false;
}
