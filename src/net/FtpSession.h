#pragma once

#include "net/FtpSettings.h"
#include "net/FtpsCertificateCheck.h"
#include "net/SftpHostKeyCheck.h"
#include "net/TransferBound.h"
#include "net/UploadSource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <curl/curl.h>
#include <memory>

// One connection to an FTP, FTPS or SFTP server, kept for the steps of one upload run and closed
// (QUIT) at its end. Blocks; any thread, one at a time.
class FtpSession
{
public:
    // What a store sends, rewound for each: a fallback or an archive copy sends it again.
    using Source = UploadSource;
    enum class Step { Store, StoreCreatingFolders, Commands };

    // cancel, when given, ends a transfer soon once set. A server silent for readTimeoutS ends a step.
    FtpSession(const FtpSettings& settings, const std::atomic<bool>* cancel);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    bool valid() const { return m_curl != nullptr; }
    bool sftp() const { return m_s.protocol == FtpProtocol::Sftp; }
    void setCredentials(const QByteArray& user, const QByteArray& password);

    // One transfer or command list on the session's connection. With a store, commands run after it.
    CURLcode perform(Step step, const QString& remote, Source* source,
                     const QList<QByteArray>& commands = {});

    // What went wrong in the last step: the common failures in the active language, followed by
    // the server's own words when it refused.
    QString errorText(CURLcode code) const;
    // Tells repeats of one failure from a new one: the kind of failure and the reply's code.
    QString failureKind(CURLcode code) const;

    const FtpsCertificateCheck& certificate() const { return m_certificate; }
    const SftpHostKeyCheck& hostKey() const { return m_hostKey; }

private:
    // The server's replies, which libcurl hands over as header lines. A reply may run over several
    // lines ("530-...", then "530 ..."); the newest refusal is kept whole until a later reply
    // accepts.
    struct Replies
    {
        QStringList current;
        QString refusal;
        int refusalCode = 0;
    };
    struct CurlDeleter
    {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };

    static size_t readChunk(char* buffer, size_t size, size_t count, void* user);
    static size_t keepReply(char* buffer, size_t size, size_t count, void* user);
    void setSshLogin(CURL* h);

    const FtpSettings& m_s;
    TransferBound m_bound;
    bool m_noAnswer = false; // the last step ended in the server's silence
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    Replies m_replies;
    QString m_remote; // of the last step
    QString m_urlError;
    FtpsCertificateCheck m_certificate;
    SftpHostKeyCheck m_hostKey;
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_keyFile;
    QByteArray m_publicKeyFile;
};
