/*
 * Guards viewers, the newest frame, its sequence and the wake count with m_mutex, and waits on
 * m_changed. A second mutex, m_telling, is held for a whole publish round, so that removeViewer
 * can wait until no listener call is under way. Listeners run without m_mutex held, so a listener
 * is able to call newest().
 */
#include "model/NewestFrame.h"

#include <algorithm>

quint64 NewestFrame::addViewer(Listener onFrame)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        // Tickets start at 1 and are never reused.
        ticket = m_nextTicket++;
        m_viewers.push_back(Viewer{ticket, std::move(onFrame)});
    }
    // Ends an encoder's waitForViewers().
    m_changed.notify_all();
    return ticket;
}

void NewestFrame::removeViewer(quint64 ticket)
{
    Frame dropped; // freed outside the lock
    {
        std::lock_guard lock(m_mutex);
        // An unknown ticket removes nothing.
        std::erase_if(m_viewers, [ticket](const Viewer& v) { return v.ticket == ticket; });
        if (m_viewers.empty())
            dropped = std::exchange(m_frame, Frame());
    }
    // Ends an encoder's pause() once no viewer is left.
    m_changed.notify_all();
    // A round of news that began before the removal may still hold the listener.
    std::lock_guard telling(m_telling);
}

int NewestFrame::viewers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_viewers.size());
}

NewestFrame::Frame NewestFrame::newest() const
{
    std::lock_guard lock(m_mutex);
    return m_frame;
}

void NewestFrame::publish(QByteArray bytes, QByteArray contentType,
                          std::chrono::steady_clock::time_point grabbed)
{
    Frame frame;
    frame.bytes = std::make_shared<const QByteArray>(std::move(bytes));
    frame.contentType = std::move(contentType);
    frame.grabbed = grabbed;
    std::lock_guard telling(m_telling);
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Nobody to see it: it is not kept.
        if (m_viewers.empty())
            return;
        // Only kept frames are numbered, so the first frame kept gets 1.
        frame.sequence = ++m_sequence;
        // The older frame ends up in the local frame and is released at the end of the call.
        std::swap(m_frame, frame); // the older frame goes when its last sender lets it go
        listeners.reserve(m_viewers.size());
        for (const Viewer& v : m_viewers)
            listeners.push_back(v.onFrame);
    }
    for (const Listener& listener : listeners) {
        if (listener)
            listener();
    }
}

bool NewestFrame::waitForViewers(quint64 seen)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_viewers.empty() || m_wakes != seen; });
    // False when a wake, not a viewer, ended the wait.
    return !m_viewers.empty();
}

void NewestFrame::pause(std::chrono::steady_clock::time_point deadline, quint64 seen)
{
    std::unique_lock lock(m_mutex);
    // Returns for any reason: deadline reached, last viewer gone, or a wake.
    m_changed.wait_until(lock, deadline, [&] { return m_viewers.empty() || m_wakes != seen; });
}

quint64 NewestFrame::wakes() const
{
    std::lock_guard lock(m_mutex);
    return m_wakes;
}

void NewestFrame::wake()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
    }
    m_changed.notify_all();
}
