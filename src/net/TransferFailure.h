#pragma once

#include "platform/ErrorKey.h"

#include <QString>
#include <curl/curl.h>
#include <optional>

// A failed transfer (FTP, FTPS, SFTP, HTTP) told in the active language. The common failures get
// words of their own, chosen from libcurl's code, the FTP server's reply code and the host key
// check, never from libcurl's English; the server's own reply follows them on a line of its own.
// Any other failure keeps the server's reply, else libcurl's words.
struct TransferFailure
{
    enum class HostKey { Fine, Unknown, Changed };

    CURLcode code = CURLE_OK;
    int replyCode = 0; // the FTP reply that refused, 0 when none did
    QString reply;     // that reply's lines, joined by CR LF
    QString host;
    int port = 0;
    QString remote;           // the remote file of the step that failed
    bool certificate = false; // the TLS handshake failed on the server's certificate
    HostKey hostKey = HostKey::Fine;
    QString detail; // libcurl's own account, for failures without words of their own

    // The message key of the failure's own words, when it has some.
    std::optional<ErrorKey> key() const;
    QString text() const;
};
