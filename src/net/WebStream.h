#pragma once

#include "model/NewestFrame.h"
#include "net/StreamViewer.h"

#include <QByteArray>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <memory>

class WebConnection;

// One viewer of the live stream on its connection's event loop: the stream's header, then one
// part per frame. The encoder's news of a frame is posted to the loop, at most one post waiting
// at a time; the loop sends the newest frame once the connection has sent the one before, so a
// slow viewer skips frames and holds only the one it sends.
class WebStream : public std::enable_shared_from_this<WebStream>
{
public:
    // On the connection's loop: sends header, then the frames, until the client goes, it takes no
    // byte for the connection's deadline, or the connection is closed (the server stops).
    static std::shared_ptr<WebStream> start(const std::shared_ptr<WebConnection>& connection,
                                            NewestFrame& frames, QByteArray header);

    WebStream(const std::shared_ptr<WebConnection>& connection, NewestFrame& frames);

    // Any thread: no more frames reach this viewer. Returns once the encoder cannot post any.
    void detach();
    // Any thread: detaches, and closes the connection on its loop.
    void end();

private:
    // On the loop.
    void sendNext();
    void finished();
    // On the encoder's thread.
    void frameMade();

    std::shared_ptr<WebConnection> m_connection;
    boost::asio::io_context& m_io;
    NewestFrame& m_frames;
    StreamViewer m_viewer;  // on the loop
    bool m_started = false; // on the loop: the header is out
    std::atomic<quint64> m_ticket{0};
    std::atomic<bool> m_posted{false};
};
