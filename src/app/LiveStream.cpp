#include "app/LiveStream.h"

#include "imaging/CornerDrawing.h"
#include "imaging/JpegCodec.h"
#include "model/Metrics.h"
#include "net/WebPicture.h"
#include "platform/PixError.h"
#include "platform/ThreadName.h"

#include <algorithm>

namespace {
using SteadyClock = std::chrono::steady_clock;
const QByteArray kJpegType = QByteArrayLiteral("image/jpeg");
} // namespace

LiveStream::LiveStream(NewestFrame& frames, SnapshotProvider snapshot, FrameProvider camera, Clock clock)
    : m_frames(frames), m_snapshot(std::move(snapshot)), m_camera(std::move(camera)),
      m_clock(std::move(clock)), m_picture(std::make_unique<WebPicture>())
{
}

LiveStream::~LiveStream()
{
    stop();
}

void LiveStream::start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] {
        setThreadName("pxm-encode");
        if (m_guard)
            m_guard([this] { run(); });
        else
            run();
    });
}

void LiveStream::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    m_frames.wake();
    m_thread.join();
    m_waiting = false;
}

void LiveStream::setOptions(const Options& options)
{
    {
        std::lock_guard lock(m_optionsMutex);
        if (options == m_options)
            return;
        m_options = options;
    }
    m_frames.wake();
}

void LiveStream::wake()
{
    m_frames.wake();
}

void LiveStream::run()
{
    quint64 seen = m_frames.wakes();
    while (!m_stop) {
        m_waiting = true;
        const bool watched = m_frames.waitForViewers(seen);
        m_waiting = false;
        // A wake from here on ends the next wait: the stop flag and the options are read after.
        seen = m_frames.wakes();
        if (m_stop)
            break;
        if (!watched)
            continue;
        // A frame that throws is skipped; the next one is tried at the usual time.
        std::chrono::milliseconds next{1000};
        try {
            next = makeFrame();
        } catch (const std::exception&) {
        }
        if (m_stop)
            break;
        m_frames.pause(SteadyClock::now() + next, seen);
        seen = m_frames.wakes();
    }
}

std::chrono::milliseconds LiveStream::makeFrame()
{
    Options options;
    {
        std::lock_guard lock(m_optionsMutex);
        options = m_options;
    }
    if (options.fps <= 0)
        return std::chrono::hours(1); // off: only a change of the options ends the wait
    const PublishSnapshot snapshot = m_snapshot ? m_snapshot() : PublishSnapshot();
    // Between two stills the connection is kept open by sending the same picture again.
    const auto stillPeriod = std::chrono::milliseconds(std::max(1, snapshot.freq) * 1000LL);
    const int fps = std::min(options.fps, kMaxFps);
    const auto framePeriod = std::chrono::milliseconds(1000 / fps);

    QImage frame = snapshot.live && m_camera ? m_camera() : QImage();
    if (frame.isNull()) {
        publishStill(snapshot);
        return stillPeriod;
    }
    const auto grabbed = SteadyClock::now();
    // The started time counts against the period, so the rate holds whatever encoding costs.
    frame = frame.convertToFormat(QImage::Format_RGB32);
    try {
        DrawCornerTexts(frame, options.corners, m_clock);
    } catch (const PixError&) {
        // A corner with a text and no font: the corners before it stay drawn, as on the still.
    }
    QByteArray bytes = JpegCodec::encode(frame, options.quality);
    const auto encoded = SteadyClock::now();
    m_encodeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(encoded - grabbed).count();
    m_frames.publish(std::move(bytes), kJpegType, grabbed);
    ++m_framesMade;
    if (m_metrics)
        m_metrics->frameEncoded();
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - grabbed);
    return std::max(std::chrono::milliseconds(0), framePeriod - spent);
}

bool LiveStream::publishStill(const PublishSnapshot& snapshot)
{
    WebPicture::Choice still = m_picture->choose(snapshot);
    if (still.error || still.bytes.isEmpty())
        return false;
    m_frames.publish(std::move(still.bytes), std::move(still.type), SteadyClock::now());
    ++m_framesMade;
    return true;
}
