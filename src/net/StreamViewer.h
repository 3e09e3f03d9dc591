#pragma once

#include "model/NewestFrame.h"

#include <optional>

// One viewer of the live stream: decides which frame its connection sends next. A frame is sent
// whole; while it goes out, newer frames only replace each other in NewestFrame, so a slow
// viewer skips to the newest and nothing queues. Not thread-safe: its owner guards it.
class StreamViewer
{
public:
    explicit StreamViewer(const NewestFrame& frames) : m_frames(frames) {}

    // The frame to send now: the newest one, when no send is under way and it is newer than the
    // last one sent. The viewer then counts as sending until sent().
    std::optional<NewestFrame::Frame> next()
    {
        if (m_sending)
            return std::nullopt;
        NewestFrame::Frame frame = m_frames.newest();
        if (!frame || frame.sequence <= m_lastSent)
            return std::nullopt;
        m_sending = true;
        m_lastSent = frame.sequence;
        return frame;
    }
    void sent() { m_sending = false; }
    bool sending() const { return m_sending; }
    quint64 lastSent() const { return m_lastSent; }

private:
    const NewestFrame& m_frames;
    quint64 m_lastSent = 0;
    bool m_sending = false;
};
