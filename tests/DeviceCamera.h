/*
 * Adapts a CaptureDevice to the CameraView interface by forwarding each query and setter to the
 * referenced device; cameraConnected is the one override that does not consult the device.
 */
#pragma once

#include "imaging/CameraView.h"
#include "imaging/CaptureDevice.h"

// A device seen the way the windows see the program's camera.
class DeviceCamera : public CameraView
{
public:
    explicit DeviceCamera(CaptureDevice& device) : m_device(device) {}

    // Answers true without asking the device.
    bool cameraConnected() const override { return true; }
    bool hasSourceDialog() const override { return m_device.hasSourceDialog(); }
    bool hasFormatDialog() const override { return m_device.hasFormatDialog(); }
    bool hasDisplayDialog() const override { return m_device.hasDisplayDialog(); }
    QSize frameSize() const override { return m_device.frameSize(); }
    QList<QSize> frameSizes() const override { return m_device.frameSizes(); }
    void setFrameSize(const QSize& size) override { m_device.setFrameSize(size); }
    QList<CaptureControl> controls() const override { return m_device.controls(); }
    void setControl(quint32 id, int value) override { m_device.setControl(id, value); }
    QImage latestFrame() const override { return m_device.latestFrame(); }
    int msUntilNextFrame() const override { return m_device.msUntilNextFrame(); }

private:
    // Not owned: the device must outlive this adapter, since every call goes through this
    // reference.
    CaptureDevice& m_device;
};
