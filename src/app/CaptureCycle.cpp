#include "app/CaptureCycle.h"

#include "app/Publisher.h"
#include "imaging/CaptureDevice.h"
#include "imaging/JpegCodec.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPalette>

#include <algorithm>
#include <limits>

CaptureCycle::CaptureCycle(Publisher& publisher) : QObject(&publisher), m_pub(publisher)
{
    connect(&m_timer, &QTimer::timeout, this, &CaptureCycle::TimerTimer);
    applyPeriod();
}

QString CaptureCycle::CaptureFileName(const QString& base, const QString& ext, bool next) const
{
    const int slot = next ? m_pub.captureSlot() % 3 + 1 : m_pub.captureSlot();
    return m_pub.settings().PathCapture + base + QString::number(slot) + ext;
}

int CaptureCycle::periodMs(int freq)
{
    // Freq x 1000 overflows an int from 2147484 s on: hold such periods at the timer's longest.
    return int(std::clamp<qint64>(qint64(freq) * 1000, 0, std::numeric_limits<int>::max()));
}

void CaptureCycle::applyPeriod()
{
    m_timer.setInterval(periodMs(m_pub.settings().Freq));
    if (m_timerOn)
        setTimerOn(true);
}

void CaptureCycle::setTimerOn(bool on)
{
    m_timerOn = on;
    // A zero period would fire on every pass of the event loop: such a timer never ticks.
    if (on && m_pub.settings().Freq > 0)
        m_timer.start();
    else
        m_timer.stop();
}

bool CaptureCycle::publishing() const
{
    return m_pub.settings().FtpActif || m_pub.settings().WebActif;
}

void CaptureCycle::applyTimerRule()
{
    const bool was = m_timerOn;
    const bool on = publishing() && !m_busy && m_pub.isLive();
    if (on != was)
        setTimerOn(on);
    if (!was && on)
        TimerTimer();
    else if (was && !on && m_pub.isLive())
        emit trayIconWanted(QStringLiteral("IconON"));
}

void CaptureCycle::TimerTimer()
{
    m_busy = true;
    setTimerOn(false);
    emit trayIconWanted(m_pub.isLive() ? QStringLiteral("IconON") : QStringLiteral("IconOFF"));
    try {
        // The V4L2 and test-pattern sources keep producing frames while the window is hidden,
        // so no repaint is needed before grabbing.
        const QString bmp = CaptureFileName(QStringLiteral("Capture"), QStringLiteral(".bmp"), true);
        if (CaptureDevice* dev = m_pub.device()) {
            dev->grabFrame();
            dev->saveFrame(bmp);
        }
        loadIntoShown(bmp);
        const QString jpg = CaptureFileName(QStringLiteral("Capture"), QStringLiteral(".jpg"), true);
        SaveJpeg(m_shown, jpg, m_pub.settings().Jpeg);
        if (m_pub.settings().ShowJPG)
            ShowPicture(jpg);
        else
            emit pictureChanged(m_shown);
        if (m_pub.settings().FtpActif)
            emit uploadWanted(CaptureFileName(QStringLiteral("Capture"), QStringLiteral(".jpg"), false));
    } catch (const std::exception&) {
        // A failed step ends the cycle silently; the next one tries again.
    }
    m_pub.advanceSlot();
    m_busy = false;
    setTimerOn(m_pub.isLive() && publishing());
    emit cycleFinished();
}

void CaptureCycle::loadIntoShown(const QString& bmpPath)
{
    if (drawCornerTexts) {
        drawCornerTexts(m_shown, bmpPath);
        return;
    }
    QImage frame(bmpPath);
    if (frame.isNull()) {
        // No bitmap yet: the picture area takes the colour of a button face.
        const QSize size = m_shown.isNull() ? QSize(320, 240) : m_shown.size();
        frame = QImage(size, QImage::Format_RGB888);
        frame.fill(QGuiApplication::palette().color(QPalette::Button));
    }
    m_shown = frame;
}

void CaptureCycle::redrawCurrentSlot()
{
    loadIntoShown(CaptureFileName(QStringLiteral("Capture"), QStringLiteral(".bmp"), false));
    emit pictureChanged(m_shown);
}

void CaptureCycle::ShowPicture(const QString& path)
{
    m_shown = JpegCodec::decodeFile(ProgramFolder::resolve(path));
    emit pictureChanged(m_shown);
}

void CaptureCycle::ShowOfflinePicture()
{
    const QString name = m_pub.settings().EndImage;
    if (name.isEmpty())
        throw PixError(QStringLiteral("Aucune image de fin n'est choisie."));
    if (QFileInfo(name).suffix().compare(QStringLiteral("bmp"), Qt::CaseInsensitive) != 0) {
        ShowPicture(name);
        return;
    }
    const QString path = ProgramFolder::resolve(name);
    QImageReader reader(path, "bmp");
    QImage img = reader.read();
    if (img.isNull())
        throw PixError(QStringLiteral("Impossible de lire l'image %1 : %2").arg(path, reader.errorString()));
    m_shown = img;
    emit pictureChanged(m_shown);
}
