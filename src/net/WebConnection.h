#pragma once

#include "net/HttpRequestReader.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TlsContext;
class TlsSession;
class Web;
class WebConnection;

// One event loop of the web server on a thread of its own: it takes clients from the listening
// socket it shares with the other loops and runs their connections, each wholly on this thread.
// The listening socket and the connections that wait for their client sit in an epoll set of the
// loop's own, which the loop waits on as one descriptor: one wake-up serves new clients and ready
// ones alike, a waiting connection costs its object and nothing else, and its memory goes back
// whole when it closes. Their deadlines are checked by a sweep that runs while any connection is
// open.
//
// With a TLS context, each new connection is told apart by its first bytes (a TLS handshake
// starts with 0x16 0x03), so the one port serves http and https; httpsOnly answers plain requests
// with a redirect to https.
class WebLoop
{
public:
    // listenSocket becomes this loop's (closed on failure); the deadline is read at each use. Throws
    // std::system_error when the loop cannot wait on it or make its epoll set.
    WebLoop(Web& web, int listenSocket, const std::atomic<long long>& deadlineMs,
            std::shared_ptr<const TlsContext> tls = {}, bool httpsOnly = false);
    ~WebLoop();
    WebLoop(const WebLoop&) = delete;
    WebLoop& operator=(const WebLoop&) = delete;

    // index names the loop's thread.
    void start(int index);
    // Closes the listening socket and every connection of this loop; its thread ends once they
    // are gone. join() waits for that.
    void stop();
    void join();

    boost::asio::io_context& io() { return m_io; }
    std::chrono::milliseconds deadline() const { return std::chrono::milliseconds(m_deadlineMs.load()); }
    // Tells the server's count of refusals once interval has passed (on this loop).
    void reportRefusalsIn(std::chrono::milliseconds interval);

private:
    friend class WebConnection;
    void acceptSome();
    void pauseAccepting();
    void waitForEvents();
    void dispatchEvents();
    void sweepSoon();
    void sweep();
    bool watch(WebConnection* connection, std::uint32_t events);
    bool rewatch(WebConnection* connection, std::uint32_t events);
    void add(WebConnection* connection);
    void remove(WebConnection* connection);

    Web& m_web;
    const std::atomic<long long>& m_deadlineMs;
    const std::shared_ptr<const TlsContext> m_tls;
    const bool m_httpsOnly;
    boost::asio::io_context m_io{1};
    int m_listen = -1; // in m_events, outside the io_context
    // The epoll set of the listening socket and the waiting connections.
    boost::asio::posix::stream_descriptor m_events;
    boost::asio::steady_timer m_pause;
    boost::asio::steady_timer m_refusals;
    boost::asio::steady_timer m_sweep;
    bool m_sweeping = false;
    std::thread m_thread;
    WebConnection* m_first = nullptr; // the open connections
    bool m_stopping = false;
};

// One client. Reads one request within the loop's deadline (the client that sends nothing, or not
// all of it, is closed without an answer), hands it to the server, then writes what the server
// gives it; a client that takes no byte of it for the deadline is dropped. A writer that keeps
// the connection (a stream) writes again from write's done. Lives on its loop's thread only, and
// keeps itself alive while open.
//
// Over TLS a connection may carry further requests (keep-alive): the server's answers are made for
// a connection that closes ("Connection: close" with a Content-Length), and such an answer says
// "keep-alive" instead when the client wants the connection kept and it has not served its last.
// Plain connections keep one request each, byte for byte.
class WebConnection : public std::enable_shared_from_this<WebConnection>
{
public:
    // Requests one TLS connection carries at most.
    static constexpr int kKeptRequests = 100;

    // sent: all of it went out; false when the client is gone (the connection then closes).
    using Done = std::function<void(bool sent)>;

    WebConnection(WebLoop& loop, int socket, QString address);
    ~WebConnection();
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    // The client's address: dotted for IPv4, IPv6 text otherwise.
    const QString& address() const { return m_address; }
    const HttpRequestReader& request() const { return m_request; }
    WebLoop& loop() { return m_loop; }
    bool isOpen() const { return m_socket >= 0; }
    // The socket while open, else -1.
    int socket() const { return m_socket; }
    bool isSecure() const { return m_tls != nullptr; }

    void start();
    // Sends head then body, both kept until sent. Without done, the connection closes once they
    // are out (or the client is gone).
    void write(QByteArray head, QByteArray body, Done done = {});
    // The same with a tail after the body (a stream's part: its header, the frame, its end).
    void write(QByteArray head, QByteArray body, QByteArray tail, Done done);
    // Ends the connection; a write under way is done with false. The object goes when its last
    // holder lets go, which may be at once: touch nothing of it after this.
    void close();

private:
    friend class WebLoop;
    // events: what epoll said of the socket.
    void ready(std::uint32_t events);
    // -1: wait for the socket, 0: nothing more (closed), else that many bytes in buffer.
    long receive(char* buffer, std::size_t size);
    bool sendSmall(const char* data, std::size_t size);
    // Tells plain from TLS by the first bytes: false while they have not come, or the client left.
    bool sniff();
    void readSome();
    void received();
    void sendSome();
    void sendSomeSecure();
    bool keepsOpen(QByteArray& head);
    void finishWrite(bool sent);
    void nextRequest();
    void waitFor(bool writing);
    void tlsFailed(const QString& reason);

    WebLoop& m_loop;
    int m_socket;
    std::shared_ptr<WebConnection> m_self; // while open
    std::uint32_t m_watched = 0;           // the events asked of the loop's epoll set; 0: not in it
    bool m_waiting = false;                // for the client, under the deadline
    bool m_writing = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::unique_ptr<TlsSession> m_tls;
    bool m_sniffing = false; // the first bytes decide between plain and TLS
    bool m_keepOpen = false; // the answer under way leaves the connection open
    int m_served = 0;        // answers sent on this connection
    HttpRequestReader m_request;
    QString m_address;
    QByteArray m_pieces[3]; // head, body, tail
    qsizetype m_sent = 0;
    Done m_done;
    WebConnection* m_previous = nullptr;
    WebConnection* m_next = nullptr;
};
