#include "platform/DateTimeText.h"

#include "platform/RegionalFormat.h"
#include "platform/Win1252.h"

namespace {
const QString kFixedDate = QStringLiteral("yyyy-MM-dd");
const QString kFixedDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

bool fitsWin1252(const QString& text)
{
    return Win1252::decode(Win1252::encode(text)) == text;
}

// Decided for the locale, not for each value, so that one file holds one form: a morning and an
// evening time, as some locales mark them with words of their own.
bool regionalFits()
{
    const QDate day(2000, 12, 28);
    return fitsWin1252(RegionalFormat::dateTimeText(QDateTime(day, QTime(1, 2, 3)))) &&
           fitsWin1252(RegionalFormat::dateTimeText(QDateTime(day, QTime(23, 58, 58))));
}
} // namespace

QString DateTimeText::format(const QDateTime& dt)
{
    if (regionalFits())
        return RegionalFormat::dateTimeText(dt);
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(kFixedDate);
    return dt.toString(kFixedDateTime);
}

QString DateTimeText::now()
{
    struct Second
    {
        qint64 second = -1;
        unsigned generation = 0;
        bool midnight = false; // the second starts the day
        QString text;
    };
    thread_local Second kept;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000;
    const unsigned generation = RegionalFormat::generation();
    if (second != kept.second || generation != kept.generation) {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(second);
        kept = Second{second, generation, start.time() == QTime(0, 0), format(start)};
    }
    // Only the day's very first millisecond is exactly midnight, written as the date alone; the
    // rest of that second has its time, as a clock read to the millisecond gives it.
    if (kept.midnight && ms % 1000 != 0)
        return format(QDateTime::fromMSecsSinceEpoch(ms));
    return kept.text;
}

QDateTime DateTimeText::parse(const QString& text)
{
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, kFixedDateTime);
    if (dt.isValid())
        return dt;
    const QDate d = QDate::fromString(t, kFixedDate);
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    return RegionalFormat::parseDateTime(t);
}
