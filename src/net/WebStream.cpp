#include "net/WebStream.h"

#include "model/Metrics.h"
#include "net/StreamText.h"
#include "net/WebConnection.h"
#include "platform/LogCategories.h"

#include <boost/asio/post.hpp>

namespace {
const QByteArray kPartEnd = QByteArray::fromRawData(StreamText::kPartEnd, 2);
} // namespace

WebStream::WebStream(const std::shared_ptr<WebConnection>& connection, NewestFrame& frames, Metrics* metrics)
    : m_connection(connection), m_io(connection->loop().io()), m_frames(frames), m_metrics(metrics),
      m_viewer(frames)
{
}

std::shared_ptr<WebStream> WebStream::start(const std::shared_ptr<WebConnection>& connection,
                                            NewestFrame& frames, QByteArray header, Metrics* metrics)
{
    auto stream = std::make_shared<WebStream>(connection, frames, metrics);
    // The listener keeps the stream until it is detached.
    stream->m_ticket = frames.addViewer([stream] { stream->frameMade(); });
    qCDebug(lcStream).noquote() << "viewer joined:" << connection->address();
    connection->write(std::move(header), QByteArray(), QByteArray(), [stream](bool sent) {
        if (!sent) {
            stream->finished();
            return;
        }
        stream->m_started = true;
        stream->sendNext();
    });
    return stream;
}

void WebStream::frameMade()
{
    // A wake-up already waiting takes the newest frame when it runs: one is enough.
    if (m_wakePosted.exchange(true))
        return;
    boost::asio::post(m_io, [self = shared_from_this()] {
        self->m_wakePosted = false;
        self->sendNext();
    });
}

void WebStream::sendNext()
{
    // Before the header is out, or while a part is on its way, the newest frame goes when it is.
    if (!m_started || !m_connection->isOpen())
        return;
    std::optional<NewestFrame::Frame> frame = m_viewer.next();
    if (!frame)
        return;
    // The frame's bytes are shared by every viewer, not copied.
    QByteArray head = StreamText::partHeader(frame->contentType, frame->bytes->size());
    if (m_metrics)
        m_metrics->sent(head.size() + frame->bytes->size() + kPartEnd.size());
    m_connection->write(std::move(head), *frame->bytes, kPartEnd, [self = shared_from_this()](bool sent) {
        if (!sent) {
            self->finished();
            return;
        }
        self->m_viewer.sent();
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
    if (!ticket)
        return;
    m_frames.removeViewer(ticket);
    qCDebug(lcStream).noquote() << "viewer left:" << m_connection->address();
}

void WebStream::end()
{
    detach();
    boost::asio::post(m_io, [self = shared_from_this()] { self->m_connection->close(); });
}
