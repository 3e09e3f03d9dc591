#include "net/TransferFailure.h"

#include "intl/ErrorTexts.h"
#include "platform/PixError.h"

std::optional<ErrorKey> TransferFailure::key() const
{
    // Checks that refused the server come first: libcurl only says the handshake failed.
    if (hostKey == HostKey::Changed)
        return ErrorKey::HostKeyChanged;
    if (hostKey == HostKey::Unknown)
        return ErrorKey::HostKeyUnknown;
    if (certificate)
        return ErrorKey::CertUntrusted;
    // 452 and 552 come as the STOR's refusal or as the transfer's last reply.
    if (code == CURLE_REMOTE_DISK_FULL || replyCode == 452 || replyCode == 552)
        return ErrorKey::ServerFull;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return ErrorKey::NoHost;
    case CURLE_COULDNT_CONNECT:
        return ErrorKey::NoConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ErrorKey::TimedOut;
    case CURLE_LOGIN_DENIED:
        // libcurl reports any refusal of USER or PASS so. A server that wants TLS first refuses
        // USER with 534 (RFC 4217) or, as some do, 550; a wrong password gets 530.
        return replyCode == 534 || replyCode == 550 ? ErrorKey::TlsRequired : ErrorKey::LoginRefused;
    case CURLE_REMOTE_FILE_NOT_FOUND: // SFTP: no such file or path
        return ErrorKey::RemoteFolder;
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
        // FTP: 550 to STOR, or to the CWD and MKD of a folder being made.
        if (replyCode == 550)
            return ErrorKey::RemoteFolder;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

QString TransferFailure::text() const
{
    const std::optional<ErrorKey> own = key();
    if (!own)
        return reply.isEmpty() ? detail : reply;
    QList<ErrorArg> args;
    switch (*own) {
    case ErrorKey::NoHost:
        args = {host};
        break;
    case ErrorKey::NoConnect:
        args = {host, QString::number(port)};
        break;
    case ErrorKey::RemoteFolder: {
        // The folder as the remote name writes it; a bare name is in the login folder.
        const qsizetype slash = remote.lastIndexOf(u'/');
        args = {slash < 0 ? QStringLiteral("./") : remote.left(slash + 1)};
        break;
    }
    default:
        break;
    }
    QString text = ErrorText(PixError(*own, args));
    if (!reply.isEmpty())
        text += QStringLiteral("\r\n") + reply;
    return text;
}
