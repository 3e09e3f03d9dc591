/*
 * Builds the support page's link. kernelNumbers cuts uname's release to three numbers and
 * prettyName reads an os-release file. osText joins both with the platform number, and
 * systemOsText gathers them from the running system. link appends the version and that text to the
 * contact page's address.
 */
#include "net/ContactLink.h"

#include "net/UrlEncode.h"
#include "platform/MakerSite.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sys/utsname.h>

namespace {
// The value of a shell-style assignment: one pair of quotes removed, backslash escapes undone.
QString unquote(const QString& value)
{
    QString v = value.trimmed();
    // Quotes come off only when both ends hold the same quote character; 'x" keeps both.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash is dropped and the next character kept as it is: \"a\" gives "a". A lone
        // trailing backslash stays.
        if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size())
            ++i;
        out += v.at(i);
    }
    return out;
}
} // namespace

QString ContactLink::kernelNumbers(const QString& release)
{
    // Anchored at the start, so "6.1.0-18-amd64" captures 6, 1 and 0, and "6" captures only the
    // first group.
    static const QRegularExpression leading(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?"));
    const QRegularExpressionMatch m = leading.match(release);
    QStringList numbers;
    for (int i = 1; i <= 3; ++i) {
        const QString n = m.hasMatch() ? m.captured(i) : QString();
        // As decimal numbers: no leading zeros, and a missing number is 0.
        numbers << QString::number(n.isEmpty() ? 0 : n.toULongLong());
    }
    return numbers.join(QLatin1Char('.'));
}

QString ContactLink::prettyName(const QString& osReleasePath)
{
    QFile file(osReleasePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 64 KiB are read; entries past them are never seen.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("PRETTY_NAME=")))
            return unquote(trimmed.mid(int(sizeof "PRETTY_NAME=") - 1));
    }
    return {};
}

QString ContactLink::osText(const QString& kernelRelease, const QString& prettyName)
{
    return kernelNumbers(kernelRelease) + QStringLiteral(" P") + QString::number(kPlatformLinux) +
           QStringLiteral(" - ") + UrlEncode(prettyName);
}

QString ContactLink::systemOsText(const QString& osReleasePath)
{
    utsname names{};
    // When uname fails, the release is empty and reads as "0.0.0".
    const QString release = uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
    QString pretty;
    // A given path is read alone, with no fallback.
    if (!osReleasePath.isEmpty()) {
        pretty = prettyName(osReleasePath);
    } else {
        pretty = prettyName(QStringLiteral("/etc/os-release"));
        if (pretty.isEmpty())
            pretty = prettyName(QStringLiteral("/usr/lib/os-release"));
    }
    return osText(release, pretty);
}

QString ContactLink::link(const QString& displayVersion, const QString& osText)
{
    // osText goes in as it stands; osText itself already encoded its pretty name.
    return MakerSite::contactPage() + UrlEncode(displayVersion) + QStringLiteral("&os=") + osText;
}
