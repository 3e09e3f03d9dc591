#pragma once

#include "imaging/CaptureDevice.h"

#include <QImage>
#include <QList>
#include <QSize>

// What the windows may do with the connected camera: its live picture, its frame sizes and its
// controls. Whoever owns the camera answers for it, so a view never holds a camera that was
// replaced or closed meanwhile; without a camera it answers empty and changes nothing.
class CameraView
{
public:
    virtual ~CameraView() = default;

    virtual bool cameraConnected() const = 0;
    virtual bool hasSourceDialog() const = 0;
    virtual bool hasFormatDialog() const = 0;
    virtual bool hasDisplayDialog() const = 0;

    virtual QSize frameSize() const = 0;
    virtual QList<QSize> frameSizes() const = 0;
    // Throws PixError when the camera does not take the size.
    virtual void setFrameSize(const QSize& size) = 0;

    virtual QList<CaptureControl> controls() const = 0;
    virtual void setControl(quint32 id, int value) = 0;

    // The newest frame, and milliseconds until it may change (0: at the camera's rate).
    virtual QImage latestFrame() const = 0;
    virtual int msUntilNextFrame() const = 0;
};
