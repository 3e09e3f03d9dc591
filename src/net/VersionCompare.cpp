/*
 * Compares version texts: dotted decimals field by field as numbers of any length, anything else
 * by its Windows-1252 bytes, the result always reduced to -1, 0 or 1.
 */
#include "net/VersionCompare.h"

#include "platform/Win1252.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {
bool isDottedNumbers(const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return dotted.match(text).hasMatch();
}

// Digits of any length compared as numbers: leading zeros dropped, then the longer is greater.
int compareNumbers(QStringView a, QStringView b)
{
    // Stripping stops at one digit, so "007" compares as "7" and "000" as "0"; equal lengths then
    // compare digit by digit.
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}
} // namespace

int CompareVersions(const QString& a, const QString& b)
{
    if (!isDottedNumbers(a) || !isDottedNumbers(b)) {
        const QByteArray x = Win1252::encode(a);
        const QByteArray y = Win1252::encode(b);
        return sign(x.compare(y));
    }
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    const qsizetype fields = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < fields; ++i) {
        const QString p = i < x.size() ? x.at(i) : QStringLiteral("0");
        const QString q = i < y.size() ? y.at(i) : QStringLiteral("0");
        if (const int c = compareNumbers(p, q))
            return sign(c);
    }
    return 0;
}
