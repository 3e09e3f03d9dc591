/*
 * Probes the first ten video nodes by opening each one and asking for its capabilities, and lists
 * each node that captures video under its card name. Each entry's factory builds the V4l2Device
 * only when it is called, from a copy of the functions, the path and the options. If no node
 * qualifies, the list holds only the test-pattern entry.
 */
#include "imaging/DriverList.h"

#include "imaging/V4l2Device.h"

#include <linux/videodev2.h>

#include <QStringList>
#include <fcntl.h>

namespace {

constexpr int kMaxNodes = 10;

// The card name of a node that captures video, or an empty text.
QString captureCard(const V4l2Functions& fns, const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    const int fd = fns.open(native.constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return {};
    v4l2_capability cap{};
    const bool ok = fns.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    // The node is closed before the query's result is checked, so a failed query leaves no
    // descriptor open.
    fns.close(fd);
    if (!ok)
        return {};
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone rather than the whole
    // device.
    const quint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    // A node counts only if it captures video and offers streaming or read/write I/O.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE)))
        return {};
    // The name the device looks for again when the camera goes away.
    const QString name = V4l2DeviceIdentity::of(cap, {}, path).card;
    // A device that reports an empty card name is listed under its path.
    return name.isEmpty() ? path : name;
}

} // namespace

QList<DriverEntry> DriverList::enumerate(const V4l2Functions& functions,
                                         std::function<std::unique_ptr<CaptureDevice>()> testPatternFactory,
                                         const QString& testPatternName, V4l2Device::Options options)
{
    QList<DriverEntry> entries;
    QStringList bareNames;
    for (int n = 0; n < kMaxNodes; ++n) {
        const QString path = QStringLiteral("/dev/video%1").arg(n);
        const QString card = captureCard(functions, path);
        if (card.isEmpty())
            continue;
        // The count of earlier uses of the name picks the suffix: two cameras both named "Cam"
        // become "Cam" and "Cam (2)".
        const qsizetype same = bareNames.count(card);
        bareNames.append(card);
        QString description = same == 0 ? card : QStringLiteral("%1 (%2)").arg(card).arg(same + 1);
        // The lambda keeps its own copy of the functions, so the factory can run after the
        // caller's reference is gone.
        V4l2Functions fns = functions;
        entries.append({description, [fns, path, options]() -> std::unique_ptr<CaptureDevice> {
                            return std::make_unique<V4l2Device>(fns, path, options);
                        }});
    }
    // The test pattern is offered only when no camera node was found.
    if (entries.isEmpty())
        entries.append({testPatternName, std::move(testPatternFactory)});
    return entries;
}

QStringList DriverList::descriptions(const QList<DriverEntry>& entries)
{
    QStringList result;
    for (const DriverEntry& e : entries)
        result.append(e.description);
    return result;
}
