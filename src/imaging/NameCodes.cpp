/*
 * Expands a name pattern one '/'-separated part at a time. In each part, {field} codes become
 * zero-padded numbers first. A part that holds '%' then gets its corner-text codes expanded, is
 * trimmed, and has its forbidden characters replaced with '-'. The parts are then joined again
 * with '/'.
 */
#include "imaging/NameCodes.h"

#include "imaging/CornerCodes.h"

#include <QRegularExpression>

namespace {
QString zeros(int value, int width)
{
    // zeros(7, 2) gives "07"; the width is a minimum, so a wider value is not cut.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// One left-to-right pass: a field's digits are never read again as a code.
QString expandFields(const QString& part, const QDateTime& when)
{
    static const QRegularExpression field(QStringLiteral("\\{(yyyy|MM|dd|HH|mm|ss)\\}"));
    const QDate date = when.date();
    const QTime time = when.time();
    QString result;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = field.globalMatch(part); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // This copies the literal text between matches; an unknown "{xx}" is never matched, so it
        // passes through here unchanged.
        result += part.mid(from, m.capturedStart() - from);
        const QStringView code = m.capturedView(1);
        if (code == u"yyyy")
            result += zeros(date.year(), 4);
        else if (code == u"MM")
            result += zeros(date.month(), 2);
        else if (code == u"dd")
            result += zeros(date.day(), 2);
        else if (code == u"HH")
            result += zeros(time.hour(), 2);
        else if (code == u"mm")
            result += zeros(time.minute(), 2);
        else
            result += zeros(time.second(), 2);
        from = m.capturedEnd();
    }
    return result + part.mid(from);
}
} // namespace

QString ExpandNameCodes(const QString& pattern, const QDateTime& when)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f\\x7f]"));
    QStringList parts = pattern.split(u'/');
    for (QString& part : parts) {
        // Fields first: their digits never form a corner-text code.
        if (part.contains(u'{'))
            part = expandFields(part, when);
        // A part with no '%' is neither trimmed nor cleaned of forbidden characters.
        if (!part.contains(u'%'))
            continue;
        part = ExpandCornerCodes(part, when).trimmed();
        // Regional formats can hold separators, such as "12:30" becoming "12-30"; a '/' from a
        // code becomes '-' too, so a code never adds a folder level.
        part.replace(forbidden, QStringLiteral("-"));
    }
    return parts.join(u'/');
}
