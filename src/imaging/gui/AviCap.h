#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

class CaptureDevice;

// The live preview: shows the device's newest frame every 40 ms (25 pictures a second) while
// previewing, and keeps the size of the video format.
class AviCap : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFrameDelayMs = 40;

    explicit AviCap(QWidget* parent = nullptr);

    void setDevice(CaptureDevice* device);
    CaptureDevice* device() const { return m_device; }
    void setPreview(bool on);
    bool preview() const { return m_preview; }
    // Follows the video format, never below 20 x 20.
    void setVideoSize(const QSize& size);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void refresh();

    CaptureDevice* m_device = nullptr;
    bool m_preview = false;
    QTimer m_timer;
    QImage m_frame;
};
