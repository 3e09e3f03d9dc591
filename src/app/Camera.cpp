/*
 * Holds the list of drivers and at most one open capture device. connect builds, opens and sizes a
 * new device before swapping it in under m_lock, so an open that throws leaves the previous device
 * and index in place. newestFrame takes that lock so other threads can read frames. The other
 * accessors read m_device without the lock and return empty values when no camera is connected.
 * grab hands the cycle an RGB32 copy of the frame and writes its bitmap.
 */
#include "app/Camera.h"

#include "platform/PixError.h"

Camera::Camera(QList<DriverEntry> drivers) : m_drivers(std::move(drivers)) {}

Camera::~Camera()
{
    // The device is closed here; the unique_ptr then destroys it.
    if (m_device)
        m_device->close();
}

QStringList Camera::descriptions() const
{
    QStringList names;
    for (const DriverEntry& d : m_drivers)
        names << d.description;
    return names;
}

int Camera::find(const QString& description) const
{
    // An empty description never matches, even a driver whose own description is empty.
    if (description.isEmpty())
        return -1;
    for (int i = 0; i < m_drivers.size(); ++i) {
        // With duplicate descriptions, the first one in the list wins.
        if (m_drivers.at(i).description.compare(description, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString Camera::connectedDescription() const
{
    // m_index stays -1 until a connect succeeds.
    return m_index != -1 ? m_drivers.at(m_index).description : QString();
}

void Camera::connect(int n, CaptureDevice::ThreadGuard guard, const QSize& size)
{
    if (n < 0 || n >= m_drivers.size())
        throw PixError(ErrorKey::NoDriver, {QString::number(n)});
    std::unique_ptr<CaptureDevice> dev = m_drivers.at(n).create();
    dev->setThreadGuard(std::move(guard));
    dev->setPresenceListener(m_presenceListener);
    // If open throws, dev is destroyed during unwinding, and m_device and m_index stay as they
    // were.
    dev->open();
    // The size is applied only when it is valid, differs from the current size and is one of the
    // device's listed sizes.
    if (size.isValid() && size != dev->frameSize() && dev->frameSizes().contains(size)) {
        try {
            dev->setFrameSize(size);
        } catch (const PixError&) {
            // The camera no longer takes that size: it keeps its own.
        }
    }
    {
        std::lock_guard lock(m_lock);
        // After the swap, dev holds the previous device, or null.
        std::swap(m_device, dev);
    }
    m_index = n;
    // Closing happens outside the lock, so readers are not held up by it.
    if (dev)
        dev->close(); // no longer reachable by the encoder
}

QImage Camera::newestFrame() const
{
    std::lock_guard lock(m_lock);
    return m_device ? m_device->latestFrame() : QImage();
}

bool Camera::hasSourceDialog() const
{
    return m_device && m_device->hasSourceDialog();
}

bool Camera::hasFormatDialog() const
{
    return m_device && m_device->hasFormatDialog();
}

bool Camera::hasDisplayDialog() const
{
    return m_device && m_device->hasDisplayDialog();
}

QSize Camera::frameSize() const
{
    return m_device ? m_device->frameSize() : QSize();
}

QList<QSize> Camera::frameSizes() const
{
    return m_device ? m_device->frameSizes() : QList<QSize>();
}

void Camera::setFrameSize(const QSize& size)
{
    if (m_device)
        m_device->setFrameSize(size);
}

QList<CaptureControl> Camera::controls() const
{
    return m_device ? m_device->controls() : QList<CaptureControl>();
}

void Camera::setControl(quint32 id, int value)
{
    if (m_device)
        m_device->setControl(id, value);
}

int Camera::msUntilNextFrame() const
{
    return m_device ? m_device->msUntilNextFrame() : 0;
}

bool Camera::grab(QImage& frame, const QString& bmpPath)
{
    // On failure, frame is left untouched.
    if (!m_device || !m_device->grabFrame())
        return false;
    frame = m_device->frameBuffer().convertToFormat(QImage::Format_RGB32);
    m_device->saveFrame(bmpPath);
    return true;
}
