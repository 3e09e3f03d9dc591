#include "imaging/gui/AviCap.h"

#include "imaging/CaptureDevice.h"

#include <QPainter>

AviCap::AviCap(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AviCap"));
    setToolTip(QStringLiteral("Prévisualisation en direct de la caméra"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(320, 240);
    m_timer.setInterval(kFrameDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &AviCap::refresh);
}

void AviCap::setDevice(CaptureDevice* device)
{
    m_device = device;
    m_frame = {};
    setPreview(m_preview);
    update();
}

void AviCap::setPreview(bool on)
{
    m_preview = on;
    if (on && m_device)
        m_timer.start();
    else
        m_timer.stop();
}

void AviCap::setVideoSize(const QSize& size)
{
    setFixedSize(qMax(20, size.width()), qMax(20, size.height()));
}

void AviCap::refresh()
{
    if (!m_device || !isVisible())
        return;
    const QImage frame = m_device->latestFrame();
    if (!frame.isNull()) {
        m_frame = frame;
        update();
    }
}

void AviCap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_frame.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), m_frame);
}

void AviCap::mouseDoubleClickEvent(QMouseEvent*)
{
    emit doubleClicked();
}
