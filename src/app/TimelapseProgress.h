#pragma once

#include <QByteArray>

// Reads what ffmpeg writes with -progress: "key=value" lines, a block of them at a time, each
// block ending with "progress=continue" or "progress=end". Lines come in arbitrary pieces; a
// line that is not of that form, or a value that is not a number, is skipped.
class TimelapseProgress
{
public:
    // Takes these bytes; true when the frame count, the time or the end changed.
    bool feed(const QByteArray& bytes);

    // Frames written so far; -1 before the first count.
    qint64 frames() const { return m_frames; }
    // Length of the video written so far, in microseconds; -1 before the first.
    qint64 outTimeUs() const { return m_outTimeUs; }
    // ffmpeg said progress=end.
    bool ended() const { return m_ended; }
    // 0 to 100 of totalFrames (frames, else the time against totalUs); -1 when nothing is known.
    int percent(qint64 totalFrames, qint64 totalUs) const;

private:
    bool line(const QByteArray& text);

    QByteArray m_pending;    // a line not ended yet
    bool m_overlong = false; // the line being read is too long: skipped to its end
    qint64 m_frames = -1;
    qint64 m_outTimeUs = -1;
    bool m_ended = false;
};
