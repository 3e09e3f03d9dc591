#include "net/WebConnection.h"

#include "intl/Language.h"
#include "net/HttpsRedirect.h"
#include "net/TlsContext.h"
#include "net/TlsSession.h"
#include "net/Web.h"
#include "platform/LogCategories.h"
#include "platform/ThreadName.h"

#include <boost/asio/post.hpp>
#include <string>

#include <algorithm>
#include <system_error>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Dotted for IPv4, IPv4-mapped IPv6 included; IPv6 text otherwise.
QString addressText(const sockaddr_storage& peer)
{
    // The same few clients come again and again: their text is made once per thread.
    thread_local unsigned char lastRaw[16] = {};
    thread_local int lastFamily = AF_UNSPEC;
    thread_local QString lastText;
    const void* raw = nullptr;
    int family = AF_UNSPEC;
    std::size_t length = 0;
    if (peer.ss_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
        family = AF_INET;
        length = sizeof(in_addr);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            raw = v6.s6_addr + 12;
            family = AF_INET;
            length = sizeof(in_addr);
        } else {
            raw = &v6;
            family = AF_INET6;
            length = sizeof v6;
        }
    }
    if (!raw)
        return {};
    if (family == lastFamily && std::memcmp(lastRaw, raw, length) == 0)
        return lastText;
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, raw, text, sizeof text))
        return {};
    std::memcpy(lastRaw, raw, length);
    lastFamily = family;
    lastText = QString::fromLatin1(text);
    return lastText;
}
} // namespace

// --- The loop ----------------------------------------------------------------------------------

WebLoop::WebLoop(Web& web, int listenSocket, const std::atomic<long long>& deadlineMs,
                 std::shared_ptr<const TlsContext> tls, bool httpsOnly)
    : m_web(web), m_deadlineMs(deadlineMs), m_tls(std::move(tls)), m_httpsOnly(httpsOnly && m_tls),
      m_events(m_io), m_pause(m_io), m_refusals(m_io), m_sweep(m_io)
{
    const auto fail = [listenSocket](int error) {
        ::close(listenSocket);
        throw std::system_error(error, std::generic_category());
    };
    const int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0)
        fail(errno);
    boost::system::error_code error;
    m_events.assign(set, error);
    if (error) {
        ::close(set);
        fail(error.value());
    }
    // New clients are an edge of the set like any other (no connection behind it): the loop wakes
    // once for them and for the ready connections together.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLET;
    event.data.ptr = nullptr;
    if (::epoll_ctl(set, EPOLL_CTL_ADD, listenSocket, &event) != 0)
        fail(errno);
    m_listen = listenSocket;
}

WebLoop::~WebLoop()
{
    if (m_thread.joinable()) {
        stop();
        join();
    }
    if (m_listen >= 0)
        ::close(m_listen);
}

void WebLoop::start(int index)
{
    boost::asio::post(m_io, [this] {
        acceptSome();
        waitForEvents();
    });
    m_thread = std::thread([this, index] {
        setThreadName("pxm-web-" + std::to_string(index));
        m_io.run();
    });
}

void WebLoop::stop()
{
    boost::asio::post(m_io, [this] {
        m_stopping = true;
        boost::system::error_code ignored;
        if (m_listen >= 0) {
            // The other loops still listen on the same socket: out of this set first.
            ::epoll_ctl(m_events.native_handle(), EPOLL_CTL_DEL, m_listen, nullptr);
            ::close(m_listen);
            m_listen = -1;
        }
        m_pause.cancel();
        m_refusals.cancel();
        m_sweep.cancel();
        for (WebConnection* c = m_first; c;) {
            WebConnection* next = c->m_next;
            c->close();
            c = next;
        }
        m_events.close(ignored);
    });
}

void WebLoop::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WebLoop::reportRefusalsIn(std::chrono::milliseconds interval)
{
    m_refusals.expires_after(interval);
    m_refusals.async_wait([this](const boost::system::error_code& error) {
        if (!error)
            m_web.reportRefusals();
    });
}

void WebLoop::acceptSome()
{
    // A bounded burst, so that the connections already open get their turn.
    for (int burst = 0; burst < 64; ++burst) {
        if (m_stopping || m_listen < 0)
            return;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int socket =
            ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            switch (errno) {
            case EAGAIN:
                return; // the next client is the set's next edge
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            default:
                // Out of descriptors or memory, or worse: refuse for a moment, never spin.
                pauseAccepting();
                return;
            }
        }
        if (!m_web.admit()) {
            ::close(socket);
            m_web.refused(*this);
            continue;
        }
        std::shared_ptr<WebConnection> connection;
        try {
            connection = std::make_shared<WebConnection>(*this, socket, addressText(peer));
        } catch (...) {
            ::close(socket);
            m_web.ended();
            pauseAccepting();
            return;
        }
        connection->start();
    }
    boost::asio::post(m_io, [this] { acceptSome(); });
}

void WebLoop::pauseAccepting()
{
    m_pause.expires_after(std::chrono::milliseconds(100));
    m_pause.async_wait([this](const boost::system::error_code& error) {
        if (!error)
            acceptSome();
    });
}

void WebLoop::waitForEvents()
{
    m_events.async_wait(boost::asio::posix::descriptor_base::wait_read,
                        [this](const boost::system::error_code& error) {
                            if (!error)
                                dispatchEvents();
                        });
}

void WebLoop::dispatchEvents()
{
    epoll_event events[128];
    int ready = 0;
    do {
        ready = ::epoll_wait(m_events.native_handle(), events, 128, 0);
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.ptr)
                static_cast<WebConnection*>(events[i].data.ptr)->ready(events[i].events);
            else
                acceptSome();
        }
        // The set is edge-triggered inside the loop's own: it is emptied before waiting again.
    } while (ready == 128 || (ready < 0 && errno == EINTR));
    if (!m_stopping)
        waitForEvents();
}

bool WebLoop::watch(WebConnection* connection, std::uint32_t events)
{
    epoll_event event{};
    event.events = events | EPOLLET;
    event.data.ptr = connection;
    return ::epoll_ctl(m_events.native_handle(), EPOLL_CTL_ADD, connection->m_socket, &event) == 0;
}

bool WebLoop::rewatch(WebConnection* connection, std::uint32_t events)
{
    epoll_event event{};
    event.events = events | EPOLLET;
    event.data.ptr = connection;
    return ::epoll_ctl(m_events.native_handle(), EPOLL_CTL_MOD, connection->m_socket, &event) == 0;
}

void WebLoop::sweepSoon()
{
    if (m_sweeping || m_stopping)
        return;
    m_sweeping = true;
    // A quarter of the deadline, within 10 ms and a second: a client is dropped at most that late.
    const auto tick =
        std::clamp(deadline() / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    m_sweep.expires_after(tick);
    m_sweep.async_wait([this](const boost::system::error_code& error) {
        m_sweeping = false;
        if (!error)
            sweep();
    });
}

void WebLoop::sweep()
{
    const auto now = std::chrono::steady_clock::now();
    bool waiting = false;
    for (WebConnection* c = m_first; c;) {
        WebConnection* next = c->m_next;
        if (c->m_waiting && now >= c->m_deadline)
            c->close();
        else
            waiting = waiting || c->m_waiting;
        c = next;
    }
    if (waiting)
        sweepSoon();
}

void WebLoop::add(WebConnection* connection)
{
    connection->m_next = m_first;
    if (m_first)
        m_first->m_previous = connection;
    m_first = connection;
}

void WebLoop::remove(WebConnection* connection)
{
    if (connection->m_previous)
        connection->m_previous->m_next = connection->m_next;
    else if (m_first == connection)
        m_first = connection->m_next;
    if (connection->m_next)
        connection->m_next->m_previous = connection->m_previous;
    connection->m_previous = connection->m_next = nullptr;
}

// --- A connection ------------------------------------------------------------------------------

WebConnection::WebConnection(WebLoop& loop, int socket, QString address)
    : m_loop(loop), m_socket(socket), m_address(std::move(address))
{
    m_loop.add(this);
}

WebConnection::~WebConnection()
{
    m_done = Done(); // nobody is left to tell
    close();
    m_loop.remove(this);
}

void WebConnection::start()
{
    m_self = shared_from_this();
    qCDebug(lcWeb).noquote() << "connection accepted from" << m_address;
    m_deadline = std::chrono::steady_clock::now() + m_loop.deadline();
    m_sniffing = m_loop.m_tls != nullptr;
    // A client's request seldom comes with its connection: a read now would mostly find nothing.
    // The set tells when it comes, or at once when it is there already.
    waitFor(false);
}

void WebConnection::close()
{
    if (m_socket < 0)
        return;
    // Counted out before the client can see the close, so that the limit has room again for
    // whatever the client does next.
    m_loop.m_web.ended();
    // Out of the set before it closes: a child process forked meanwhile may hold the socket a
    // moment longer, and its events must not come back for an object that is gone.
    if (m_watched)
        ::epoll_ctl(m_loop.m_events.native_handle(), EPOLL_CTL_DEL, m_socket, nullptr);
    if (m_tls) {
        m_tls->shutdown();
        m_tls.reset(); // its buffers go now, not when the last holder lets go
    }
    // Told before the client can see the close: whatever it does next comes after this line.
    qCDebug(lcWeb).noquote() << "connection closed to" << m_address;
    ::close(m_socket);
    m_socket = -1;
    m_waiting = false;
    const std::shared_ptr<WebConnection> last = std::move(m_self);
    // A writer that keeps the connection (a stream) learns that its write will not finish: the
    // client took no byte for the deadline, or the server stops.
    if (Done done = std::exchange(m_done, Done()))
        done(false);
}

void WebConnection::ready(std::uint32_t events)
{
    if (!m_waiting)
        return; // an edge for what it does not wait for
    // Room to write is nothing to a plain connection that reads (TLS may want either way).
    if (!m_writing && !m_tls && !(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        return;
    const std::shared_ptr<WebConnection> keep = m_self;
    if (m_writing)
        sendSome();
    else
        readSome();
}

void WebConnection::tlsFailed(const QString& reason)
{
    qCDebug(lcWeb).noquote() << "TLS failed with" << m_address << ":" << reason;
    m_loop.m_web.httpsFailed(m_address, reason);
}

bool WebConnection::sniff()
{
    unsigned char first[2];
    ssize_t got = 0;
    do
        got = ::recv(m_socket, first, sizeof first, MSG_PEEK);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waitFor(false);
        return false;
    }
    if (got <= 0) {
        close(); // gone before a byte: no answer, as on a plain port
        return false;
    }
    // A TLS record of the handshake, version 3.x; anything else is read as HTTP.
    if (first[0] != 0x16 || (got > 1 && first[1] != 0x03)) {
        m_sniffing = false;
        return true;
    }
    if (got == 1) {
        waitFor(false); // the second byte decides
        return false;
    }
    try {
        m_tls = std::make_unique<TlsSession>(*m_loop.m_tls, m_socket);
    } catch (const std::bad_alloc&) {
        close();
        return false;
    }
    // A kept connection's answer ends in a short segment: Nagle would hold it for the client's
    // delayed ACK, some 40 ms per request.
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_sniffing = false;
    return true;
}

long WebConnection::receive(char* buffer, std::size_t size)
{
    if (m_tls) {
        const TlsSession::Result result = m_tls->read(buffer, size);
        switch (result.status) {
        case TlsSession::Status::Done:
            return long(result.bytes);
        case TlsSession::Status::Wait:
            return -1;
        case TlsSession::Status::Failed:
            tlsFailed(m_tls->failure());
            return 0;
        case TlsSession::Status::Closed:
            return 0;
        }
        return 0;
    }
    for (;;) {
        const ssize_t got = ::recv(m_socket, buffer, size, 0);
        if (got > 0)
            return long(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return -1;
        return 0;
    }
}

bool WebConnection::sendSmall(const char* data, std::size_t size)
{
    if (m_tls) {
        const TlsSession::Result result = m_tls->write(data, size);
        return result.status == TlsSession::Status::Done && result.bytes == size;
    }
    return ::send(m_socket, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

void WebConnection::readSome()
{
    thread_local char buffer[16384];
    m_waiting = false;
    if (m_sniffing && !sniff())
        return;
    while (isOpen()) {
        const long got = receive(buffer, sizeof buffer);
        if (got < 0) {
            waitFor(false);
            return;
        }
        if (got == 0) {
            // Closed before a whole request, or failed: no answer. A client that sent nothing at
            // all never reaches the parser.
            close();
            return;
        }
        // A kept connection waited for its next request under the idle time: the request itself
        // has the whole deadline from its first byte.
        if (m_served > 0 && !m_request.gotSome())
            m_deadline = std::chrono::steady_clock::now() + m_loop.deadline();
        switch (m_request.put(buffer, std::size_t(got))) {
        case HttpRequestReader::Outcome::NeedMore:
            if (m_request.takeContinue()) {
                // Small enough for any fresh socket: the client waits for it, not for a timeout.
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                if (!sendSmall(kContinue, sizeof kContinue - 1)) {
                    close();
                    return;
                }
            }
            continue;
        case HttpRequestReader::Outcome::Complete:
        case HttpRequestReader::Outcome::Malformed:
            received();
            return;
        }
    }
}

void WebConnection::received()
{
    if (m_tls && m_request.outcome() == HttpRequestReader::Outcome::Malformed)
        tlsFailed(Msg(QStringLiteral("HttpsBadRequest")));
    if (m_loop.m_httpsOnly && !m_tls && m_request.outcome() == HttpRequestReader::Outcome::Complete) {
        // This port speaks HTTPS only: the client is sent there, and the request is not served.
        int port = 0;
        const QByteArray local = HttpsRedirect::localAddressOf(m_socket, &port);
        tlsFailed(Msg(QStringLiteral("HttpsPlainRequest")));
        write(HttpsRedirect::answer(m_request.host(), m_request.target(),
                                    std::string_view(local.constData(), std::size_t(local.size())), port),
              QByteArray());
        return;
    }
    m_loop.m_web.answer(shared_from_this());
}

void WebConnection::write(QByteArray head, QByteArray body, Done done)
{
    write(std::move(head), std::move(body), QByteArray(), std::move(done));
}

void WebConnection::write(QByteArray head, QByteArray body, QByteArray tail, Done done)
{
    m_keepOpen = !done && keepsOpen(head);
    m_pieces[0] = std::move(head);
    m_pieces[1] = std::move(body);
    m_pieces[2] = std::move(tail);
    m_sent = 0;
    m_done = std::move(done);
    sendSome();
}

bool WebConnection::keepsOpen(QByteArray& head)
{
    if (!m_tls || m_served + 1 >= kKeptRequests || !m_request.keepAlive())
        return false;
    // Only a whole answer whose end the client can tell without the close.
    static constexpr char kClose[] = "\r\nConnection: close\r\n";
    const qsizetype close = head.indexOf(kClose);
    if (close < 0 || !head.contains("\r\nContent-Length:"))
        return false;
    head.replace(close, qsizetype(sizeof kClose - 1), "\r\nConnection: keep-alive\r\n");
    return true;
}

void WebConnection::sendSome()
{
    m_waiting = false;
    if (m_tls) {
        sendSomeSecure();
        return;
    }
    while (isOpen()) {
        iovec parts[3];
        int count = 0;
        qsizetype skip = m_sent;
        for (const QByteArray& piece : m_pieces) {
            if (skip >= piece.size()) {
                skip -= piece.size();
                continue;
            }
            parts[count++] = {const_cast<char*>(piece.constData() + skip), std::size_t(piece.size() - skip)};
            skip = 0;
        }
        if (count == 0) {
            finishWrite(true);
            return;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = std::size_t(count);
        const ssize_t sent = ::sendmsg(m_socket, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            m_sent += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client has the deadline to take the next byte.
            m_deadline = std::chrono::steady_clock::now() + m_loop.deadline();
            waitFor(true);
            return;
        }
        break;
    }
    finishWrite(false);
}

void WebConnection::sendSomeSecure()
{
    // Pieces shorter than a record go out together (a head with the start of its body): one
    // record and one send, not two. Once encrypted, a record waits inside TLS, so a retry needs
    // only the same length, which the same m_sent gives.
    thread_local char gathered[16384];
    while (isOpen()) {
        const char* data = nullptr;
        std::size_t size = 0;
        qsizetype skip = m_sent;
        for (const QByteArray& piece : m_pieces) {
            if (skip >= piece.size()) {
                skip -= piece.size();
                continue;
            }
            const std::size_t left = std::size_t(piece.size() - skip);
            if (!data) {
                data = piece.constData() + skip;
                size = left;
                if (size >= sizeof gathered)
                    break;
                continue;
            }
            if (data != gathered) {
                std::memcpy(gathered, data, size);
                data = gathered;
            }
            const std::size_t taken = std::min(left, sizeof gathered - size);
            std::memcpy(gathered + size, piece.constData() + skip, taken);
            size += taken;
            skip = 0;
            if (size == sizeof gathered)
                break;
        }
        if (!data) {
            finishWrite(true);
            return;
        }
        const TlsSession::Result result = m_tls->write(data, size);
        if (result.status == TlsSession::Status::Done) {
            m_sent += qsizetype(result.bytes);
            continue;
        }
        if (result.status == TlsSession::Status::Wait) {
            m_deadline = std::chrono::steady_clock::now() + m_loop.deadline();
            waitFor(true);
            return;
        }
        break;
    }
    finishWrite(false);
}

void WebConnection::finishWrite(bool sent)
{
    for (QByteArray& piece : m_pieces)
        piece = QByteArray();
    m_sent = 0;
    Done done = std::exchange(m_done, Done());
    if (sent && !done && std::exchange(m_keepOpen, false)) {
        nextRequest();
        return;
    }
    if (!sent || !done)
        close(); // may end this object: nothing of it is touched after
    if (done)
        done(sent);
}

void WebConnection::nextRequest()
{
    ++m_served;
    // The client has the idle time to begin its next request.
    m_deadline = std::chrono::steady_clock::now() + m_loop.m_web.keepAliveIdle();
    if (m_request.restart() != HttpRequestReader::Outcome::NeedMore) {
        received(); // pipelined behind the last one
        return;
    }
    // What TLS already holds gives no edge of the socket: read it now.
    readSome();
}

void WebConnection::waitFor(bool writing)
{
    // A plain connection that reads waits for its client's bytes alone: a fresh socket is
    // writable at once, and that edge would wake the loop for nothing. A write, or TLS, which may
    // need either way, waits for both.
    const std::uint32_t wanted = writing || m_tls ? EPOLLIN | EPOLLOUT | EPOLLRDHUP : EPOLLIN | EPOLLRDHUP;
    if ((m_watched & wanted) != wanted) {
        const bool watched =
            m_watched ? m_loop.rewatch(this, m_watched | wanted) : m_loop.watch(this, wanted);
        if (!watched) {
            close();
            return;
        }
        m_watched |= wanted;
    }
    m_writing = writing;
    m_waiting = true;
    m_loop.sweepSoon();
}
