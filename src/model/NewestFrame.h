#pragma once

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The hand-off between the live stream's encoder and its viewers: only the newest encoded frame
// is kept, shared and immutable, with a sequence number. A viewer that is still sending an older
// frame simply takes the newest one when its socket can take more, so frames are skipped, never
// queued. Callable from any thread.
class NewestFrame
{
public:
    struct Frame
    {
        std::shared_ptr<const QByteArray> bytes; // null: no frame yet
        QByteArray contentType;
        quint64 sequence = 0;
        std::chrono::steady_clock::time_point grabbed; // when its picture left the camera
        explicit operator bool() const { return bytes != nullptr; }
    };
    // Told of each new frame on the encoder's thread: it must only hand the news on (post to its
    // own loop), and must not add or remove viewers.
    using Listener = std::function<void()>;

    // A viewer connects; returns its ticket.
    quint64 addViewer(Listener onFrame);
    // Returns once no call of its listener is under way: from then on it is never called. The
    // last viewer leaving drops the frame: with no viewer the stream holds nothing.
    void removeViewer(quint64 ticket);
    int viewers() const;

    Frame newest() const;
    void publish(QByteArray bytes, QByteArray contentType, std::chrono::steady_clock::time_point grabbed);

    // The encoder's waits, both ended by a wake() after the count `seen` (taken with wakes()
    // before the encoder last looked at what a wake tells, so that none is missed). Between
    // viewers: until one connects. Returns whether a viewer is there.
    bool waitForViewers(quint64 seen);
    // Between frames: until the deadline, or until the last viewer has left.
    void pause(std::chrono::steady_clock::time_point deadline, quint64 seen);
    // Ends the encoder's current or next wait (settings changed, or it must stop).
    void wake();
    quint64 wakes() const;

private:
    struct Viewer
    {
        quint64 ticket;
        Listener onFrame;
    };

    mutable std::mutex m_mutex;
    // Held while listeners are told, so that a removal can wait for that to end.
    std::mutex m_telling;
    std::condition_variable m_changed;
    std::vector<Viewer> m_viewers;
    quint64 m_nextTicket = 1;
    Frame m_frame;
    quint64 m_sequence = 0;
    quint64 m_wakes = 0;
};
