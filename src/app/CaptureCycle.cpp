#include "app/CaptureCycle.h"

#include "app/PublishState.h"
#include "imaging/CornerDrawing.h"
#include "imaging/FrameSource.h"
#include "imaging/JpegCodec.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/Metrics.h"
#include "model/Settings.h"
#include "platform/LogCategories.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/TrayIcon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <limits>

CaptureCycle::CaptureCycle(const Settings& settings, PublishState& state, FrameSource& frames, Clock clock,
                           Recorder record, UploadSink upload, QObject* parent)
    : QObject(parent), m_settings(settings), m_state(state), m_frames(frames), m_clock(std::move(clock)),
      m_record(std::move(record)), m_upload(std::move(upload)),
      m_archive([this](const QString& error, int dropped) {
          QMetaObject::invokeMethod(
              this, [this, error, dropped] { archiveDone(error, dropped); }, Qt::QueuedConnection);
      })
{
    // A coarse timer may fire 5 % off its period: a one-second cycle would use half its slack.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CaptureCycle::TimerTimer);
    applyPeriod();
}

int CaptureCycle::periodMs(int freq)
{
    // Freq x 1000 overflows an int from 2147484 s on: hold such periods at the timer's longest.
    return int(std::clamp<qint64>(qint64(freq) * 1000, 0, std::numeric_limits<int>::max()));
}

void CaptureCycle::applyPeriod()
{
    m_timer.setInterval(periodMs(m_settings.Freq));
    if (m_timerOn)
        setTimerOn(true);
}

void CaptureCycle::setTimerOn(bool on)
{
    m_timerOn = on;
    // A zero period would fire on every pass of the event loop: such a timer never ticks.
    if (on && m_settings.Freq > 0)
        m_timer.start();
    else
        m_timer.stop();
}

bool CaptureCycle::publishing() const
{
    return m_settings.FtpActif || m_settings.WebActif;
}

bool CaptureCycle::timerWanted() const
{
    return publishing() && !m_busy && m_state.capturing() && m_frames.connected();
}

void CaptureCycle::applyTimerRule()
{
    const bool was = m_timerOn;
    const bool on = timerWanted();
    if (on != was)
        setTimerOn(on);
    if (!was && on)
        TimerTimer();
    else if (was && !on && m_state.capturing())
        emit trayIconWanted(trayIconName(TrayIcon::On));
}

void CaptureCycle::liveSwitched(bool live)
{
    const bool was = m_timerOn;
    applyTimerRule();
    // The rule ran the cycle already when it switched the timer on.
    if (live && (was || !m_timerOn))
        TimerTimer();
}

void CaptureCycle::TimerTimer()
{
    if (m_busy) {
        // Live capture switched on while a cycle waits for its upload to start: the cycle asked
        // for runs once that one is over, so no two cycles write the same slot.
        m_rerun = true;
        return;
    }
    m_busy = true;
    QElapsedTimer took;
    took.start();
    setTimerOn(false);
    emit trayIconWanted(trayIconName(m_state.capturing() ? TrayIcon::On : TrayIcon::Off));
    try {
        capture();
        m_failing = false;
        if (m_metrics)
            m_metrics->captured(std::chrono::nanoseconds(took.nsecsElapsed()));
        // The picture the previous cycle finished. The worker takes it and the cycle goes on: a
        // slow server holds back neither capture nor the web picture. Before a cycle of this run
        // has finished one there is nothing to upload: the slot's file may not even exist.
        const QString newest = m_state.snapshot().pictureFile;
        if (m_settings.FtpActif && !newest.isEmpty())
            m_upload(newest);
        keepInArchive();
    } catch (const std::exception& e) {
        reportFailure(ErrorText(e));
    }
    qCDebug(lcCapture) << "capture cycle took" << took.elapsed() << "ms";
    finishCycle();
}

void CaptureCycle::finishCycle()
{
    m_state.advanceSlot();
    if (m_metrics && !m_failing)
        m_metrics->pictureMade(m_state.snapshot().pictureTime);
    m_busy = false;
    setTimerOn(timerWanted());
    emit cycleFinished();
    if (m_rerun) {
        m_rerun = false;
        TimerTimer();
    }
}

void CaptureCycle::keepInArchive()
{
    const Settings& s = m_settings;
    if (s.ArchiveFolder.trimmed().isEmpty())
        return;
    const QString folder =
        QDir::isRelativePath(s.ArchiveFolder) ? ProgramFolder::path() + s.ArchiveFolder : s.ArchiveFolder;
    m_archive.keep(m_encoded, m_clock(), folder, s.ArchiveDays);
}

void CaptureCycle::archiveDone(const QString& error, int dropped)
{
    if (dropped > 0)
        m_record(MsgFmt(QStringLiteral("ArchiveDropped"), {QString::number(dropped)}));
    if (error.isEmpty()) {
        m_archiveFailing = false;
        return;
    }
    // Told once until the archive works again; publishing goes on.
    if (!m_archiveFailing) {
        m_record(ErrorHistoryText(QStringLiteral(" : "), error));
        emit archiveFailed(error);
    }
    m_archiveFailing = true;
}

void CaptureCycle::capture()
{
    const Settings& s = m_settings;
    const QString bmp = m_state.captureFile(QStringLiteral(".bmp"), true);
    const QString jpg = m_state.captureFile(QStringLiteral(".jpg"), true);
    // The V4L2 and test-pattern sources keep producing frames while the window is hidden, so no
    // repaint is needed before grabbing.
    if (m_frames.grab(m_shown, bmp)) {
        DrawCornerTexts(m_shown, s.Corners, m_clock);
    } else {
        // No new frame: the slot's older bitmap is stamped and published again.
        loadIntoShown(bmp);
    }
    const QByteArray encoded = JpegCodec::encode(m_shown, s.Jpeg);
    JpegCodec::writeFile(jpg, encoded);
    m_encoded = encoded;
    m_state.setNextPicture(jpg, encoded);
    if (s.ShowJPG)
        m_shown = JpegCodec::decode(encoded);
    emit pictureChanged(m_shown);
}

void CaptureCycle::reportFailure(const QString& text)
{
    // A webcam that stops publishing must not go unnoticed, but one entry is enough until a
    // cycle succeeds again.
    if (m_failing)
        return;
    m_failing = true;
    m_record(ErrorHistoryText(QStringLiteral(" : "), text));
}

void CaptureCycle::loadIntoShown(const QString& bmpPath)
{
    // Without a bitmap the blank takes the live picture's size, so that the corner texts stand
    // where they will stand on the frames.
    QSize empty = m_shown.isNull() ? QSize(320, 240) : m_shown.size();
    if (const QSize size = m_frames.frameSize(); !size.isEmpty())
        empty = size;
    DrawCornerTexts(m_shown, bmpPath, m_settings.Corners, empty, m_clock);
}

void CaptureCycle::redrawCurrentSlot()
{
    loadIntoShown(m_state.captureFile(QStringLiteral(".bmp")));
    emit pictureChanged(m_shown);
}

void CaptureCycle::ShowPicture(const QString& path)
{
    m_shown = JpegCodec::decodeFile(ProgramFolder::resolve(path));
    emit pictureChanged(m_shown);
}

void CaptureCycle::ShowOfflinePicture()
{
    const QString name = m_settings.EndImage;
    if (name.isEmpty())
        throw PixError(ErrorKey::NoEndImage);
    if (QFileInfo(name).suffix().compare(QStringLiteral("bmp"), Qt::CaseInsensitive) != 0) {
        ShowPicture(name);
        return;
    }
    const QString path = ProgramFolder::resolve(name);
    QImageReader reader(path, "bmp");
    QImage img = reader.read();
    if (img.isNull())
        throw PixError(ErrorKey::ReadImage, {path, reader.errorString()});
    m_shown = img;
    emit pictureChanged(m_shown);
}
