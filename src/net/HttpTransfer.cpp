/*
 * Runs the HTTP requests of an upload over one libcurl easy handle, which keeps its connection
 * between requests. The constructor sets the options shared by every request and points libcurl's
 * callbacks at members. readBody and seekBody read the current body through m_body; keepBody and
 * keepStatus fill m_reply, and keepStatus also tells m_bound that the server spoke. perform sets
 * the per-request options and runs the request. transportError then explains a failed reply from
 * the URL and error text that perform left behind.
 */
#include "net/HttpTransfer.h"

#include "net/Reach.h"
#include "net/TransferFailure.h"

#include <QRegularExpression>
#include <QUrl>
#include <cstring>
#include <mutex>

namespace {
struct ListDeleter
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SList = std::unique_ptr<curl_slist, ListDeleter>;

void initCurlOnce()
{
    static std::once_flag once;
    // Global libcurl setup runs once per process, however many transfers are made and from
    // whichever threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

HttpTransfer::HttpTransfer(const FtpSettings& s, const QString& host, const std::atomic<bool>* cancel)
    : m_s(s), m_cancel(cancel), m_bound(s.readTimeoutS, cancel), m_certificate(s.trustedCert, host.toUtf8())
{
    initCurlOnce();
    m_curl.reset(curl_easy_init());
    if (!m_curl)
        return;
    // Set once for the handle: the requests of a run share the connection and the login the
    // server chose at the first of them.
    CURL* h = m_curl.get();
    const long readTimeout = m_s.readTimeoutS;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");      // whatever http_proxy or all_proxy say
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L); // what is signed is what is sent
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_s.connectTimeoutMs));
    // A stalled server, and one that trickles: the whole request has its bound too.
    m_bound.install(h);
    // The whole request may last the connect time plus twice the read timeout: with 10000 ms and
    // 30 s, that is 70000 ms.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(m_s.connectTimeoutMs) + readTimeout * 2000);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
    // The data pointer is the address of m_body, not its value, so each request's body reaches the
    // callbacks without setting this option again.
    curl_easy_setopt(h, CURLOPT_READDATA, &m_body);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, seekBody); // a login that asks again rewinds it
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &m_body);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_reply);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, keepStatus);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    m_certificate.installVerification(h);
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::setCredentials(const QByteArray& user, const QByteArray& password)
{
    m_user = user;
    m_password = password;
}

size_t HttpTransfer::readBody(char* buffer, size_t size, size_t count, void* user)
{
    // With no body set, the upload is empty: returning 0 ends it.
    auto* body = *static_cast<UploadSource**>(user);
    if (!body)
        return 0;
    const qint64 n = body->read(buffer, qint64(size * count));
    // A read error from the source aborts the transfer instead of ending the upload early.
    return n < 0 ? size_t(CURL_READFUNC_ABORT) : size_t(n);
}

int HttpTransfer::seekBody(void* user, curl_off_t offset, int origin)
{
    auto* body = *static_cast<UploadSource**>(user);
    // Only a rewind to an absolute offset is served. Any other origin, or a source that cannot
    // seek, is reported to libcurl as not seekable.
    if (origin != SEEK_SET || !body || !body->seek(offset))
        return CURL_SEEKFUNC_CANTSEEK;
    return CURL_SEEKFUNC_OK;
}

size_t HttpTransfer::keepBody(char* buffer, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    auto* reply = static_cast<Reply*>(user);
    // Only the start of an answer tells what went wrong; the rest is read and dropped.
    const qsizetype room = kKeptBody - reply->body.size();
    // Nothing is added once 64 KiB are kept, but the full count is always returned, so libcurl
    // does not treat the dropped bytes as a failure. With 60 KiB kept and a 10 KiB piece, 4 KiB
    // are appended.
    if (room > 0)
        reply->body.append(buffer, std::min<qsizetype>(room, qsizetype(n)));
    return n;
}

size_t HttpTransfer::keepStatus(char* buffer, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    auto* transfer = static_cast<HttpTransfer*>(user);
    // Every header line counts toward the silence bound as word from the server.
    transfer->m_bound.heard();
    Reply* reply = &transfer->m_reply;
    if (n > 5 && memcmp(buffer, "HTTP/", 5) == 0) {
        // The last status line counts: "100 Continue" and a login's 401 come before it.
        reply->statusLine = QString::fromUtf8(buffer, qsizetype(n)).trimmed();
        // Clearing the body at each status line keeps only the final answer's body.
        reply->body.clear();
    }
    return n;
}

HttpTransfer::Reply HttpTransfer::perform(const Request& request)
{
    CURL* h = m_curl.get();
    // All per-request state is reset first, so nothing from the previous request leaks into this
    // reply or into transportError.
    m_errorBuffer[0] = 0;
    m_reply = Reply();
    m_noAnswer = false;
    m_url = request.url;
    // A name that never resolves, or one out of reach, fails as not found without asking anyone.
    if (!Reach::systemAllows(QUrl::fromEncoded(request.url).host())) {
        m_reply.code = CURLE_COULDNT_RESOLVE_HOST;
        return std::move(m_reply);
    }
    m_body = request.body;
    // The body is sent from its start even if it was read before. A source that cannot rewind
    // fails the request before anything is sent.
    if (m_body && !m_body->seek(0)) {
        m_reply.code = CURLE_READ_ERROR;
        return std::move(m_reply);
    }
    SList headers;
    for (const QByteArray& header : request.headers)
        headers.reset(curl_slist_append(headers.release(), header.constData()));

    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(h, CURLOPT_UPLOAD, request.body ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body ? request.body->size() : -1));
    // PUT is libcurl's own upload verb; any other is named.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST,
                     request.method == "PUT" ? nullptr : request.method.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_password.constData());
    if (!request.awsSigV4.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, request.awsSigV4.constData());
    } else {
        // Without SigV4, signing from an earlier request is switched off, and login chooses
        // between Basic or Digest and no authentication at all.
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPAUTH,
                         request.login ? long(CURLAUTH_BASIC | CURLAUTH_DIGEST) : long(CURLAUTH_NONE));
    }
    m_bound.restart();
    m_reply.code = curl_easy_perform(h);
    m_noAnswer = m_bound.noAnswer(h, m_reply.code);
    if (m_noAnswer) // one failure, whichever wait noticed it
        m_reply.code = CURLE_OPERATION_TIMEDOUT;
    long status = 0;
    // The status stays 0 when no status line came, so accepted() is false for such a reply.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    m_reply.status = int(status);
    // The list goes with this request: never leave the handle pointing at it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    return std::move(m_reply);
}

QString HttpTransfer::transportError(const Reply& reply) const
{
    if (m_noAnswer)
        return m_bound.noAnswerText();
    const QUrl url = QUrl::fromEncoded(m_url);
    TransferFailure failure;
    failure.code = reply.code;
    failure.host = url.host();
    // A URL without a port is shown with its scheme's default: 443 for https and 80 otherwise.
    failure.port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    failure.remote = url.path();
    const bool certificate = m_certificate.isCertificateFailure(reply.code);
    failure.certificate = certificate;
    QString detail = QString::fromUtf8(m_errorBuffer).trimmed();
    static const QRegularExpression errnoTail(QStringLiteral("\\s*\\(errno:? \\d+\\)"));
    // The errno suffix is cut from libcurl's text, so "Connection reset (errno 104)" becomes
    // "Connection reset". An empty buffer falls back to the code's generic text.
    detail.remove(errnoTail);
    failure.detail = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(reply.code)) : detail;
    QString text = failure.text();
    if (certificate && !m_certificate.seen().isEmpty())
        text += QStringLiteral(" (SHA-256 %1)").arg(m_certificate.seen());
    return text;
}

FtpUpload::Result HttpTransfer::failed(const QString& text, const QString& kind)
{
    FtpUpload::Result result;
    result.outcome = FtpUpload::Result::Outcome::Failed;
    result.error = text;
    result.failureKind = kind;
    return result;
}

FtpUpload::Result HttpTransfer::storePicture(const QString& live, const QString& archive,
                                             const Store& storeLive, const Store& storeArchive,
                                             const QString& shownArchive)
{
    using Outcome = FtpUpload::Result::Outcome;
    FtpUpload::Result result;
    // With no live name, only the archive copy is stored. Cancellation is checked after the store,
    // so a cancelled run is never reported as a failure.
    Failure failure = live.isEmpty() ? storeArchive(archive) : storeLive(live);
    if (m_cancel && m_cancel->load()) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (!failure.text.isEmpty()) {
        result = failed(failure.text, failure.kind);
        if (m_certificate.isCertificateFailure(failure.code))
            result.unknownCert = m_certificate.seen();
        return result;
    }
    result.outcome = Outcome::Uploaded;
    // The archive copy of a shown picture is stored second. Its failure leaves the outcome
    // Uploaded and only fills archiveError.
    if (!live.isEmpty() && !archive.isEmpty()) {
        failure = storeArchive(archive);
        if (m_cancel && m_cancel->load())
            result.outcome = Outcome::Cancelled;
        else if (!failure.text.isEmpty())
            result.archiveError = shownArchive + QStringLiteral(" : ") + failure.text;
    }
    return result;
}
