#pragma once

#include "imaging/CaptureDevice.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <functional>
#include <mutex>

// The built-in source used when no camera is found: moving colour bars, a gradient and a
// running clock, at a choice of sizes, with a brightness control. A frame is drawn at most once a
// second, when its clock changes; between changes a grab is a copy. Its frames may be asked for
// from any thread (the live stream's encoder reads them beside the window).
class TestPatternDevice : public CaptureDevice
{
public:
    static QString description();
    static constexpr quint32 kBrightness = 0x00980900; // same id as the camera control

    TestPatternDevice();

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QSize frameSize() const override
    {
        std::lock_guard lock(m_mutex);
        return m_size;
    }
    QImage latestFrame() const override;
    int msUntilNextFrame() const override;
    bool grabFrame() override;

    bool hasSourceDialog() const override { return true; }
    bool hasFormatDialog() const override { return true; }
    bool hasDisplayDialog() const override { return false; }
    QList<CaptureControl> controls() const override;
    void setControl(quint32 id, int value) override;
    QList<QSize> frameSizes() const override;
    void setFrameSize(const QSize& size) override;

    // For tests: a fixed clock.
    void setClock(std::function<QDateTime()> clock)
    {
        std::lock_guard lock(m_mutex);
        m_clock = std::move(clock);
    }

private:
    // Frames asked for within this time keep the background drawn for them.
    static constexpr int kKeepBackgroundMs = 2000;

    QImage latestFrameLocked() const;
    void dropPictures();
    // The sky, the ground and the colour bars, on an image of the frame's size.
    void paintBackground(QImage& img) const;
    void renderFrame(const QDateTime& now) const;

    mutable std::mutex m_mutex;
    bool m_open = false;
    QSize m_size{640, 480};
    int m_brightness = 0;
    mutable QImage m_background;
    mutable QFont m_font;
    mutable QElapsedTimer m_sinceFrame;
    std::function<QDateTime()> m_clock;
    // The newest frame and the second its clock shows.
    mutable QImage m_frame;
    mutable qint64 m_frameSecond = 0;
};
