#pragma once

#include "imaging/CaptureDevice.h"
#include "imaging/V4l2DeviceIdentity.h"
#include "imaging/V4l2Functions.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A V4L2 camera. It streams on a thread of its own from open() to close() and keeps the newest
// frame as the camera sent it, so a grab always gets a settled picture rather than the dark first
// frames of a fresh stream. A frame is converted only when it is grabbed or shown, at most once. When the
// camera goes away (ENODEV, EIO, its node gone) the thread looks for the same camera by its identity, at
// its last /dev/videoN or another, and resumes by itself at the size it had; grabs fail meanwhile.
class V4l2Device : public CaptureDevice
{
public:
    struct Options
    {
        int retryIntervalMs = 5000; // between looks for a camera that went away
        int pollTimeoutMs = 100;    // bounds how long close() waits for the thread
    };

    V4l2Device(V4l2Functions functions, QString path);
    V4l2Device(V4l2Functions functions, QString path, Options options);
    ~V4l2Device() override;
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    void open() override;
    void close() override;
    bool isOpen() const override;

    QSize frameSize() const override;
    QImage latestFrame() const override;
    bool grabFrame() override;

    bool hasSourceDialog() const override;
    bool hasFormatDialog() const override;
    bool hasDisplayDialog() const override { return false; }
    QList<CaptureControl> controls() const override;
    void setControl(quint32 id, int value) override;
    QList<QSize> frameSizes() const override;
    void setFrameSize(const QSize& size) override;

    // The node in use; it changes when the camera comes back under another number.
    QString path() const;
    QString cardName() const;
    // False while the camera is gone, or until its stream is open again.
    bool isConnected() const;
    // False from the loss of the camera until it delivers a frame again.
    bool isPresent() const override;

private:
    struct Buffer
    {
        void* start = nullptr;
        size_t length = 0;
    };
    struct Stream
    {
        int fd = -1;
        QString path;
        V4l2DeviceIdentity identity;
        bool useMmap = true;
        quint32 pixelFormat = 0;
        QSize size;
        int bytesPerLine = 0;
        size_t sizeImage = 0;
        std::vector<Buffer> buffers;
        std::vector<uchar> readBuffer;
    };

    // Opens and starts streaming path at the wanted size (invalid: as the camera is set). With
    // required, only that camera will do.
    Stream openStream(const QString& path, QSize wanted, const V4l2DeviceIdentity* required);
    void negotiate(Stream& s, QSize wanted);
    void startStreaming(Stream& s);
    void closeStream(Stream& s);
    QList<CaptureControl> queryControls(int fd) const;
    void applyUserControls(int fd);

    void startThread();
    void stopThread();
    void run();
    bool reconnect();
    void lose();
    // The camera is gone: told once until it is back. Under m_mutex; true when it is news.
    bool markGoneLocked();
    void handleFrame(const uchar* data, size_t bytes);
    // The newest frame converted, or the last good one when it does not decode. Under m_mutex.
    QImage convertedLocked() const;
    // Forgets the frames of a stream that ended. Under m_mutex.
    void dropFramesLocked();

    const V4l2Functions m_fns;
    const QString m_firstPath;
    const Options m_options;

    // m_stream belongs to the thread while it runs; others touch its fd only under m_mutex.
    Stream m_stream;
    V4l2DeviceIdentity m_identity; // the camera opened first: the one looked for
    bool m_open = false;
    // When the thread may look for a camera that went away next. The thread's own.
    std::chrono::steady_clock::time_point m_nextLook;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // The newest frame as the camera sent it; its buffer is reused from frame to frame.
    std::vector<uchar> m_raw;
    size_t m_rawBytes = 0;
    quint32 m_rawFormat = 0;
    QSize m_rawSize;
    int m_rawBytesPerLine = 0;
    quint64 m_rawSerial = 0;
    // The newest frame converted, and the raw frame it was made from.
    mutable QImage m_latest;
    mutable quint64 m_convertedSerial = 0;
    bool m_connected = false;
    bool m_gone = false; // lost and no frame since
    QSize m_size;
    QList<QSize> m_sizes;
    QList<CaptureControl> m_controls;
    QHash<quint32, int> m_userValues; // what the user set, applied again after a reconnection

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
