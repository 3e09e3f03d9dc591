/*
 * Asks the locale, the system's or a test's, for its formats on every call. It removes time-zone
 * fields and adds seconds where they are missing. The same format strings serve to write and to
 * read, so text from dateTimeText parses back under the same locale. A generation counter lets
 * callers that keep formatted text notice a new locale.
 */
#include "platform/RegionalFormat.h"

#include <QRegularExpression>
#include <atomic>
#include <optional>

namespace {
std::optional<QLocale> g_override;
std::atomic<unsigned> g_generation{0};

QLocale locale()
{
    return g_override ? *g_override : QLocale::system();
}

QString stripZone(QString f)
{
    // Drop the time-zone field and the blanks or separators left around it.
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?\\s*"));
    f.replace(zone, QStringLiteral(" "));
    return f.trimmed();
}
} // namespace

QString RegionalFormat::shortDateFormat()
{
    return locale().dateFormat(QLocale::ShortFormat);
}
QString RegionalFormat::longDateFormat()
{
    return locale().dateFormat(QLocale::LongFormat);
}
QString RegionalFormat::shortTimeFormat()
{
    return stripZone(locale().timeFormat(QLocale::ShortFormat));
}

QString RegionalFormat::longTimeFormat()
{
    QString f = stripZone(locale().timeFormat(QLocale::LongFormat));
    if (!f.contains(u's')) {
        // Some locales' long form lacks seconds: add them after the minutes.
        const qsizetype m = f.lastIndexOf(QStringLiteral("mm"));
        // For example, "h:mm AP" finds "mm" at 2 and becomes "h:mm:ss AP".
        if (m >= 0)
            f.insert(m + 2, QStringLiteral(":ss"));
    }
    return f;
}

QString RegionalFormat::shortDate(const QDate& d)
{
    return locale().toString(d, shortDateFormat());
}
QString RegionalFormat::longDate(const QDate& d)
{
    return locale().toString(d, longDateFormat());
}
QString RegionalFormat::shortTime(const QTime& t)
{
    return locale().toString(t, shortTimeFormat());
}
QString RegionalFormat::longTime(const QTime& t)
{
    return locale().toString(t, longTimeFormat());
}

QString RegionalFormat::dateTimeText(const QDateTime& dt)
{
    const QString date = shortDate(dt.date());
    if (dt.time() == QTime(0, 0))
        return date;
    return date + u' ' + longTime(dt.time());
}

QDateTime RegionalFormat::parseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QLocale loc = locale();
    // The full date-and-time form is tried first, then the date alone, which is how dateTimeText
    // writes midnight.
    QDateTime dt = loc.toDateTime(t, shortDateFormat() + u' ' + longTimeFormat());
    if (!dt.isValid()) {
        const QDate d = loc.toDate(t, shortDateFormat());
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    // A two-digit year reads as 19yy, so "00" gives 1900 and moves to 2000. Years 50 to 99 stay in
    // the 1900s.
    if (dt.isValid() && dt.date().year() < 1950 && !shortDateFormat().contains(QStringLiteral("yyyy")))
        dt = dt.addYears(100); // two-digit years are of this century
    return dt;
}

void RegionalFormat::setLocaleForTests(const QLocale& l)
{
    g_override = l;
    // This release pairs with the acquire in generation(), so a reader that sees the new count
    // also sees the new locale.
    g_generation.fetch_add(1, std::memory_order_release);
}

unsigned RegionalFormat::generation()
{
    return g_generation.load(std::memory_order_acquire);
}
