#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// One control of a device's source dialog (brightness, contrast, ...).
struct CaptureControl
{
    quint32 id = 0;
    QString name;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    bool isBoolean = false;
};

// A control's name in the interface's language: the table's line `key`, else the French name.
QString ControlText(const char* key, const char* french);

// A connected capture source: keeps its newest frame; "grab" copies it into the frame buffer,
// "save" writes that buffer as a 24-bit bottom-up BMP. Calls come from the main thread.
class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;

    // Throws PixError with the driver's text when the device cannot be opened.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual QSize frameSize() const = 0;
    // The newest frame for the live preview (may be null before the first frame). The same image
    // is handed out until a new frame comes.
    virtual QImage latestFrame() const = 0;
    // Milliseconds until the newest frame may change; 0 when it follows the camera's rate.
    virtual int msUntilNextFrame() const { return 0; }

    // Copies the newest frame into the frame buffer; false when there is none.
    virtual bool grabFrame() = 0;
    const QImage& frameBuffer() const { return m_frameBuffer; }
    // Writes the frame buffer as a BMP file; false on failure or an empty buffer.
    bool saveFrame(const QString& path) const;

    // What the driver's dialogs can edit.
    virtual bool hasSourceDialog() const = 0;
    virtual bool hasFormatDialog() const = 0;
    virtual bool hasDisplayDialog() const = 0;
    virtual QList<CaptureControl> controls() const = 0;
    virtual void setControl(quint32 id, int value) = 0;
    virtual QList<QSize> frameSizes() const = 0;
    // Throws PixError when the size cannot be set.
    virtual void setFrameSize(const QSize& size) = 0;

    // What the device's own threads run in, so that nothing they throw escapes them (the
    // program records and reports it). Set before open().
    using ThreadGuard = std::function<void(const std::function<void()>& work)>;
    void setThreadGuard(ThreadGuard guard) { m_threadGuard = std::move(guard); }

    // False while an open camera is gone (unplugged, failing): the device looks for it and comes
    // back by itself once it delivers frames again.
    virtual bool isPresent() const { return true; }
    // Called on the device's own thread each time isPresent() changes. Set before open().
    using PresenceListener = std::function<void()>;
    void setPresenceListener(PresenceListener listener) { m_presenceListener = std::move(listener); }

protected:
    // A thread's entry point runs its work through here. Without a guard an error ends the
    // thread's work silently.
    void runGuarded(const std::function<void()>& work) const noexcept;
    void presenceChanged() const
    {
        if (m_presenceListener)
            m_presenceListener();
    }

    QImage m_frameBuffer;

private:
    ThreadGuard m_threadGuard;
    PresenceListener m_presenceListener;
};

// One entry of the driver list: a description and a way to make the device.
struct DriverEntry
{
    QString description;
    std::function<std::unique_ptr<CaptureDevice>()> create;
};
