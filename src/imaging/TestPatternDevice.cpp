/*
 * Draws synthetic frames on demand under one mutex. latestFrame and grabFrame both go through
 * latestFrameLocked, which redraws only when the clock's whole second differs from the last
 * frame's. renderFrame paints the background (sky, ground, sun, hills, bars and brightness shift),
 * either straight onto the frame or copied from a cached background when requests come close
 * together. It then adds a stepping band and the time. open, close, setFrameSize and setControl
 * all drop the cached images, so the next request redraws with the new state; setClock lets tests
 * fix the second.
 */
#include "imaging/TestPatternDevice.h"

#include "platform/PixError.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>
#include <cstring>

QString TestPatternDevice::description()
{
    return QStringLiteral("Mire de test Pixamoor");
}

TestPatternDevice::TestPatternDevice() : m_clock([] { return QDateTime::currentDateTime(); }) {}

void TestPatternDevice::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    // A dropped m_frame is null, which forces a fresh draw even within the same second.
    dropPictures();
}

void TestPatternDevice::close()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
    dropPictures();
}

QList<QSize> TestPatternDevice::frameSizes() const
{
    return {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
}

void TestPatternDevice::setFrameSize(const QSize& size)
{
    // The size is checked before locking; an unlisted size such as 800x600 throws and leaves
    // m_size unchanged.
    if (!frameSizes().contains(size))
        throw PixError(ErrorKey::FrameSize, {QString::number(size.width()), QString::number(size.height())});
    std::lock_guard lock(m_mutex);
    m_size = size;
    dropPictures();
}

QList<CaptureControl> TestPatternDevice::controls() const
{
    std::lock_guard lock(m_mutex);
    CaptureControl c;
    c.id = kBrightness;
    c.name = ControlText("CtlBrightness", "Luminosité");
    c.minimum = -100;
    c.maximum = 100;
    c.defaultValue = 0;
    c.value = m_brightness;
    return {c};
}

void TestPatternDevice::setControl(quint32 id, int value)
{
    if (id != kBrightness)
        return;
    std::lock_guard lock(m_mutex);
    // Out-of-range values are clamped; 150 is stored as 100.
    m_brightness = qBound(-100, value, 100);
    dropPictures();
}

void TestPatternDevice::dropPictures()
{
    m_background = {};
    m_frame = {};
    // An invalid timer makes the next render take the path that paints directly, without the
    // cache.
    m_sinceFrame.invalidate();
}

void TestPatternDevice::paintBackground(QImage& img) const
{
    const int w = img.width();
    const int h = img.height();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A sky, a horizon and a few soft shapes look more like a photograph than flat bars.
    QLinearGradient sky(0, 0, 0, h * 0.62);
    sky.setColorAt(0, QColor(38, 86, 160));
    sky.setColorAt(1, QColor(196, 214, 232));
    p.fillRect(QRectF(0, 0, w, h * 0.62), sky);
    QLinearGradient ground(0, h * 0.62, 0, h);
    ground.setColorAt(0, QColor(92, 122, 64));
    ground.setColorAt(1, QColor(44, 60, 30));
    p.fillRect(QRectF(0, h * 0.62, w, h * 0.38), ground);
    QRadialGradient sun(w * 0.78, h * 0.2, h * 0.12);
    sun.setColorAt(0, QColor(255, 246, 200));
    sun.setColorAt(1, QColor(255, 220, 120, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(w * 0.78, h * 0.2), h * 0.12, h * 0.12);
    p.setBrush(QColor(70, 90, 110));
    QPolygonF hills;
    hills << QPointF(0, h * 0.62) << QPointF(w * 0.2, h * 0.45) << QPointF(w * 0.42, h * 0.6)
          << QPointF(w * 0.63, h * 0.4) << QPointF(w, h * 0.62);
    p.drawPolygon(hills);
    // Colour bars along the bottom.
    static const QColor bars[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                                  Qt::magenta, Qt::red,    Qt::blue, Qt::black};
    // All listed widths divide by 8 (640 gives 80). The extra pixel on each bar overlaps the next,
    // so antialiased edges leave no seam.
    const qreal barW = qreal(w) / 8;
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRectF(i * barW, h * 0.88, barW + 1, h * 0.12), bars[i]);
    p.end();
    // The shift is applied after p.end() because it writes pixels directly. The QRgb access relies
    // on the 32-bit RGB32 images this is given. For example, brightness 50 gives delta 127
    // (50*255/100, truncated), and -100 drives every channel to 0.
    if (m_brightness != 0) {
        const int delta = m_brightness * 255 / 100;
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb c = line[x];
                line[x] = qRgb(qBound(0, qRed(c) + delta, 255), qBound(0, qGreen(c) + delta, 255),
                               qBound(0, qBlue(c) + delta, 255));
            }
        }
    }
    // The font is sized from the frame's height: 480 rows give 53 px. renderFrame reuses it even
    // when it copies the cached background.
    m_font = QFont(QStringLiteral("DejaVu Sans"));
    m_font.setPixelSize(qMax(12, h / 9));
    m_font.setBold(true);
}

QImage TestPatternDevice::latestFrame() const
{
    std::lock_guard lock(m_mutex);
    return latestFrameLocked();
}

QImage TestPatternDevice::latestFrameLocked() const
{
    if (!m_open)
        return {};
    const QDateTime now = m_clock();
    const qint64 second = now.toSecsSinceEpoch();
    // A frame is drawn at most once per clock second; any other request in that second gets the
    // same image.
    if (m_frame.isNull() || second != m_frameSecond)
        renderFrame(now);
    return m_frame;
}

int TestPatternDevice::msUntilNextFrame() const
{
    // The clock moves on at the next whole second.
    std::lock_guard lock(m_mutex);
    // At msec 250 this gives 750; at msec 0 it gives a full 1000.
    return 1000 - m_clock().time().msec();
}

void TestPatternDevice::renderFrame(const QDateTime& now) const
{
    // A preview asks every second: the background is kept for it. A grab now and then draws the
    // background again rather than keeping a second picture in memory between grabs.
    const bool often = m_sinceFrame.isValid() && m_sinceFrame.elapsed() < kKeepBackgroundMs;
    m_sinceFrame.start();
    // The last frame's pixels are drawn over when nobody else holds them. In the screen's format,
    // so that showing a frame is a copy.
    if (!m_frame.isDetached() || m_frame.size() != m_size)
        m_frame = QImage(m_size, QImage::Format_RGB32);
    if (!often) {
        m_background = {};
        paintBackground(m_frame);
    } else {
        if (m_background.isNull()) {
            m_background = QImage(m_size, QImage::Format_RGB32);
            paintBackground(m_background);
        }
        // Both images are RGB32 at m_size, because setFrameSize drops the background, so the byte
        // counts match.
        std::memcpy(m_frame.bits(), m_background.constBits(), size_t(m_background.sizeInBytes()));
    }
    m_frameSecond = now.toSecsSinceEpoch();
    const int w = m_frame.width();
    const int h = m_frame.height();
    QPainter p(&m_frame);
    p.setRenderHint(QPainter::Antialiasing);
    // A band that steps along each second shows that frames move.
    const qreal phase = (m_frameSecond % 4) / 4.0;
    p.fillRect(QRectF(phase * w, h * 0.62, w * 0.04, h * 0.26), QColor(255, 255, 255, 70));
    // The running clock.
    p.setFont(m_font);
    const QRectF box(0, h * 0.66, w, h * 0.2);
    const QString text = now.toString(QStringLiteral("HH:mm:ss"));
    // A translucent copy drawn 2 px down and right acts as a shadow behind the white text.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(box.translated(2, 2), Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

bool TestPatternDevice::grabFrame()
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return false;
    // If m_frameBuffer keeps these pixels, the next renderFrame sees m_frame as shared and draws
    // into a new image.
    m_frameBuffer = latestFrameLocked();
    return !m_frameBuffer.isNull();
}
