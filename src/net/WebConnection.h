#pragma once

#include "net/HttpRequestReader.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class Web;
class WebConnection;

// One event loop of the web server on a thread of its own: it takes clients from the listening
// socket it shares with the other loops and runs their connections, each wholly on this thread.
class WebLoop
{
public:
    // listenSocket becomes this loop's; the deadline is read at each use.
    WebLoop(Web& web, int listenSocket, const std::atomic<long long>& deadlineMs);
    ~WebLoop();
    WebLoop(const WebLoop&) = delete;
    WebLoop& operator=(const WebLoop&) = delete;

    void start();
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
    void waitForClients();
    void pauseAccepting();
    void add(WebConnection* connection);
    void remove(WebConnection* connection);

    Web& m_web;
    const std::atomic<long long>& m_deadlineMs;
    boost::asio::io_context m_io{1};
    boost::asio::posix::stream_descriptor m_listen;
    boost::asio::steady_timer m_pause;
    boost::asio::steady_timer m_refusals;
    std::thread m_thread;
    WebConnection* m_first = nullptr; // the open connections, for stop
    bool m_stopping = false;
};

// One client. Reads one request within the loop's deadline (the client that sends nothing, or not
// all of it, is closed without an answer), hands it to the server, then writes what the server
// gives it; a client that takes no byte of it for the deadline is dropped. A writer that keeps
// the connection (a stream) writes again from write's done. Lives on its loop's thread only.
class WebConnection : public std::enable_shared_from_this<WebConnection>
{
public:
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

    void start();
    // Sends head then body, both kept until sent. Without done, the connection closes once they
    // are out (or the client is gone).
    void write(QByteArray head, QByteArray body, Done done = {});
    // The same with a tail after the body (a stream's part: its header, the frame, its end).
    void write(QByteArray head, QByteArray body, QByteArray tail, Done done);
    // Ends the connection: whatever it waits for ends, a write under way is done with false, and
    // it goes when the last holder lets go.
    void close();

private:
    friend class WebLoop;
    void readSome();
    void sendSome();
    void finishWrite(bool sent);
    void waitFor(bool writing);
    void armTimer();

    WebLoop& m_loop;
    int m_socket;
    boost::asio::posix::stream_descriptor m_descriptor; // the socket, once it must be waited for
    boost::asio::steady_timer m_timer;
    bool m_timerArmed = false;
    quint64 m_timerGeneration = 0; // the armed wait's; older waits are stale
    std::chrono::steady_clock::time_point m_deadline;
    HttpRequestReader m_request;
    QString m_address;
    QByteArray m_pieces[3]; // head, body, tail
    qsizetype m_sent = 0;
    Done m_done;
    WebConnection* m_previous = nullptr;
    WebConnection* m_next = nullptr;
};
