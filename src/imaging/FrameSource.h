#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Where the capture cycle takes its frames from.
class FrameSource
{
public:
    virtual ~FrameSource() = default;

    // A camera is connected: the cycle may run.
    virtual bool connected() const = 0;
    // Copies the newest frame into frame and keeps it as a bitmap at bmpPath (a scratch copy for
    // the text-areas dialog and the start-up redraw); false when there is no new frame.
    virtual bool grab(QImage& frame, const QString& bmpPath) = 0;
    // The size frames come in; empty without a camera.
    virtual QSize frameSize() const = 0;
};
