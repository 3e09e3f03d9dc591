/*
 * Drives one V4L2 camera through an injected table of system calls. open() opens the node,
 * negotiates a format and size FrameConverter can read, lists the camera's controls and starts a
 * capture thread. run() polls the stream and copies each frame into a raw buffer shared under
 * m_mutex; latestFrame() and grabFrame() convert that buffer only when asked. When the stream
 * fails, lose() closes it, and the thread calls reconnect() once per retry interval, matching the
 * camera by identity across nodes and reapplying the size and control values the user set.
 * setFrameSize() and close() stop the thread before they close the stream.
 */
#include "imaging/V4l2Device.h"

#include "imaging/FrameConverter.h"
#include "platform/PixError.h"
#include "platform/ThreadName.h"

#include <linux/videodev2.h>

#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

namespace {

// Mmap buffers asked of the driver; it may grant another count, and any count of at least one is
// used.
constexpr int kBufferCount = 4;
// How many /dev/videoN nodes reconnect() tries besides the last path: /dev/video0 to /dev/video9.
constexpr int kMaxNodes = 10;

// The device's failure in the system's own words, as it has always read.
PixError deviceError(const QString& path, int error)
{
    // qt_error_string turns the errno value into the system's message, which follows the path
    // among the error's arguments.
    return PixError(ErrorKey::Device, {path, qt_error_string(error)});
}

quint32 capsOf(const v4l2_capability& cap)
{
    // A driver that sets V4L2_CAP_DEVICE_CAPS reports the opened node's own abilities in
    // device_caps; otherwise capabilities is all there is.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// The sizes offered for stepwise and continuous ranges.
const QList<QSize>& commonSizes()
{
    // Only these sizes are taken from a stepwise or continuous range, plus its maximum, so such a
    // camera shows a short list rather than every step.
    static const QList<QSize> sizes{{160, 120}, {176, 144},  {320, 240},  {352, 288},   {640, 480},
                                    {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    return sizes;
}

bool lessByArea(const QSize& a, const QSize& b)
{
    const qint64 areaA = qint64(a.width()) * a.height();
    const qint64 areaB = qint64(b.width()) * b.height();
    // By pixel count, then by width when counts tie: e.g. 1280x1024 (1310720) sorts before
    // 1920x1080 (2073600). qint64 keeps the product from overflowing int.
    return areaA != areaB ? areaA < areaB : a.width() < b.width();
}

// Names in the interface's language for the controls users meet most; the driver's own name for
// the rest.
QString controlName(quint32 id, const QString& driverName)
{
    switch (id) {
    case V4L2_CID_BRIGHTNESS:
        return ControlText("CtlBrightness", "Luminosité");
    case V4L2_CID_CONTRAST:
        return ControlText("CtlContrast", "Contraste");
    case V4L2_CID_SATURATION:
        return ControlText("CtlSaturation", "Saturation");
    case V4L2_CID_HUE:
        return ControlText("CtlHue", "Teinte");
    case V4L2_CID_GAMMA:
        return ControlText("CtlGamma", "Gamma");
    case V4L2_CID_GAIN:
        return ControlText("CtlGain", "Gain");
    case V4L2_CID_SHARPNESS:
        return ControlText("CtlSharpness", "Netteté");
    case V4L2_CID_BACKLIGHT_COMPENSATION:
        return ControlText("CtlBacklight", "Compensation du contre-jour");
    case V4L2_CID_AUTO_WHITE_BALANCE:
        return ControlText("CtlAutoWhite", "Balance des blancs automatique");
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
        return ControlText("CtlWhiteTemp", "Température de couleur");
    case V4L2_CID_POWER_LINE_FREQUENCY:
        return ControlText("CtlPowerLine", "Fréquence du secteur");
    case V4L2_CID_EXPOSURE_AUTO:
        return ControlText("CtlAutoExposure", "Exposition automatique");
    case V4L2_CID_EXPOSURE_ABSOLUTE:
        return ControlText("CtlExposure", "Exposition");
    case V4L2_CID_HFLIP:
        return ControlText("CtlHFlip", "Miroir horizontal");
    case V4L2_CID_VFLIP:
        return ControlText("CtlVFlip", "Miroir vertical");
    default:
        return driverName;
    }
}

// One pixel format the converter reads, with the sizes the camera lists for it.
struct FormatSizes
{
    quint32 pixelFormat = 0;
    QList<QSize> sizes; // empty when the device does not list them
};

} // namespace

// Delegates with default Options: a look every 5000 ms for a lost camera, polls of 100 ms.
V4l2Device::V4l2Device(V4l2Functions functions, QString path)
    : V4l2Device(std::move(functions), std::move(path), {})
{
}

V4l2Device::V4l2Device(V4l2Functions functions, QString path, Options options)
    : m_fns(std::move(functions)), m_firstPath(std::move(path)), m_options(options)
{
}

V4l2Device::~V4l2Device()
{
    close();
}

// A second open() does nothing. openStream() and queryControls() run before the lock, so if either
// throws, m_stream, m_identity and m_open are left as they were. m_userValues is cleared, so
// values set on an earlier camera are not reapplied to this one.
void V4l2Device::open()
{
    if (m_open)
        return;
    Stream s = openStream(m_firstPath, QSize(), nullptr);
    QList<CaptureControl> controls = queryControls(s.fd);
    {
        std::lock_guard lock(m_mutex);
        m_stream = std::move(s);
        m_identity = m_stream.identity;
        m_size = m_stream.size;
        m_controls = std::move(controls);
        m_userValues.clear();
        dropFramesLocked();
        m_connected = true;
        m_gone = false;
    }
    m_open = true;
    startThread();
}

// The thread is joined before the stream is closed, so run() never polls a closed fd. m_raw is
// released entirely, whereas dropFramesLocked() only forgets its length.
void V4l2Device::close()
{
    if (!m_open)
        return;
    stopThread();
    closeStream(m_stream);
    std::lock_guard lock(m_mutex);
    m_connected = false;
    dropFramesLocked();
    m_raw = {};
    m_open = false;
}

bool V4l2Device::isOpen() const
{
    return m_open;
}

QSize V4l2Device::frameSize() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

QImage V4l2Device::latestFrame() const
{
    std::lock_guard lock(m_mutex);
    return convertedLocked();
}

// Fails while disconnected or before any frame has decoded, leaving m_frameBuffer as it was.
bool V4l2Device::grabFrame()
{
    std::lock_guard lock(m_mutex);
    QImage frame = convertedLocked();
    if (frame.isNull())
        return false;
    m_frameBuffer = std::move(frame);
    return true;
}

QImage V4l2Device::convertedLocked() const
{
    // While disconnected nothing is returned, not even the last good picture, so a grab fails
    // rather than serving a frame from a stream that ended.
    if (!m_connected)
        return {};
    // At most one conversion per raw frame: once the serials match, repeated calls return m_latest
    // as it is.
    if (m_rawSerial != m_convertedSerial) {
        m_convertedSerial = m_rawSerial;
        // A frame that does not decode leaves the last good one in place.
        FrameConverter::convert(m_rawFormat, m_raw.data(), m_rawBytes, m_rawSize, m_rawBytesPerLine,
                                m_latest);
    }
    return m_latest;
}

// Raising the serial and copying it into m_convertedSerial leaves nothing new to convert. With
// m_latest null, convertedLocked() returns a null image until handleFrame() stores a frame of the
// next stream.
void V4l2Device::dropFramesLocked()
{
    m_rawBytes = 0;
    m_convertedSerial = ++m_rawSerial;
    m_latest = QImage();
}

bool V4l2Device::hasSourceDialog() const
{
    std::lock_guard lock(m_mutex);
    return m_open && !m_controls.isEmpty();
}

bool V4l2Device::hasFormatDialog() const
{
    std::lock_guard lock(m_mutex);
    return m_open && !m_sizes.isEmpty();
}

// Names are translated on each call. While a stream is open, each value is read live from the
// camera; the last known value stays for any control the camera will not read.
QList<CaptureControl> V4l2Device::controls() const
{
    std::lock_guard lock(m_mutex);
    QList<CaptureControl> result = m_controls;
    for (CaptureControl& c : result)
        c.name = controlName(c.id, c.name);
    if (m_stream.fd >= 0) {
        for (CaptureControl& c : result) {
            v4l2_control ctrl{c.id, 0};
            if (m_fns.ioctl(m_stream.fd, VIDIOC_G_CTRL, &ctrl) == 0)
                c.value = ctrl.value;
        }
    }
    return result;
}

void V4l2Device::setControl(quint32 id, int value)
{
    std::lock_guard lock(m_mutex);
    for (CaptureControl& c : m_controls) {
        if (c.id != id)
            continue;
        // std::max keeps the upper bound at least the lower one: with minimum 0 and maximum -5,
        // every value becomes 0.
        c.value = std::clamp(value, c.minimum, std::max(c.minimum, c.maximum));
        // Recorded even when the camera refuses it, so applyUserControls() tries it again on every
        // reopen.
        m_userValues.insert(id, c.value);
        if (m_stream.fd >= 0) {
            v4l2_control ctrl{id, c.value};
            // A control the camera refuses just keeps its value; the dialog reads it back.
            m_fns.ioctl(m_stream.fd, VIDIOC_S_CTRL, &ctrl);
        }
        return;
    }
}

QList<QSize> V4l2Device::frameSizes() const
{
    std::lock_guard lock(m_mutex);
    return m_sizes;
}

// A closed device or a size not in the list throws without touching the stream; the current size
// while connected does nothing.
void V4l2Device::setFrameSize(const QSize& size)
{
    if (!m_open)
        throw PixError(ErrorKey::NoCamera);
    if (!frameSizes().contains(size))
        throw PixError(ErrorKey::FrameSize, {QString::number(size.width()), QString::number(size.height())});
    if (size == frameSize() && isConnected())
        return;
    // The thread owns m_stream while it runs, so it must stop before the stream is closed and
    // replaced.
    stopThread();
    // closeStream() resets the fd but keeps the path, so the node in use is reopened.
    const QString path = m_stream.path.isEmpty() ? m_firstPath : m_stream.path;
    {
        std::lock_guard lock(m_mutex);
        closeStream(m_stream);
        dropFramesLocked();
    }
    try {
        // Passing m_identity refuses another camera that took the node meanwhile, and the user's
        // control values are written before the stream is published.
        Stream s = openStream(path, size, &m_identity);
        applyUserControls(s.fd);
        std::lock_guard lock(m_mutex);
        m_stream = std::move(s);
        m_size = m_stream.size;
        m_connected = true;
    } catch (const PixError&) {
        // Keep the old size; the thread finds the camera again at that size, at once.
        std::lock_guard lock(m_mutex);
        m_connected = false;
        // A default time point is the clock's epoch, already past, so run() looks on its first
        // pass, at m_size, which still holds the old size.
        m_nextLook = {};
        startThread();
        throw;
    }
    startThread();
}

QString V4l2Device::path() const
{
    std::lock_guard lock(m_mutex);
    return m_stream.path.isEmpty() ? m_firstPath : m_stream.path;
}

QString V4l2Device::cardName() const
{
    std::lock_guard lock(m_mutex);
    return m_identity.card;
}

bool V4l2Device::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

bool V4l2Device::isPresent() const
{
    std::lock_guard lock(m_mutex);
    return !m_gone;
}

// Any failure after the node opens goes through closeStream(), which unmaps what was mapped and
// closes the node before the error is rethrown.
V4l2Device::Stream V4l2Device::openStream(const QString& path, QSize wanted,
                                          const V4l2DeviceIdentity* required)
{
    Stream s;
    s.path = path;
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK lets read() and VIDIOC_DQBUF fail with EAGAIN when no frame is ready, which run()
    // takes as nothing to do rather than a loss.
    s.fd = m_fns.open(native.constData(), O_RDWR | O_NONBLOCK);
    if (s.fd < 0)
        throw deviceError(path, errno);
    try {
        v4l2_capability cap{};
        if (m_fns.ioctl(s.fd, VIDIOC_QUERYCAP, &cap) < 0)
            throw deviceError(path, errno);
        const quint32 caps = capsOf(cap);
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            throw PixError(ErrorKey::NotCapture, {path});
        s.identity = V4l2DeviceIdentity::of(cap, m_fns, path);
        // Checked before anything is set: another camera is left as it was.
        if (required && !required->sameCamera(s.identity))
            throw PixError(ErrorKey::OtherCamera, {path});
        // Streaming I/O with mmap buffers is preferred; read() is used for drivers that offer only
        // that.
        if (caps & V4L2_CAP_STREAMING)
            s.useMmap = true;
        else if (caps & V4L2_CAP_READWRITE)
            s.useMmap = false;
        else
            throw PixError(ErrorKey::ReadMode, {path});
        negotiate(s, wanted);
        startStreaming(s);
    } catch (...) {
        closeStream(s);
        throw;
    }
    return s;
}

// Lists the camera's formats and keeps those FrameConverter reads, in the converter's order. It
// gathers every size they offer into m_sizes, then asks for the target size in each candidate
// format in turn until the driver accepts one that can be read.
void V4l2Device::negotiate(Stream& s, QSize wanted)
{
    // What the camera offers in the formats we can read, best first.
    QList<FormatSizes> offered;
    QList<quint32> listed;
    // At most 64 formats are asked for; the driver's error at the end of its list stops the walk
    // earlier.
    for (quint32 index = 0; index < 64; ++index) {
        v4l2_fmtdesc desc{};
        desc.index = index;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_fns.ioctl(s.fd, VIDIOC_ENUM_FMT, &desc) < 0)
            break;
        listed.append(desc.pixelformat);
    }
    for (quint32 pixelFormat : FrameConverter::supportedFormats()) {
        // A camera that lists no format at all is tried with every supported format.
        if (!listed.isEmpty() && !listed.contains(pixelFormat))
            continue;
        FormatSizes f;
        f.pixelFormat = pixelFormat;
        for (quint32 index = 0; index < 256; ++index) {
            v4l2_frmsizeenum fs{};
            fs.index = index;
            fs.pixel_format = pixelFormat;
            if (m_fns.ioctl(s.fd, VIDIOC_ENUM_FRAMESIZES, &fs) < 0)
                break;
            // Discrete entries are added one by one. The first stepwise or continuous entry
            // describes the whole range, so the walk ends after it.
            if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.sizes.append(QSize(int(fs.discrete.width), int(fs.discrete.height)));
                continue;
            }
            const auto& w = fs.stepwise;
            for (const QSize& c : commonSizes()) {
                const auto cw = quint32(c.width());
                const auto ch = quint32(c.height());
                // A common size counts when it lies in the range and on its steps: with min 160
                // and step 16, width 640 fits because (640-160) % 16 is 0. A zero step is not
                // checked.
                if (cw >= w.min_width && cw <= w.max_width && ch >= w.min_height && ch <= w.max_height &&
                    (w.step_width == 0 || (cw - w.min_width) % w.step_width == 0) &&
                    (w.step_height == 0 || (ch - w.min_height) % w.step_height == 0))
                    f.sizes.append(c);
            }
            f.sizes.append(QSize(int(w.max_width), int(w.max_height)));
            break;
        }
        // A format whose size listing fails at once is kept with no sizes, so it is tried at any
        // target.
        offered.append(f);
    }
    if (offered.isEmpty())
        throw PixError(ErrorKey::NoFormat, {s.path});

    QList<QSize> all;
    for (const FormatSizes& f : offered)
        for (const QSize& size : f.sizes)
            if (size.width() > 0 && size.height() > 0 && !all.contains(size))
                all.append(size);
    std::sort(all.begin(), all.end(), lessByArea);

    // Without a wish, keep what the camera is set to, as long as we can read it at that size.
    QSize target = wanted;
    if (!target.isValid()) {
        v4l2_format current{};
        current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_fns.ioctl(s.fd, VIDIOC_G_FMT, &current) == 0)
            target = QSize(int(current.fmt.pix.width), int(current.fmt.pix.height));
        // When the current size is not offered, or cannot be read, 640x480 is used if any format
        // has it, else the largest offered, which the area sort puts last.
        if (!all.isEmpty() && !all.contains(target))
            target = all.contains(QSize(640, 480)) ? QSize(640, 480) : all.last();
    }

    // Formats that list the target, or list nothing, are tried. If the target is in none of them,
    // the size is refused before anything is set.
    QList<FormatSizes> order;
    for (const FormatSizes& f : offered)
        if (f.sizes.isEmpty() || f.sizes.contains(target))
            order.append(f);
    if (order.isEmpty())
        throw PixError(ErrorKey::FrameSize,
                       {QString::number(target.width()), QString::number(target.height())});

    int lastError = EINVAL;
    for (const FormatSizes& f : order) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = quint32(std::max(target.width(), 0));
        fmt.fmt.pix.height = quint32(std::max(target.height(), 0));
        fmt.fmt.pix.pixelformat = f.pixelFormat;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // A refused format is skipped, and its errno is kept for the final error.
        if (m_fns.ioctl(s.fd, VIDIOC_S_FMT, &fmt) < 0) {
            lastError = errno;
            continue;
        }
        const QSize got(int(fmt.fmt.pix.width), int(fmt.fmt.pix.height));
        // The driver may substitute another format or size. An unreadable result is skipped. With
        // an explicit wish, a different size is skipped too; without one, the driver's adjusted
        // size is accepted.
        if (!FrameConverter::isSupported(fmt.fmt.pix.pixelformat) || got.isEmpty())
            continue;
        if (wanted.isValid() && got != wanted)
            continue;
        s.pixelFormat = fmt.fmt.pix.pixelformat;
        s.size = got;
        s.bytesPerLine = int(fmt.fmt.pix.bytesperline);
        s.sizeImage = fmt.fmt.pix.sizeimage;
        // A size picked by the driver but not listed is added, so the list includes the size in
        // use.
        if (!all.contains(got)) {
            all.append(got);
            std::sort(all.begin(), all.end(), lessByArea);
        }
        std::lock_guard lock(m_mutex);
        m_sizes = all;
        return;
    }
    // A wish that no format gave exactly names that size in the error. Otherwise the error carries
    // the last errno from VIDIOC_S_FMT, or EINVAL if none was refused.
    if (wanted.isValid())
        throw PixError(ErrorKey::FrameSize,
                       {QString::number(wanted.width()), QString::number(wanted.height())});
    throw deviceError(s.path, lastError);
}

void V4l2Device::startStreaming(Stream& s)
{
    if (!s.useMmap) {
        // The read buffer takes the largest of the driver's image size, the converter's minimum
        // and three bytes a pixel: 640x480 gets at least 921600 bytes.
        const size_t whole = FrameConverter::minimumBytes(s.pixelFormat, s.size, s.bytesPerLine);
        s.readBuffer.resize(
            std::max({s.sizeImage, whole, size_t(s.size.width()) * size_t(s.size.height()) * 3}));
        return;
    }
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (m_fns.ioctl(s.fd, VIDIOC_REQBUFS, &req) < 0)
        throw deviceError(s.path, errno);
    // A driver that grants no buffer is reported as out of memory.
    if (req.count < 1)
        throw deviceError(s.path, ENOMEM);
    for (quint32 i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.index = i;
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (m_fns.ioctl(s.fd, VIDIOC_QUERYBUF, &buf) < 0)
            throw deviceError(s.path, errno);
        // Each buffer is recorded as soon as it is mapped, so closeStream() unmaps it even when a
        // later step throws.
        void* start = m_fns.mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, s.fd, buf.m.offset);
        if (start == MAP_FAILED)
            throw deviceError(s.path, errno);
        s.buffers.push_back({start, buf.length});
        // Every buffer is queued before STREAMON, so the driver has all of them to fill.
        if (m_fns.ioctl(s.fd, VIDIOC_QBUF, &buf) < 0)
            throw deviceError(s.path, errno);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_fns.ioctl(s.fd, VIDIOC_STREAMON, &type) < 0)
        throw deviceError(s.path, errno);
}

// A stream whose fd is already -1 is left alone. Otherwise it stops streaming, unmaps, frees the
// read buffer and closes the node; path and identity are kept.
void V4l2Device::closeStream(Stream& s)
{
    if (s.fd < 0)
        return;
    // Only a stream whose mmap buffers were set up ever turned streaming on.
    if (s.useMmap && !s.buffers.empty()) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_fns.ioctl(s.fd, VIDIOC_STREAMOFF, &type);
    }
    for (const Buffer& b : s.buffers)
        m_fns.munmap(b.start, b.length);
    s.buffers.clear();
    s.readBuffer.clear();
    m_fns.close(s.fd);
    s.fd = -1;
}

// Keeps only enabled, writable controls of integer, boolean and menu types. Ranges are normalized:
// maximum at least minimum, step at least 1, default clamped into range.
QList<CaptureControl> V4l2Device::queryControls(int fd) const
{
    QList<CaptureControl> result;
    auto take = [&](const v4l2_queryctrl& q) {
        if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY))
            return;
        if (q.type != V4L2_CTRL_TYPE_INTEGER && q.type != V4L2_CTRL_TYPE_BOOLEAN &&
            q.type != V4L2_CTRL_TYPE_MENU && q.type != V4L2_CTRL_TYPE_INTEGER_MENU)
            return;
        CaptureControl c;
        c.id = q.id;
        // The driver's name; controls() puts it in the interface's language of that moment.
        const auto* name = reinterpret_cast<const char*>(q.name);
        c.name = QString::fromUtf8(name, int(qstrnlen(name, sizeof q.name)));
        c.minimum = q.minimum;
        c.maximum = std::max(q.minimum, q.maximum);
        c.step = std::max(1, q.step);
        c.defaultValue = std::clamp(q.default_value, c.minimum, c.maximum);
        c.isBoolean = q.type == V4L2_CTRL_TYPE_BOOLEAN;
        v4l2_control ctrl{q.id, 0};
        // A control the driver will not read starts at its default.
        c.value = m_fns.ioctl(fd, VIDIOC_G_CTRL, &ctrl) == 0 ? ctrl.value : c.defaultValue;
        result.append(c);
    };

    v4l2_queryctrl q{};
    // V4L2_CTRL_FLAG_NEXT_CTRL asks for the first control after the given id, so OR-ing it with
    // the id just returned walks the driver's controls in order until the call fails.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    if (m_fns.ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) {
        QSet<quint32> seen;
        do {
            if (seen.contains(q.id))
                break; // a driver that does not advance
            seen.insert(q.id);
            take(q);
            const quint32 next = q.id | V4L2_CTRL_FLAG_NEXT_CTRL;
            q = {};
            q.id = next;
        } while (m_fns.ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0);
        return result;
    }
    // Older drivers: walk the user controls one by one.
    for (quint32 id = V4L2_CID_BASE; id < V4L2_CID_LASTP1; ++id) {
        q = {};
        q.id = id;
        if (m_fns.ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0)
            take(q);
    }
    return result;
}

// The values are copied under the lock and written without it. The fd belongs to a stream not yet
// published; a value the camera refuses is dropped.
void V4l2Device::applyUserControls(int fd)
{
    QHash<quint32, int> values;
    {
        std::lock_guard lock(m_mutex);
        values = m_userValues;
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        v4l2_control ctrl{it.key(), it.value()};
        m_fns.ioctl(fd, VIDIOC_S_CTRL, &ctrl);
    }
}

// m_stop is cleared before the new thread can read it. open() starts the thread once, and
// setFrameSize() starts it only after stopThread().
void V4l2Device::startThread()
{
    m_stop = false;
    m_thread = std::thread([this] {
        setThreadName("pxm-capture");
        runGuarded([this] { run(); });
    });
}

// m_stop is set under m_mutex so a run() inside wait_until cannot miss the notify between its
// predicate check and its sleep. A poll in progress ends within pollTimeoutMs, and the loop then
// sees the flag.
void V4l2Device::stopThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void V4l2Device::run()
{
    while (!m_stop) {
        // With no stream, the thread alternates looks and waits; a reconnect that succeeds goes
        // straight to polling.
        if (m_stream.fd < 0) {
            // One look every retry interval: a camera that fails at once after opening is not
            // reopened in a busy loop.
            if (std::chrono::steady_clock::now() >= m_nextLook) {
                if (reconnect())
                    continue;
                m_nextLook =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.retryIntervalMs);
            }
            std::unique_lock lock(m_mutex);
            // Wakes at m_nextLook, or as soon as stopThread() sets m_stop.
            m_wake.wait_until(lock, m_nextLook, [this] { return m_stop.load(); });
            continue;
        }
        // The revents bits when ready, 0 on timeout, negative on error.
        const int events = m_fns.poll(m_stream.fd, m_options.pollTimeoutMs);
        if (events < 0) {
            // A signal interrupting the poll is retried; any other poll error counts as losing the
            // camera.
            if (errno != EINTR)
                lose();
            continue;
        }
        if (events == 0)
            continue;
        const bool failed = events & (POLLERR | POLLHUP | POLLNVAL);

        if (!m_stream.useMmap) {
            const ssize_t n = m_fns.read(m_stream.fd, m_stream.readBuffer.data(), m_stream.readBuffer.size());
            // A read of no bytes, any error but EAGAIN, or EAGAIN while poll reported an error or
            // hangup, all mean the camera is lost.
            if (n > 0)
                handleFrame(m_stream.readBuffer.data(), size_t(n));
            else if (n == 0 || errno != EAGAIN || failed)
                lose();
            continue;
        }

        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (m_fns.ioctl(m_stream.fd, VIDIOC_DQBUF, &buf) < 0) {
            // EAGAIN only means no buffer was ready, unless poll also reported an error or hangup.
            if (errno != EAGAIN || failed)
                lose();
            continue;
        }
        // An index outside the mapped buffers or a buffer flagged with an error is requeued
        // without being kept; bytesused is capped at the mapping's length.
        if (buf.index < m_stream.buffers.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
            const Buffer& b = m_stream.buffers[buf.index];
            handleFrame(static_cast<const uchar*>(b.start), std::min<size_t>(buf.bytesused, b.length));
        }
        // Every dequeued buffer goes back to the driver, kept or not, or the driver would run out
        // of buffers to fill.
        if (m_fns.ioctl(m_stream.fd, VIDIOC_QBUF, &buf) < 0)
            lose();
    }
}

void V4l2Device::handleFrame(const uchar* data, size_t bytes)
{
    // Only kept here: converting every frame at the camera's rate would cost far more than the
    // few frames that are grabbed or shown.
    const Stream& s = m_stream;
    // minimumBytes depends on the stream's format, size and bytesPerLine, so a truncated buffer is
    // never stored.
    if (bytes == 0 || bytes < FrameConverter::minimumBytes(s.pixelFormat, s.size, s.bytesPerLine))
        return; // short: keep the previous frame
    bool back = false;
    {
        std::lock_guard lock(m_mutex);
        // assign reuses m_raw's capacity, so frames of the same size do not reallocate.
        m_raw.assign(data, data + bytes);
        m_rawBytes = bytes;
        m_rawFormat = s.pixelFormat;
        m_rawSize = s.size;
        m_rawBytesPerLine = s.bytesPerLine;
        // The new serial makes the next convertedLocked() convert this frame.
        ++m_rawSerial;
        // Back once it delivers: a node that opens and fails again at once is not a camera back.
        back = std::exchange(m_gone, false);
    }
    // presenceChanged() is called after the lock is released.
    if (back)
        presenceChanged();
}

// Runs on the capture thread. The stream is closed under the lock, so controls() and setControl()
// see fd -1 rather than a closed descriptor. The next look is set a retry interval from now.
void V4l2Device::lose()
{
    bool news = false;
    {
        std::lock_guard lock(m_mutex);
        m_connected = false;
        dropFramesLocked();
        closeStream(m_stream);
        news = markGoneLocked();
    }
    m_nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.retryIntervalMs);
    if (news)
        presenceChanged();
}

bool V4l2Device::markGoneLocked()
{
    // True only on the first loss since the camera was last present; handleFrame() clears m_gone
    // at the next frame.
    return !std::exchange(m_gone, true);
}

// Tries the last node first, then /dev/video0 to /dev/video9, each at the size the camera had and
// only for the same camera by identity. The first node that opens becomes the stream, with the
// user's control values reapplied.
bool V4l2Device::reconnect()
{
    V4l2DeviceIdentity identity;
    QSize size;
    {
        std::lock_guard lock(m_mutex);
        identity = m_identity;
        size = m_size;
    }
    // The closed stream still holds its path, so the last node used is tried first.
    const QString last = m_stream.path.isEmpty() ? m_firstPath : m_stream.path;
    QStringList candidates{last};
    // Without a card name another node could be any camera: only the same one will do.
    for (int n = 0; n < kMaxNodes && !identity.card.isEmpty(); ++n) {
        const QString p = QStringLiteral("/dev/video%1").arg(n);
        if (p != last)
            candidates.append(p);
    }
    for (const QString& p : candidates) {
        // Checked between nodes, so close() does not wait for the whole list.
        if (m_stop)
            return false;
        try {
            // The size it had, so it comes back as the user set it, whatever a fresh camera says.
            Stream s = openStream(p, size, &identity);
            applyUserControls(s.fd);
            std::lock_guard lock(m_mutex);
            m_stream = std::move(s);
            // m_gone stays set until the first frame arrives, so isPresent() remains false until
            // then.
            m_connected = true;
            return true;
        } catch (const PixError&) {
            // not there (yet), or another camera: try the next node
        }
    }
    // Not found after a size change that could not reopen it either: it is gone as well.
    bool news = false;
    {
        std::lock_guard lock(m_mutex);
        news = markGoneLocked();
    }
    if (news)
        presenceChanged();
    return false;
}
