#include "net/UpdateFetch.h"

#include "intl/Language.h"
#include "platform/PixError.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

namespace {
constexpr long kConnectTimeoutS = 60;
// A server that sends nothing for this long counts as gone, as with a receive timeout.
constexpr long kStallTimeoutS = 60;
constexpr long kMaxRedirects = 10;

struct Transfer
{
    QByteArray body;
    const std::atomic_bool* abort = nullptr;
};

size_t keepFirstBytes(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t offered = size * count;
    const auto room = static_cast<size_t>(UpdateFetch::kMaxAnswer - t->body.size());
    const size_t kept = std::min(offered, room);
    t->body.append(data, static_cast<qsizetype>(kept));
    // Fewer bytes than offered ends the transfer: there is no second read.
    return kept;
}

int stopWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->abort->load() ? 1 : 0;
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

void UpdateFetch::initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

UpdateFetch::Result UpdateFetch::fetch(const QString& url, const std::atomic_bool& abort)
{
    Result result;
    try {
        EasyHandle easy;
        if (!easy.handle) {
            result.error = failure(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
            return result;
        }
        CURL* h = easy.handle;
        Transfer transfer;
        transfer.abort = &abort;
        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray address = url.toUtf8();

        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        // An error status is a failure, not an answer: its page is never read as a version.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallTimeoutS);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepFirstBytes);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stopWhenAsked);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

        const CURLcode code = curl_easy_perform(h);
        if (abort.load()) {
            result.aborted = true;
            return result;
        }
        // The write callback refusing the bytes past the limit ends the transfer this way.
        const bool cutAtLimit = code == CURLE_WRITE_ERROR && transfer.body.size() == kMaxAnswer;
        if (code != CURLE_OK && !cutAtLimit) {
            result.error = failure(errorText[0] ? QString::fromUtf8(errorText)
                                                : QString::fromUtf8(curl_easy_strerror(code)));
            return result;
        }
        result.answer = transfer.body;
    } catch (const std::exception& e) {
        result.error = failure(PixError::textOf(e));
    } catch (...) {
        result.error = failure(QString());
    }
    return result;
}
