#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

class CameraView;

// The live preview: while previewing and seen on a screen, shows the device's newest frame,
// looked at every 40 ms (25 pictures a second), or when the device's next frame is due if that is
// later. Hidden, minimised or without a display it stops and asks the device for nothing. A frame is
// converted once, to the screen's format and the shown size, so that painting it is a copy.
class AviCap : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFrameDelayMs = 40;

    explicit AviCap(QWidget* parent = nullptr);

    // The camera whose newest frame is shown; it outlives this view.
    void setCamera(const CameraView* camera);
    const CameraView* camera() const { return m_camera; }
    // Live capture asks for the preview; it runs only while it can be seen.
    void setPreview(bool on);
    bool preview() const { return m_preview; }
    bool isRunning() const { return m_running; }
    // Follows the video format, never below 20 x 20; the shown size becomes the same.
    void setVideoSize(const QSize& size);
    QSize videoSize() const { return m_videoSize; }
    // The size the picture is shown at, when the window must shrink to fit the screen.
    void setShownSize(const QSize& size);
    // Shown size over video size.
    qreal scale() const;
    // Nobody looks at a window without a display: true on the offscreen platform. Tests that
    // stand in for a display clear it.
    void setHeadless(bool headless);
    bool isHeadless() const { return m_headless; }
    // The frame being shown (null while stopped).
    const QImage& shownFrame() const { return m_shown; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onScreen() const;
    void updateRunning();
    void watchWindow();
    void refresh();

    const CameraView* m_camera = nullptr;
    bool m_preview = false;
    bool m_headless = false;
    bool m_running = false;
    QSize m_videoSize{320, 240};
    QTimer m_timer;
    QObject* m_watchedWindow = nullptr;
    QObject* m_watchedHandle = nullptr;
    // The device's frame last shown, and the same in the screen's format at the shown size.
    qint64 m_sourceKey = 0;
    QImage m_shown;
};
