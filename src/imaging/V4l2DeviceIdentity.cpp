/*
 * Builds a camera's identity from the text fields of its VIDIOC_QUERYCAP answer and its by-id
 * link, and compares two identities.
 */
#include "imaging/V4l2DeviceIdentity.h"

#include <linux/videodev2.h>

namespace {

template <size_t N> QString fixedText(const __u8 (&field)[N])
{
    const auto* text = reinterpret_cast<const char*>(field);
    // The fields are fixed arrays that need not end in NUL, so the length stops at N; surrounding
    // spaces are trimmed.
    return QString::fromUtf8(text, int(qstrnlen(text, N))).trimmed();
}

} // namespace

V4l2DeviceIdentity V4l2DeviceIdentity::of(const v4l2_capability& cap, const V4l2Functions& functions,
                                          const QString& path)
{
    V4l2DeviceIdentity id;
    id.card = fixedText(cap.card);
    id.busInfo = fixedText(cap.bus_info);
    if (functions.byIdName)
        id.byId = functions.byIdName(path);
    return id;
}

bool V4l2DeviceIdentity::sameCamera(const V4l2DeviceIdentity& other) const
{
    if (card != other.card)
        return false;
    // Otherwise either the bus or the link must match, and an empty value never counts as a match.
    if (busInfo.isEmpty() && byId.isEmpty())
        return true;
    return (!busInfo.isEmpty() && busInfo == other.busInfo) || (!byId.isEmpty() && byId == other.byId);
}
