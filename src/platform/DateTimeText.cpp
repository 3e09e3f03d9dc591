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
