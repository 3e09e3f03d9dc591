#include "net/WebStream.h"

#include "net/StreamText.h"
#include "net/WebConnection.h"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace {
const QByteArray kPartEnd = QByteArray::fromRawData(StreamText::kPartEnd, 2);
} // namespace

WebStream::WebStream(const std::shared_ptr<WebConnection>& connection, NewestFrame& frames)
    : m_connection(connection), m_io(connection->loop().io()), m_frames(frames),
      m_socket(connection->socket()), m_viewer(frames)
{
}

std::shared_ptr<WebStream> WebStream::start(const std::shared_ptr<WebConnection>& connection,
                                            NewestFrame& frames, QByteArray header)
{
    auto stream = std::make_shared<WebStream>(connection, frames);
    // The listener keeps the stream until it is detached.
    stream->m_ticket = frames.addViewer([stream] { stream->frameMade(); });
    connection->write(std::move(header), QByteArray(), QByteArray(), [stream](bool sent) {
        if (!sent) {
            stream->finished();
            return;
        }
        {
            std::lock_guard lock(stream->m_mutex);
            stream->m_started = true;
        }
        stream->sendNext();
    });
    return stream;
}

void WebStream::frameMade()
{
    std::unique_lock lock(m_mutex);
    // Before the header is out, while a part is on its way or after a failure, the loop sends
    // the newest frame when it is done.
    if (!m_started || m_failed)
        return;
    std::optional<NewestFrame::Frame> frame = m_viewer.next();
    if (!frame)
        return;
    QByteArray head = StreamText::partHeader(frame->contentType, frame->bytes->size());
    const QByteArray& body = *frame->bytes;
    iovec pieces[3] = {{const_cast<char*>(head.constData()), std::size_t(head.size())},
                       {const_cast<char*>(body.constData()), std::size_t(body.size())},
                       {const_cast<char*>(kPartEnd.constData()), std::size_t(kPartEnd.size())}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 3;
    ssize_t sent = -1;
    do
        sent = ::sendmsg(m_socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    const qsizetype total = head.size() + body.size() + kPartEnd.size();
    if (sent == total) {
        m_viewer.sent();
        return;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // The client is gone: the loop closes the connection (a listener must not remove itself).
        m_failed = true;
        lock.unlock();
        boost::asio::post(m_io, [self = shared_from_this()] {
            self->detach();
            self->m_connection->close();
        });
        return;
    }
    // The socket is full: the loop sends the rest, under the client's deadline.
    lock.unlock();
    boost::asio::post(m_io, [self = shared_from_this(), frame = std::move(*frame), head = std::move(head),
                             offset = qsizetype(std::max<ssize_t>(sent, 0))]() mutable {
        self->sendOnLoop(std::move(frame), std::move(head), offset);
    });
}

void WebStream::sendNext()
{
    std::optional<NewestFrame::Frame> frame;
    {
        std::lock_guard lock(m_mutex);
        if (!m_started || m_failed)
            return;
        frame = m_viewer.next();
    }
    if (!frame)
        return;
    QByteArray head = StreamText::partHeader(frame->contentType, frame->bytes->size());
    sendOnLoop(std::move(*frame), std::move(head), 0);
}

void WebStream::sendOnLoop(NewestFrame::Frame frame, QByteArray head, qsizetype offset)
{
    if (!m_connection->isOpen())
        return;
    // What the encoder could not send; the frame's bytes are shared, not copied.
    const QByteArray& body = *frame.bytes;
    QByteArray pieces[3] = {head, body, kPartEnd};
    for (QByteArray& piece : pieces) {
        const qsizetype skip = std::min(offset, piece.size());
        offset -= skip;
        if (skip > 0)
            piece = piece.mid(skip); // a copy, only for a part that a full socket cut
    }
    m_connection->write(pieces[0], pieces[1], pieces[2], [self = shared_from_this(), frame](bool sent) {
        if (!sent) {
            self->finished();
            return;
        }
        {
            std::lock_guard lock(self->m_mutex);
            self->m_viewer.sent();
        }
        self->sendNext();
    });
}

void WebStream::finished()
{
    // The connection closed itself (client gone, or its deadline).
    detach();
}

void WebStream::detach()
{
    const quint64 ticket = m_ticket.exchange(0);
    if (ticket)
        m_frames.removeViewer(ticket);
}

void WebStream::end()
{
    detach();
    boost::asio::post(m_io, [self = shared_from_this()] { self->m_connection->close(); });
}
