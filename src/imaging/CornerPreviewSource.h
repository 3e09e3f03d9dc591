#pragma once

#include "imaging/CornerCodes.h"
#include "imaging/CornerDrawing.h"

#include <QSize>
#include <QString>

// What the text-areas dialog reads of the publishing state, and nothing more: the published
// corner texts, the current slot's bitmap, the connected camera's frame size and the clock of
// the time stamps.
class CornerPreviewSource
{
public:
    virtual ~CornerPreviewSource() = default;
    virtual CornerTexts publishedCorners() const = 0;
    virtual QString currentCaptureBitmap() const = 0;
    // Invalid when no camera is connected.
    virtual QSize liveFrameSize() const = 0;
    virtual CornerClock cornerClock() const = 0;
};
