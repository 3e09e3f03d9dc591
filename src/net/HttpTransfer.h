#pragma once

#include "net/FtpSettings.h"
#include "net/FtpUpload.h"
#include "net/FtpsCertificateCheck.h"
#include "net/TransferBound.h"
#include "net/UploadSource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <curl/curl.h>
#include <functional>
#include <memory>

// The HTTP requests of one upload run (S3, WebDAV) over one kept connection. Blocks; any thread,
// one at a time. An https:// server's certificate is checked as FTPS checks it.
class HttpTransfer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray url; // encoded
        QList<QByteArray> headers;
        UploadSource* body = nullptr; // sent from its start with the request when given
        QByteArray awsSigV4;          // "aws:amz:REGION:s3": signed with user and password
        bool login = false;           // Basic or Digest, as the server asks
    };
    struct Reply
    {
        CURLcode code = CURLE_OK;
        int status = 0;
        QString statusLine; // "HTTP/1.1 403 Forbidden"
        QByteArray body;    // its first kKeptBody bytes
        bool accepted() const { return code == CURLE_OK && status >= 200 && status < 300; }
    };
    static constexpr qsizetype kKeptBody = 64 * 1024;
    // Why one step did not go through; no text when it did.
    struct Failure
    {
        QString text;
        QString kind;
        CURLcode code = CURLE_OK;
    };
    using Store = std::function<Failure(const QString& name)>;

    // A run that ended in a failure: its text and the kind that tells repeats apart.
    static FtpUpload::Result failed(const QString& text, const QString& kind);
    // One picture's run: the live name first (the archive copy of a picture that is not shown is
    // worth less), then the archive copy, whose failure is only noted under its shown name.
    FtpUpload::Result storePicture(const QString& live, const QString& archive, const Store& storeLive,
                                   const Store& storeArchive, const QString& shownArchive);

    // host: the name the certificate must bear. cancel, when given, ends a transfer soon once set.
    // A server silent for readTimeoutS ends a request.
    HttpTransfer(const FtpSettings& settings, const QString& host, const std::atomic<bool>* cancel);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    bool valid() const { return m_curl != nullptr; }
    void setCredentials(const QByteArray& user, const QByteArray& password);

    Reply perform(const Request& request);

    // Why a request got no answer (code not CURLE_OK), in the active language for the common
    // failures, with the certificate's fingerprint when no authority vouches for it. A silent
    // server's code is always CURLE_OPERATION_TIMEDOUT.
    QString transportError(const Reply& reply) const;

    const FtpsCertificateCheck& certificate() const { return m_certificate; }

private:
    struct CurlDeleter
    {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };

    static size_t readBody(char* buffer, size_t size, size_t count, void* user);
    static int seekBody(void* user, curl_off_t offset, int origin);
    static size_t keepBody(char* buffer, size_t size, size_t count, void* user);
    static size_t keepStatus(char* buffer, size_t size, size_t count, void* user);

    const FtpSettings& m_s;
    const std::atomic<bool>* m_cancel;
    TransferBound m_bound;
    bool m_noAnswer = false; // the last request ended in the server's silence
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    FtpsCertificateCheck m_certificate;
    QByteArray m_user;
    QByteArray m_password;
    UploadSource* m_body = nullptr;
    Reply m_reply;
    QByteArray m_url; // of the last request
};
