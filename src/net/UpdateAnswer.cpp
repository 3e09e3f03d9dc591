/*
 * Parses the version page's answer: parse() decodes the lines, then uses value() for the URL and
 * version entries and isVersion() to accept only a dotted number.
 */
#include "net/UpdateAnswer.h"

#include "platform/Win1252.h"

#include <QRegularExpression>

UpdateAnswer UpdateAnswer::parse(const QByteArray& bytes)
{
    UpdateAnswer answer;
    answer.lines = Win1252::decodeLines(bytes);
    if (const std::optional<QString> url = answer.value(QStringLiteral("URL"))) {
        answer.hasUrl = true;
        answer.url = QString(*url).replace(QStringLiteral("_soft_"), QStringLiteral("pixamoor"));
    }
    // A single line is the version itself; otherwise SizeFTP carries it, and a missing entry gives
    // empty text that isVersion rejects.
    const QString announced = answer.lines.size() == 1
                                  ? answer.lines.first()
                                  : answer.value(QStringLiteral("SizeFTP")).value_or(QString());
    if (isVersion(announced.trimmed()))
        answer.version = announced.trimmed();
    return answer;
}

bool UpdateAnswer::isVersion(const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return dotted.match(text).hasMatch();
}

std::optional<QString> UpdateAnswer::value(const QString& name) const
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the text before the first '=' is compared, so "url=a=b" yields "a=b".
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return std::nullopt;
}
