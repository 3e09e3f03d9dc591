#include "net/WebConnection.h"

#include "net/Web.h"

#include <boost/asio/post.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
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

WebLoop::WebLoop(Web& web, int listenSocket, const std::atomic<long long>& deadlineMs)
    : m_web(web), m_deadlineMs(deadlineMs), m_listen(m_io), m_pause(m_io), m_refusals(m_io)
{
    boost::system::error_code error;
    m_listen.assign(listenSocket, error);
    if (error)
        ::close(listenSocket);
}

WebLoop::~WebLoop()
{
    if (m_thread.joinable()) {
        stop();
        join();
    }
}

void WebLoop::start()
{
    boost::asio::post(m_io, [this] { acceptSome(); });
    m_thread = std::thread([this] { m_io.run(); });
}

void WebLoop::stop()
{
    boost::asio::post(m_io, [this] {
        m_stopping = true;
        boost::system::error_code ignored;
        m_listen.close(ignored);
        m_pause.cancel();
        m_refusals.cancel();
        for (WebConnection* c = m_first; c; c = c->m_next)
            c->close();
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
        if (m_stopping || !m_listen.is_open())
            return;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(m_listen.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            switch (errno) {
            case EAGAIN:
                waitForClients();
                return;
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

void WebLoop::waitForClients()
{
    m_listen.async_wait(boost::asio::posix::descriptor_base::wait_read,
                        [this](const boost::system::error_code& error) {
                            if (!error)
                                acceptSome();
                        });
}

void WebLoop::pauseAccepting()
{
    m_pause.expires_after(std::chrono::milliseconds(100));
    m_pause.async_wait([this](const boost::system::error_code& error) {
        if (!error)
            acceptSome();
    });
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
    : m_loop(loop), m_socket(socket), m_descriptor(loop.io()), m_timer(loop.io()),
      m_address(std::move(address))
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
    m_deadline = std::chrono::steady_clock::now() + m_loop.deadline();
    readSome();
}

void WebConnection::close()
{
    if (m_socket < 0)
        return;
    if (m_timerArmed)
        m_timer.cancel();
    if (m_descriptor.is_open()) {
        boost::system::error_code ignored;
        m_descriptor.close(ignored);
    } else {
        ::close(m_socket);
    }
    m_socket = -1;
    // Counted out with its socket, so that the limit frees up at once.
    m_loop.m_web.ended();
    // A writer that keeps the connection learns that its write will not finish (its deadline
    // passed, or the server stops).
    if (Done done = std::exchange(m_done, Done()))
        done(false);
}

void WebConnection::readSome()
{
    thread_local char buffer[16384];
    while (isOpen()) {
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            switch (m_request.put(buffer, std::size_t(got))) {
            case HttpRequestReader::Outcome::NeedMore:
                if (m_request.takeContinue()) {
                    // Small enough for any fresh socket: the client waits for it, not for a timeout.
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    if (::send(m_socket, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL) !=
                        sizeof kContinue - 1) {
                        close();
                        return;
                    }
                }
                continue;
            case HttpRequestReader::Outcome::Complete:
            case HttpRequestReader::Outcome::Malformed:
                m_loop.m_web.answer(shared_from_this());
                return;
            }
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitFor(false);
            return;
        }
        // Closed before a whole request, or failed: no answer. A client that sent nothing at all
        // never reaches the parser.
        close();
        return;
    }
}

void WebConnection::write(QByteArray head, QByteArray body, Done done)
{
    write(std::move(head), std::move(body), QByteArray(), std::move(done));
}

void WebConnection::write(QByteArray head, QByteArray body, QByteArray tail, Done done)
{
    m_pieces[0] = std::move(head);
    m_pieces[1] = std::move(body);
    m_pieces[2] = std::move(tail);
    m_sent = 0;
    m_done = std::move(done);
    sendSome();
}

void WebConnection::sendSome()
{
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

void WebConnection::finishWrite(bool sent)
{
    for (QByteArray& piece : m_pieces)
        piece = QByteArray();
    m_sent = 0;
    Done done = std::exchange(m_done, Done());
    if (!sent || !done) {
        close();
        if (!done)
            return;
    } else {
        // A writer that keeps the connection (a stream) may be idle as long as it likes: the
        // deadline runs only while a write waits for the client.
        m_deadline = std::chrono::steady_clock::time_point::max();
    }
    done(sent);
}

void WebConnection::waitFor(bool writing)
{
    if (!m_descriptor.is_open()) {
        boost::system::error_code error;
        m_descriptor.assign(m_socket, error);
        if (error) {
            close();
            return;
        }
    }
    armTimer();
    using Wait = boost::asio::posix::descriptor_base::wait_type;
    m_descriptor.async_wait(writing ? Wait::wait_write : Wait::wait_read,
                            [self = shared_from_this(), writing](const boost::system::error_code& error) {
                                if (error || !self->isOpen())
                                    return;
                                if (writing)
                                    self->sendSome();
                                else
                                    self->readSome();
                            });
}

void WebConnection::armTimer()
{
    if (m_timerArmed && m_timer.expiry() <= m_deadline)
        return; // it fires first and looks again
    // A deadline earlier than the armed one (a stream's write after an idle time) re-arms it; the
    // wait it replaces ends as stale.
    m_timerArmed = true;
    const quint64 generation = ++m_timerGeneration;
    m_timer.expires_at(m_deadline);
    m_timer.async_wait([self = shared_from_this(), generation](const boost::system::error_code& error) {
        if (generation != self->m_timerGeneration)
            return;
        self->m_timerArmed = false;
        if (error || !self->isOpen())
            return;
        if (std::chrono::steady_clock::now() >= self->m_deadline)
            self->close();
        else
            self->armTimer();
    });
}
