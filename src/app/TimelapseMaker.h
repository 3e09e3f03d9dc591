#pragma once

#include "app/TimelapseJob.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

struct Settings;

// The core's timelapse videos: the daily one, made at Timelapse/At for the day before while
// Timelapse/Actif is on, and those asked for (a day or a range of days), one after the other.
// Every video ends in one history entry. Lives on the main thread.
class TimelapseMaker : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using SettingsSource = std::function<const Settings&()>;
    using Recorder = std::function<void(const QString& message)>;
    // A made daily video to upload, and its remote name.
    using Uploader = std::function<void(const QString& localFile, const QString& remoteName)>;

    static constexpr int kTickMs = 30000;

    TimelapseMaker(Clock clock, SettingsSource settings, Recorder record, QObject* parent = nullptr);
    // A video still being made is stopped, its temporary file removed.
    ~TimelapseMaker() override;

    void setUploader(Uploader upload) { m_upload = std::move(upload); }
    // Seams for tests: how often the clock is read, and the program run.
    void setTickMs(int ms) { m_tick.setInterval(ms); }
    void setProgram(const QString& program) { m_program = program; }

    // Queues the videos of the days first to last (at most a year), each into the folder.
    void make(const QDate& first, const QDate& last);
    // Stops the video being made and forgets those waiting.
    void cancel();
    // The same at once, for the end of the program: ffmpeg is gone, its partial file removed and
    // the cancel recorded when this returns.
    void stopNow();
    bool isBusy() const { return m_job != nullptr; }
    // 0 to 100 for the video being made; -1 when none is.
    int percent() const { return m_percent; }
    // The day of the video being made (invalid when none is).
    QDate currentDay() const;
    // The daily rule, run by the timer: once a day, from At on, the day before unless its video
    // is there already; then the videos past Keep are removed.
    void checkSchedule();

signals:
    // The video being made went on (0 to 100), or -1: nothing is being made any more.
    void progressChanged(int percent);
    void videoFinished(const TimelapseJob::Outcome& outcome);

private:
    struct Request
    {
        QDate day;
        bool daily = false;
    };
    void startNext();
    void jobFinished(const TimelapseJob::Outcome& outcome);
    void setPercent(int percent);

    Clock m_clock;
    SettingsSource m_settings;
    Recorder m_record;
    Uploader m_upload;
    QString m_program = QStringLiteral("ffmpeg");
    QTimer m_tick;
    QDate m_lastDaily; // the date the daily rule ran on
    std::deque<Request> m_waiting;
    TimelapseJob* m_job = nullptr;
    Request m_current;
    int m_percent = -1;
};
