#pragma once

#include "model/NewestFrame.h"
#include "net/StreamViewer.h"

#include <QByteArray>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <mutex>

class WebConnection;

// One viewer of the live stream on its connection's event loop: the stream's header, then one
// part per frame. When a frame is made and the viewer's socket is free, the encoder's thread
// sends the part right away, without waking the loop, as far as the socket takes it at once; the
// loop sends the rest, and sends the newest frame once a part that waited is out. So a slow viewer
// skips frames and holds only the one it sends, and nothing waits for it.
//
// The encoder writes to the socket only under the stream's lock and only while the stream is
// attached: the socket is closed by the loop after detach() (stop, the stream switched off), or
// while a part waits on the loop (the client's deadline), never under the encoder's feet.
class WebStream : public std::enable_shared_from_this<WebStream>
{
public:
    // On the connection's loop: sends header, then the frames, until the client goes, it takes no
    // byte for the connection's deadline, or the connection is closed (the server stops).
    static std::shared_ptr<WebStream> start(const std::shared_ptr<WebConnection>& connection,
                                            NewestFrame& frames, QByteArray header);

    WebStream(const std::shared_ptr<WebConnection>& connection, NewestFrame& frames);

    // Any thread: no more frames reach this viewer. Returns once the encoder cannot send or post
    // any.
    void detach();
    // Any thread: detaches, and closes the connection on its loop.
    void end();

private:
    // On the loop.
    void sendNext();
    void sendOnLoop(NewestFrame::Frame frame, QByteArray head, qsizetype offset);
    void finished();
    // On the encoder's thread.
    void frameMade();

    std::shared_ptr<WebConnection> m_connection;
    boost::asio::io_context& m_io;
    NewestFrame& m_frames;
    const int m_socket; // the connection's, written by the encoder only as said above
    std::mutex m_mutex;
    StreamViewer m_viewer;  // under m_mutex
    bool m_started = false; // under m_mutex: the header is out
    bool m_failed = false;  // under m_mutex: a send of the encoder failed
    std::atomic<quint64> m_ticket{0};
};
