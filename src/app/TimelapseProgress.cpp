#include "app/TimelapseProgress.h"

#include <algorithm>
#include <utility>

namespace {
// A line longer than this is no progress line: dropped rather than kept growing.
constexpr qsizetype kLongestLine = 4096;
} // namespace

bool TimelapseProgress::feed(const QByteArray& bytes)
{
    bool changed = false;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            break;
        m_pending += bytes.mid(start, end - start);
        // Overlong whether it came in pieces or in one read.
        const bool overlong = std::exchange(m_overlong, false) || m_pending.size() > kLongestLine;
        if (!overlong)
            changed = line(m_pending) || changed;
        m_pending.clear();
        start = end + 1;
    }
    m_pending += bytes.mid(start);
    if (m_pending.size() > kLongestLine) {
        // The rest of it, up to its end, goes the same way.
        m_pending.clear();
        m_overlong = true;
    }
    return changed;
}

bool TimelapseProgress::line(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed(); // CR LF from some builds
    const qsizetype equals = trimmed.indexOf('=');
    if (equals <= 0)
        return false;
    const QByteArray key = trimmed.left(equals).trimmed();
    const QByteArray value = trimmed.mid(equals + 1).trimmed();
    bool ok = false;
    if (key == "frame") {
        const qint64 n = value.toLongLong(&ok);
        if (!ok || n < 0 || n == m_frames)
            return false;
        m_frames = n;
        return true;
    }
    if (key == "out_time_us") {
        // "N/A" before the first packet.
        const qint64 us = value.toLongLong(&ok);
        if (!ok || us < 0 || us == m_outTimeUs)
            return false;
        m_outTimeUs = us;
        return true;
    }
    if (key == "progress" && value == "end" && !m_ended) {
        m_ended = true;
        return true;
    }
    return false;
}

int TimelapseProgress::percent(qint64 totalFrames, qint64 totalUs) const
{
    if (m_ended)
        return 100;
    // ffmpeg's counts are any 64-bit number: a wide product cannot overflow.
    const auto share = [](qint64 done, qint64 total) {
        return qint64(std::min<__int128>(__int128(done) * 100 / total, 100));
    };
    qint64 p = -1;
    if (m_frames >= 0 && totalFrames > 0)
        p = share(m_frames, totalFrames);
    else if (m_outTimeUs >= 0 && totalUs > 0)
        p = share(m_outTimeUs, totalUs);
    if (p < 0)
        return -1;
    // 100 is kept for the end: the file is finished only then.
    return int(std::clamp<qint64>(p, 0, 99));
}
