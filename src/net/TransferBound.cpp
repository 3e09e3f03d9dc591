#include "net/TransferBound.h"

#include "intl/ErrorTexts.h"
#include "platform/PixError.h"

#include <sys/socket.h>
#include <unistd.h>

TransferBound::TransferBound(int seconds, const std::atomic<bool>* cancel)
    : m_seconds(seconds), m_cancel(cancel), m_last(std::chrono::steady_clock::now())
{
}

void TransferBound::install(CURL* handle, bool cutOnEnd)
{
    m_cutOnEnd = cutOnEnd;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    // libcurl's own limits say the same where they apply; this bound covers the waits they do not.
    // Where the connection must be cut, only this bound may end a step: libcurl's would not cut it.
    if (!cutOnEnd) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(m_seconds));
        return;
    }
    // libcurl names the socket of a transfer under way to no one: it is kept as it opens.
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, socketOpened);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);
}

int TransferBound::socketOpened(void* self, curl_socket_t socket, curlsocktype)
{
    static_cast<TransferBound*>(self)->m_socket = socket;
    return CURL_SOCKOPT_OK;
}

int TransferBound::closeSocket(void* self, curl_socket_t socket)
{
    auto* bound = static_cast<TransferBound*>(self);
    if (bound->m_socket == socket)
        bound->m_socket = CURL_SOCKET_BAD;
    return ::close(socket);
}

int TransferBound::end()
{
    // The goodbye then fails at once, and libcurl frees the session on its way out.
    if (m_cutOnEnd && m_socket != CURL_SOCKET_BAD)
        ::shutdown(m_socket, SHUT_RDWR);
    return 1;
}

void TransferBound::restart()
{
    m_last = std::chrono::steady_clock::now();
    m_moved = 0;
    m_expired = false;
}

void TransferBound::heard()
{
    m_heard = true;
    m_last = std::chrono::steady_clock::now();
}

int TransferBound::check(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* bound = static_cast<TransferBound*>(self);
    if (bound->cancelled())
        return bound->end();
    const auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != bound->m_moved) {
        bound->m_moved = dlnow + ulnow;
        bound->m_last = now;
        return 0;
    }
    if (now - bound->m_last < std::chrono::seconds(bound->m_seconds))
        return 0;
    bound->m_expired = true;
    return bound->end();
}

bool TransferBound::noAnswer(CURL* handle, CURLcode code) const
{
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return m_expired && !cancelled();
    if (code != CURLE_OPERATION_TIMEDOUT && code != CURLE_FTP_ACCEPT_TIMEOUT)
        return false;
    // A server that could not even be reached keeps libcurl's own words.
    curl_off_t connected = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
    return m_heard || connected > 0;
}

QString TransferBound::noAnswerText() const
{
    return ErrorText(PixError(ErrorKey::NoAnswer, {QString::number(m_seconds)}));
}
