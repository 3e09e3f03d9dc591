#pragma once

#include "model/NewestFrame.h"
#include "net/StreamViewer.h"

#include <QByteArray>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <memory>

class Metrics;
class WebConnection;

// One viewer of the live stream on its connection's event loop: the stream's header, then one
// part per frame. Only that loop touches the connection: when a frame is made, the encoder's
// thread merely posts a wake-up to the loop (at most one waits at a time), and the loop sends the
// newest frame once the part before it is out. So a slow viewer skips frames and holds only the
// one it sends, nothing waits for it, and a socket is never written after its loop closed it (its
// number may already belong to another client).
class WebStream : public std::enable_shared_from_this<WebStream>
{
public:
    // On the connection's loop: sends header, then the frames, until the client goes, it takes no
    // byte for the connection's deadline, or the connection is closed (the server stops).
    // metrics (if any) counts the parts' bytes.
    static std::shared_ptr<WebStream> start(const std::shared_ptr<WebConnection>& connection,
                                            NewestFrame& frames, QByteArray header,
                                            Metrics* metrics = nullptr);

    WebStream(const std::shared_ptr<WebConnection>& connection, NewestFrame& frames,
              Metrics* metrics = nullptr);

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
    Metrics* m_metrics;
    StreamViewer m_viewer;  // on the loop
    bool m_started = false; // on the loop: the header is out
    std::atomic<bool> m_wakePosted{false};
    std::atomic<quint64> m_ticket{0};
};
