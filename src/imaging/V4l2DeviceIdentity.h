#pragma once

#include "imaging/V4l2Functions.h"

#include <QString>

struct v4l2_capability;

// What tells one camera from another whatever /dev/videoN it gets: its card name and the bus it is
// plugged into (from VIDIOC_QUERYCAP), and its /dev/v4l/by-id link when udev made one.
struct V4l2DeviceIdentity
{
    QString card;
    QString busInfo;
    QString byId;

    // The identity of the node at path, whose capabilities are cap.
    static V4l2DeviceIdentity of(const v4l2_capability& cap, const V4l2Functions& functions,
                                 const QString& path);

    // other is this camera: the same card on the same bus, or with the same by-id link (a camera
    // with a serial number moved to another port). A twin on another port is not it; a driver
    // that tells neither bus nor link leaves the card name alone to decide.
    bool sameCamera(const V4l2DeviceIdentity& other) const;
};
