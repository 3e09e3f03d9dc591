#include "net/StreamSender.h"

#include "model/NewestFrame.h"
#include "net/StreamText.h"
#include "net/StreamViewer.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// One part on its way: its header, the frame's bytes, the end; offset counts what went out.
struct Part
{
    QByteArray header;
    NewestFrame::Frame frame;
    std::size_t offset = 0;

    std::size_t size() const
    {
        return std::size_t(header.size() + frame.bytes->size()) + std::strlen(StreamText::kPartEnd);
    }
};

enum class Sent { Whole, Partly, Failed };

// Sends from the part's offset on. Waiting, it goes on until all is sent; otherwise it stops
// where the socket is full.
Sent sendPart(int socket, Part& part, bool wait)
{
    const std::size_t total = part.size();
    while (part.offset < total) {
        const QByteArrayView pieces[3] = {part.header, *part.frame.bytes,
                                          QByteArrayView(StreamText::kPartEnd)};
        iovec vectors[3];
        int count = 0;
        std::size_t skip = part.offset;
        for (const QByteArrayView& p : pieces) {
            const auto length = std::size_t(p.size());
            if (skip >= length) {
                skip -= length;
                continue;
            }
            vectors[count++] = iovec{const_cast<char*>(p.data()) + skip, length - skip};
            skip = 0;
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = std::size_t(count);
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Sent::Partly;
            return Sent::Failed;
        }
        part.offset += std::size_t(sent);
    }
    return Sent::Whole;
}

// What the encoder's thread and the connection's thread share. The socket is written by one of
// them at a time: by whoever took the viewer's frame with next(), until sent().
struct Shared
{
    Shared(int socket, int bell, const NewestFrame& frames) : socket(socket), bell(bell), viewer(frames) {}
    ~Shared() { ::close(bell); }

    void ring() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t rung = ::write(bell, &one, sizeof one);
    }

    // The encoder's news of a frame, on its thread.
    void frameMade()
    {
        std::unique_lock lock(mutex);
        if (closed)
            return;
        std::optional<NewestFrame::Frame> frame = viewer.next();
        if (!frame) {
            // Busy sending: the connection's thread takes the newest frame when done.
            lock.unlock();
            ring();
            return;
        }
        Part part{StreamText::partHeader(frame->contentType, frame->bytes->size()), std::move(*frame)};
        switch (sendPart(socket, part, false)) {
        case Sent::Whole:
            viewer.sent();
            return;
        case Sent::Partly:
        case Sent::Failed: // the connection's thread finds out when it sends the rest
            unfinished = std::move(part);
            break;
        }
        lock.unlock();
        ring();
    }

    std::mutex mutex;
    const int socket;
    const int bell;
    StreamViewer viewer;
    std::optional<Part> unfinished; // taken over by the connection's thread
    bool closed = false;
};
} // namespace

void StreamSender::run(int socket, NewestFrame& frames)
{
    const int bell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bell < 0)
        return;
    // Shared with the listener: a call under way when the viewer is removed finds it closed.
    const auto shared = std::make_shared<Shared>(socket, bell, frames);
    const quint64 ticket = frames.addViewer([shared] { shared->frameMade(); });
    for (;;) {
        std::optional<Part> part;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->unfinished) {
                part = std::move(shared->unfinished);
                shared->unfinished.reset();
            } else if (std::optional<NewestFrame::Frame> frame = shared->viewer.next()) {
                part =
                    Part{StreamText::partHeader(frame->contentType, frame->bytes->size()), std::move(*frame)};
            }
        }
        if (part) {
            if (sendPart(socket, *part, true) != Sent::Whole)
                break;
            std::lock_guard lock(shared->mutex);
            shared->viewer.sent();
            continue;
        }
        pollfd waits[2] = {{bell, POLLIN, 0}, {socket, POLLIN | POLLRDHUP, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[1].revents) {
            // Anything the client sends after its request is ignored; its end ends the stream.
            char ignored[512];
            const ssize_t got = ::recv(socket, ignored, sizeof ignored, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) ||
                (waits[1].revents & (POLLRDHUP | POLLHUP | POLLERR)))
                break;
        }
        if (waits[0].revents) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t read = ::read(bell, &count, sizeof count);
        }
    }
    {
        // From here on the encoder leaves the socket alone; its owner closes it.
        std::lock_guard lock(shared->mutex);
        shared->closed = true;
    }
    frames.removeViewer(ticket);
}
