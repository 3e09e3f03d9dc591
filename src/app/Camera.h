#pragma once

#include "imaging/CameraView.h"
#include "imaging/CaptureDevice.h"
#include "imaging/FrameSource.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <mutex>

// The capture driver list and the one connected camera. The cycle grabs from it, the windows
// see it through CameraView and the stream's encoder takes its newest frame; none of them holds
// the device itself, which is replaced only here, on the main thread, under the lock the
// encoder's reads take.
class Camera : public CameraView, public FrameSource
{
public:
    explicit Camera(QList<DriverEntry> drivers);
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    QStringList descriptions() const;
    // The position of a description, compared without regard to case; -1.
    int find(const QString& description) const;
    // The connected driver's position in the list, or -1.
    int index() const { return m_index; }
    QString connectedDescription() const;

    // Opens driver n in place of the connected one, which stays when n cannot be opened: the
    // driver's own error is thrown. guard runs the device's threads; size is the frame size
    // chosen for it before, applied when it still takes it.
    void connect(int n, CaptureDevice::ThreadGuard guard, const QSize& size);

    // Told, on a device's own thread, when the connected camera may have gone or come back; set
    // before the first connect(). The listener looks at present() again: a device replaced
    // meanwhile tells nothing that matters.
    void setPresenceListener(CaptureDevice::PresenceListener listener)
    {
        m_presenceListener = std::move(listener);
    }
    // A camera is connected and delivers (not unplugged or failing).
    bool present() const { return m_device && m_device->isPresent(); }

    // Any thread: the connected camera's newest frame, or a null image.
    QImage newestFrame() const;

    // CameraView
    bool cameraConnected() const override { return m_device != nullptr; }
    bool hasSourceDialog() const override;
    bool hasFormatDialog() const override;
    bool hasDisplayDialog() const override;
    QSize frameSize() const override;
    QList<QSize> frameSizes() const override;
    void setFrameSize(const QSize& size) override;
    QList<CaptureControl> controls() const override;
    void setControl(quint32 id, int value) override;
    QImage latestFrame() const override { return newestFrame(); }
    int msUntilNextFrame() const override;

    // FrameSource
    bool connected() const override { return m_index != -1; }
    bool grab(QImage& frame, const QString& bmpPath) override;

    // Photos are taken from the connected device; null without one.
    CaptureDevice* deviceForPhoto() const { return m_device.get(); }

private:
    QList<DriverEntry> m_drivers;
    std::unique_ptr<CaptureDevice> m_device;
    CaptureDevice::PresenceListener m_presenceListener;
    mutable std::mutex m_lock; // held by the encoder's reads and by the swap of m_device
    int m_index = -1;
};
