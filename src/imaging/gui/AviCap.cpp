/*
 * Shows the camera's newest frame in a fixed-size widget by fetching it on a single-shot timer;
 * the camera does not push frames. updateRunning decides whether that fetching runs, from the
 * preview flag, the camera's connection and whether the widget can be seen. The show and hide
 * handlers, and an event filter on the top-level widget and its QWindow, call it whenever
 * visibility may have changed. refresh re-arms the timer and converts a frame only when its cache
 * key differs from the last one, storing the RGB32 copy that paintEvent draws. setCamera,
 * setShownSize and stopping out of view clear that key, so the next frame is always converted
 * again.
 */
#include "imaging/gui/AviCap.h"

#include "imaging/CameraView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

AviCap::AviCap(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AviCap"));
    setToolTip(QStringLiteral("Prévisualisation en direct de la caméra"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(m_videoSize);
    // The offscreen platform has no display, so the preview never runs there unless
    // setHeadless(false) is called.
    m_headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    // Single-shot because refresh re-arms it each time with the delay the camera reports, so the
    // interval follows the device's frame timing.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AviCap::refresh);
}

void AviCap::setCamera(const CameraView* camera)
{
    m_camera = camera;
    // A cleared key makes the next frame from the new camera count as new, and the cleared image
    // paints black until that frame comes.
    m_sourceKey = 0;
    m_shown = {};
    updateRunning();
    refresh();
    update();
}

void AviCap::setPreview(bool on)
{
    if (on == m_preview)
        return;
    m_preview = on;
    updateRunning();
}

void AviCap::setHeadless(bool headless)
{
    m_headless = headless;
    updateRunning();
}

void AviCap::setVideoSize(const QSize& size)
{
    // Each side is clamped to at least 20, so a 0 x 0 format gives a 20 x 20 widget.
    m_videoSize = QSize(qMax(20, size.width()), qMax(20, size.height()));
    setShownSize(m_videoSize);
}

void AviCap::setShownSize(const QSize& size)
{
    // The same size keeps the converted frame as it is.
    if (size == this->size())
        return;
    setFixedSize(size);
    // The next look at the device converts its frame to the new size.
    m_sourceKey = 0;
    refresh();
}

qreal AviCap::scale() const
{
    // For example, shown at 480 wide over a 320-wide video gives 1.5; a zero video width gives
    // 1.0.
    return m_videoSize.width() > 0 ? qreal(width()) / m_videoSize.width() : 1.0;
}

bool AviCap::onScreen() const
{
    if (m_headless || !isVisible())
        return false;
    const QWidget* top = window();
    if (top->isMinimized())
        return false;
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed();
}

void AviCap::updateRunning()
{
    // All four conditions must hold; losing any one of them, such as the window being minimised,
    // stops the timer.
    const bool run = m_preview && m_camera && m_camera->cameraConnected() && onScreen();
    if (run == m_running)
        return;
    m_running = run;
    if (run) {
        refresh(); // at once, not a frame delay later
    } else {
        m_timer.stop();
        // Switched off in view, the last frame stays; out of view, its memory goes back.
        if (!m_camera || !m_camera->cameraConnected() || !onScreen()) {
            m_sourceKey = 0;
            m_shown = {};
        }
    }
}

void AviCap::watchWindow()
{
    // The top-level window's state and exposure decide whether anybody can see the preview.
    QWidget* top = window();
    // A widget that is its own window gets its show and hide events directly, so no filter is
    // needed; after a reparent the filter moves to the new top-level widget.
    if (top != this && m_watchedWindow != top) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    QWindow* handle = top->windowHandle();
    if (handle && m_watchedHandle != handle) {
        if (m_watchedHandle)
            m_watchedHandle->removeEventFilter(this);
        m_watchedHandle = handle;
        handle->installEventFilter(this);
        // Clearing the pointer when the QWindow is destroyed keeps a later watchWindow from
        // calling removeEventFilter on a deleted object.
        connect(handle, &QObject::destroyed, this, [this, handle] {
            if (m_watchedHandle == handle)
                m_watchedHandle = nullptr;
        });
    }
}

void AviCap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window handle may only exist once the widget is shown, so the watch is set up again on
    // each show.
    watchWindow();
    updateRunning();
}

void AviCap::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

bool AviCap::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
        updateRunning();
        break;
    default:
        break;
    }
    // The events are only observed and are passed on unchanged.
    return QWidget::eventFilter(watched, event);
}

void AviCap::refresh()
{
    if (!m_running || !m_camera)
        return;
    // Looked at again when the device's next frame is due, at most 25 times a second.
    m_timer.start(qBound(kFrameDelayMs, m_camera->msUntilNextFrame(), 1000));
    const QImage frame = m_camera->latestFrame();
    // The device hands out the same image until a new frame comes: nothing to do then.
    if (frame.isNull() || frame.cacheKey() == m_sourceKey)
        return;
    m_sourceKey = frame.cacheKey();
    // When sizes match, a frame already in RGB32 is only shared, not converted.
    if (frame.size() == size())
        m_shown =
            frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    else
        m_shown = frame.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    update();
}

void AviCap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // WA_OpaquePaintEvent means the whole rectangle must be painted, so black is drawn when there
    // is no frame.
    if (m_shown.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), m_shown);
}

void AviCap::mouseDoubleClickEvent(QMouseEvent*)
{
    emit doubleClicked();
}
