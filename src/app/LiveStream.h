#pragma once

#include "model/CornerText.h"
#include "model/NewestFrame.h"
#include "model/PublishSnapshot.h"

#include <QDateTime>
#include <QImage>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Metrics;

class WebPicture;

// The encoder of the live stream. While at least one viewer watches, it takes the camera's newest
// frame at the stream's rate, stamps the four corner texts as the published picture has them,
// encodes it once and hands it to every viewer through NewestFrame. While live capture is off
// (or there is no camera frame) it hands over the picture a still request would get, again every
// Freq seconds. With no viewer it waits and costs nothing.
class LiveStream
{
public:
    using SnapshotProvider = std::function<PublishSnapshot()>;
    // The camera's newest frame, or a null image; called on the encoder's thread.
    using FrameProvider = std::function<QImage()>;
    using Clock = std::function<QDateTime()>;
    using ThreadGuard = std::function<void(const std::function<void()>& work)>;

    struct Options
    {
        int fps = 10; // 0: the stream is off
        int quality = 90;
        std::array<TCornerText, 4> corners;
        bool operator==(const Options&) const = default;
    };

    static constexpr int kMaxFps = 60;

    LiveStream(NewestFrame& frames, SnapshotProvider snapshot, FrameProvider camera, Clock clock = {});
    // Stops the encoder.
    ~LiveStream();
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    // What the encoder's thread runs in, so that nothing escapes it. Set before start().
    void setThreadGuard(ThreadGuard guard) { m_guard = std::move(guard); }
    void start();
    void stop();

    // Any thread. Takes effect at the next frame, at once when the encoder waits.
    void setOptions(const Options& options);
    // Live capture or the picture to serve changed: the next frame is made at once.
    void wake();

    // Where each encoded camera frame is counted (none: not counted). Set before start.
    void setMetrics(Metrics* metrics) { m_metrics = metrics; }
    // Frames encoded since start (camera frames and pictures alike).
    quint64 framesMade() const { return m_framesMade; }
    // True while the encoder waits for a viewer.
    bool waitingForViewers() const { return m_waiting; }
    // How long stamping and encoding the newest camera frame took.
    std::chrono::nanoseconds lastEncodeTime() const { return std::chrono::nanoseconds(m_encodeNs.load()); }

private:
    void run();
    // Makes and hands over one frame; returns how long until the next one.
    std::chrono::milliseconds makeFrame();
    // The picture a still request gets: the offline picture, or the newest capture.
    bool publishStill(const PublishSnapshot& snapshot);

    NewestFrame& m_frames;
    SnapshotProvider m_snapshot;
    FrameProvider m_camera;
    Clock m_clock;
    ThreadGuard m_guard;
    std::unique_ptr<WebPicture> m_picture; // its files, read once while unchanged

    mutable std::mutex m_optionsMutex;
    Options m_options;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_waiting{false};
    std::atomic<quint64> m_framesMade{0};
    Metrics* m_metrics = nullptr;
    std::atomic<qint64> m_encodeNs{0};
};
