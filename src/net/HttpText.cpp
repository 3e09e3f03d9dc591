#include "net/HttpText.h"

#include "BuildConfig.h"

#include <QMimeDatabase>
#include <QUrl>

QByteArray HttpText::contentType(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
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
