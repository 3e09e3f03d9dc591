#include "net/UpdateFetch.h"

#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "net/Reach.h"
#include "net/TransferBound.h"
#include "net/TransferFailure.h"
#include "platform/PixError.h"

#include <QHostAddress>
#include <QUrl>
#include <curl/curl.h>
#include <sys/socket.h>

#include <exception>
#include <mutex>

namespace {
// A server that sends nothing for this long counts as gone, as any transfer's.
constexpr int kNoAnswerS = 30;
constexpr int kMaxRedirects = 10;

struct Transfer
{
    CURL* handle = nullptr;
    QByteArray body;
    TransferBound* bound = nullptr;
    const std::function<bool(const QString&)>* mayReach = nullptr;
};

bool isRedirect(long status)
{
    return status >= 300 && status < 400;
}

size_t keepFirstBytes(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t offered = size * count;
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (isRedirect(status))
        return offered; // the page of a redirect is not the answer
    const auto room = static_cast<size_t>(UpdateFetch::kMaxAnswer - t->body.size());
    const size_t kept = std::min(offered, room);
    t->body.append(data, static_cast<qsizetype>(kept));
    // Fewer bytes than offered ends the transfer: there is no second read.
    return kept;
}

size_t hearHeader(char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->bound->heard();
    return size * count;
}

// Every connection, a proxy's too, goes only where the hosts allowed are.
curl_socket_t openAllowedSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    const auto* t = static_cast<Transfer*>(user);
    if (!(*t->mayReach)(QHostAddress(&address->addr).toString()))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

QString failure(const QString& description)
{
    return Msg(QStringLiteral("NetError")) + QStringLiteral("\r\n\r\n") + description;
}

struct EasyHandle
{
    CURL* handle = curl_easy_init();
    ~EasyHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};
} // namespace

bool UpdateFetch::isWebAddress(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

void UpdateFetch::initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

UpdateFetch::Result UpdateFetch::fetch(const QString& url, const std::atomic_bool& abort,
                                       const std::function<bool(const QString&)>& mayReach)
{
    Result result;
    try {
        EasyHandle easy;
        if (!easy.handle) {
            result.error = failure(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
            return result;
        }
        CURL* h = easy.handle;
        TransferBound bound(kNoAnswerS, &abort);
        Transfer transfer;
        transfer.handle = h;
        transfer.bound = &bound;
        transfer.mayReach = &mayReach;
        char errorText[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // Only web addresses, for the request and for every redirect: an answer naming a local
        // file or another protocol is never fetched. Redirects are followed here, one by one, so
        // that each address is checked before it is even looked up.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // An error status is a failure, not an answer: its page is never read as a version.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(kNoAnswerS));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepFirstBytes);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, hearHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        bound.install(h);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openAllowedSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);

        QString address = url;
        for (int redirects = 0;; ++redirects) {
            if (!isWebAddress(address)) {
                result.error = failure(MsgFmt(QStringLiteral("UpdateRefused"), {address}));
                return result;
            }
            const QUrl parsed(address);
            TransferFailure failed;
            failed.host = parsed.host();
            failed.port = parsed.port(parsed.scheme().toLower() == QLatin1String("https") ? 443 : 80);
            // A host out of reach fails as a name that does not resolve, without asking anyone.
            if (Reach::neverResolves(failed.host) || !mayReach(failed.host)) {
                failed.code = CURLE_COULDNT_RESOLVE_HOST;
                failed.detail = QString::fromUtf8(curl_easy_strerror(failed.code));
                result.error = failure(failed.text());
                return result;
            }
            const QByteArray bytes = address.toUtf8();
            curl_easy_setopt(h, CURLOPT_URL, bytes.constData());
            transfer.body.clear();
            errorText[0] = '\0';
            bound.restart();
            const CURLcode code = curl_easy_perform(h);
            if (abort.load()) {
                result.aborted = true;
                return result;
            }
            if (bound.noAnswer(h, code)) {
                result.error = failure(bound.noAnswerText());
                return result;
            }
            // The write callback refusing the bytes past the limit ends the transfer this way.
            const bool cutAtLimit = code == CURLE_WRITE_ERROR && transfer.body.size() == kMaxAnswer;
            if (code != CURLE_OK && !cutAtLimit) {
                failed.code = code;
                failed.detail =
                    errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
                result.error = failure(failed.text());
                return result;
            }
            long status = 0;
            char* next = nullptr;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
            if (!isRedirect(status) || !next)
                break;
            if (redirects == kMaxRedirects) {
                result.error = failure(QString::fromUtf8(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)));
                return result;
            }
            address = QString::fromUtf8(next);
        }
        result.answer = transfer.body;
    } catch (const std::exception& e) {
        result.error = failure(ErrorText(e));
    } catch (...) {
        result.error = failure(QString());
    }
    return result;
}
