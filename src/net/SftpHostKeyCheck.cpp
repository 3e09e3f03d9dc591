/*
 * Checks an SFTP server's host key against the user's known_hosts through libcurl's key callback,
 * and records a refused key so that the user can trust it. install points the handle at the file
 * and at checkHostKey, with this object as the callback's data. The callback rejects any key that
 * is not an exact match and stores its known_hosts line, its SHA256 fingerprint and whether
 * another key was on file. trust later appends such a line to known_hosts.
 */
#include "net/SftpHostKeyCheck.h"

#include "platform/PixError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A key blob starts with a 4-byte big-endian length followed by the type name, such as 7 then
// "ssh-rsa". A short blob, or a length that is zero, over 64 or past the end, gives an empty type.
QString keyTypeName(const QByteArray& blob)
{
    if (blob.size() < 4)
        return QString();
    const quint32 length = qFromBigEndian<quint32>(blob.constData());
    if (length == 0 || length > quint32(blob.size() - 4) || length > 64)
        return QString();
    return QString::fromLatin1(blob.mid(4, int(length)));
}
} // namespace

SftpHostKeyCheck::SftpHostKeyCheck(const QString& host, int port)
    : m_hostSpec(port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port))
{
}

void SftpHostKeyCheck::install(CURL* h)
{
    // The encoded path is kept in a member for as long as the handle uses this object.
    m_knownHosts = QFile::encodeName(knownHostsPath());
    curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, m_knownHosts.constData());
    curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, checkHostKey);
    curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, this);
}

int SftpHostKeyCheck::checkHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
                                   void* arg)
{
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    auto* check = static_cast<SftpHostKeyCheck*>(arg);
    if (found) {
        // A len of zero means the key is zero-terminated base64 text; otherwise it is len raw
        // bytes.
        const QByteArray blob = found->len ? QByteArray(found->key, qsizetype(found->len))
                                           : QByteArray::fromBase64(QByteArray(found->key));
        const QString type = keyTypeName(blob);
        check->m_line = check->m_hostSpec + u' ' + type + u' ' + QString::fromLatin1(blob.toBase64());
        QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
        // Padding is dropped, as ssh prints fingerprints without '='.
        while (digest.endsWith('='))
            digest.chop(1);
        check->m_fingerprint = type + QStringLiteral(" SHA256:") + QString::fromLatin1(digest);
    }
    // A mismatch means known_hosts holds another key for this host; a key that is simply missing
    // leaves changed false.
    check->m_changed = match == CURLKHMATCH_MISMATCH;
    // Any key that is not an exact match is rejected, so the transfer fails and the caller can
    // offer the stored line.
    return CURLKHSTAT_REJECT;
}

QString SftpHostKeyCheck::sshFolder()
{
    return QDir::homePath() + QStringLiteral("/.ssh/");
}

QString SftpHostKeyCheck::knownHostsPath()
{
    return sshFolder() + QStringLiteral("known_hosts");
}

void SftpHostKeyCheck::trust(const QString& knownHostsLine)
{
    // Control characters, including a newline, are refused so that one call can add only one line.
    const bool control = std::any_of(knownHostsLine.begin(), knownHostsLine.end(),
                                     [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
    if (knownHostsLine.isEmpty() || control)
        throw PixError(ErrorKey::HostKey);
    const QString folder = sshFolder();
    if (!QFileInfo(folder).isDir()) {
        // mkpath makes only the parent of ~/.ssh; mkdir makes the .ssh folder itself so that it
        // gets mode 0700.
        QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).path()); // the home folder itself
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            throw PixError(ErrorKey::CreateFolder, {folder});
    }
    const QString path = knownHostsPath();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PixError(ErrorKey::OpenFile, {path, ErrorArg::system(errno)});
    // A file that does not end with a line break gets one first, so the new line stands alone.
    QByteArray line = knownHostsLine.toUtf8() + '\n';
    QFile existing(path);
    // The last byte is read through a second handle; an empty file needs no leading break.
    if (existing.open(QIODevice::ReadOnly) && existing.size() > 0 && existing.seek(existing.size() - 1)) {
        char last = '\n';
        if (existing.getChar(&last) && last != '\n')
            line.prepend('\n');
    }
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    // A short write counts as a failure.
    const bool ok = written == ssize_t(line.size());
    const int closed = ::close(fd);
    if (!ok || closed != 0)
        throw PixError(ErrorKey::WriteFile, {path, ErrorArg::system(errno)});
}
