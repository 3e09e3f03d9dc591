#pragma once

#include "imaging/LocalArchive.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>

class Metrics;

class FrameSource;
class PublishState;
struct Settings;

// The heartbeat: grabs a frame into the next of three rotating slots, stamps and encodes it,
// shows it and hands the previous slot's picture to the upload. It owns the whole capture rule:
// when its timer runs, when a cycle runs at once, when one asked for meanwhile runs again.
class CaptureCycle : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Records a history entry.
    using Recorder = std::function<void(const QString& message)>;
    // Hands a file to the upload and returns at once.
    using UploadSink = std::function<void(const QString& path)>;

    // settings are the program's, read as they are at each step; all of it outlives the cycle.
    CaptureCycle(const Settings& settings, PublishState& state, FrameSource& frames, Clock clock,
                 Recorder record, UploadSink upload, QObject* parent = nullptr);

    // CycleBusy: true from the first to the last step of a cycle. Tests set it to stand for a
    // cycle still running.
    bool cycleBusy() const { return m_busy; }
    void setCycleBusy(bool busy) { m_busy = busy; }

    // The capture timer: on means a cycle every Freq seconds; Freq 0 never ticks.
    void setTimerOn(bool on);
    bool timerOn() const { return m_timerOn; }
    // Where captures are counted and timed (none: not counted).
    void setMetrics(Metrics* metrics) { m_metrics = metrics; }
    // Reads Freq again; a running timer restarts its period.
    void applyPeriod();
    int timerInterval() const { return m_timer.interval(); }
    bool timerActive() const { return m_timer.isActive(); }
    // The timer period of Freq seconds: negative counts as 0, beyond the timer's range its longest.
    static int periodMs(int freq);

    // One capture cycle; the picture is handed to the upload without waiting for it. A cycle
    // asked for while one runs runs right after it.
    void TimerTimer();
    // The timer rule: the timer runs while publishing, capturing (live and not paused by the
    // schedule), connected and no cycle is busy, and
    // a cycle runs at once when it switches on.
    void applyTimerRule();
    // Live capture was switched by the user: the rule, and one cycle at once when switched on,
    // publishing or not.
    void liveSwitched(bool live);
    bool publishing() const;

    // Reloads the current slot's bitmap into the shown picture with its corner texts.
    void redrawCurrentSlot();

    // The shown picture.
    const QImage& shownPicture() const { return m_shown; }
    // Decodes a JPEG into the shown picture; relative names are tried against the program
    // folder. Throws PixError.
    void ShowPicture(const QString& path);
    // Shows EndImage: ".bmp" read as a bitmap, anything else as a JPEG. Throws PixError.
    void ShowOfflinePicture();

signals:
    void trayIconWanted(const QString& name);
    void pictureChanged(const QImage& picture);
    void cycleFinished();
    // The local archive could not keep a copy, the first time since it last could: the error's
    // text, recorded already, for the user to read.
    void archiveFailed(const QString& text);

private:
    bool timerWanted() const;
    // Grabs into the next slot's bitmap, stamps the corner texts, encodes and writes the next
    // slot's JPEG, shows it. Throws PixError.
    void capture();
    void finishCycle();
    // A copy of this cycle's picture in the local archive, when one is set; written away from
    // the cycle, whose period a slow disk never holds.
    void keepInArchive();
    // What the archive's thread made of a copy, back on this object's thread.
    void archiveDone(const QString& error, int dropped);
    void reportFailure(const QString& text);
    void loadIntoShown(const QString& bmpPath);

    const Settings& m_settings;
    PublishState& m_state;
    FrameSource& m_frames;
    Clock m_clock;
    Recorder m_record;
    UploadSink m_upload;
    QTimer m_timer;
    bool m_timerOn = false;
    bool m_busy = false;
    bool m_rerun = false;   // a cycle was asked for while this one waited
    bool m_failing = false; // the last cycle failed: its failure is already recorded
    bool m_archiveFailing = false;
    Metrics* m_metrics = nullptr;
    LocalArchive m_archive;
    QByteArray m_encoded; // the picture this cycle wrote
    QImage m_shown;
};
