#include "imaging/CornerCodes.h"

#include "platform/RegionalFormat.h"

namespace {
// Control characters and the blank, as the settings file's texts were trimmed.
QString trimControls(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 32)
        --end;
    return s.mid(begin, end - begin);
}
} // namespace

QString ExpandCornerCodes(const QString& text, const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    // QString::replace scans left to right and never looks again at what it has inserted; "%dt"
    // goes first so that "%d" cannot take its first two characters.
    QString dateTime = RegionalFormat::shortDate(date);
    if (time != QTime(0, 0))
        dateTime += u' ' + RegionalFormat::longTime(time);
    QString s = text;
    s.replace(QStringLiteral("%dt"), dateTime);
    s.replace(QStringLiteral("%d"), RegionalFormat::shortDate(date));
    s.replace(QStringLiteral("%t"), RegionalFormat::shortTime(time));
    s.replace(QStringLiteral("%ld"), RegionalFormat::longDate(date));
    s.replace(QStringLiteral("%lt"), RegionalFormat::longTime(time));
    return u' ' + trimControls(s) + u' ';
}

QString ExpandCornerCodes(const QString& text)
{
    return ExpandCornerCodes(text, QDateTime::currentDateTime());
}
