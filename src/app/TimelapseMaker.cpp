/*
 * Queues timelapse videos and runs them one at a time, each as a TimelapseJob owned by this
 * object. A timer calls checkSchedule, which once per date, from the configured hour on, prunes
 * the video folder and queues yesterday's video unless it already exists. make() queues a range of
 * days chosen by hand. Each job's end is recorded, uploaded when it is a successful daily video
 * with uploads on, signalled, and followed by the next request. The percent value is 0 to 100
 * while a job runs and -1 when the queue is done.
 */
#include "app/TimelapseMaker.h"

#include "imaging/NameCodes.h"
#include "imaging/TimelapseFolder.h"
#include "intl/Language.h"
#include "model/Settings.h"

#include <QFile>
#include <QTime>

namespace {
// first.daysTo(last) must stay below this, so a range covers at most 366 days.
constexpr qint64 kLongestRange = 366;
const QTime kDefaultAt(0, 10);

// An At value that does not parse as HH:mm falls back to 00:10.
QTime runTime(const QString& at)
{
    const QTime t = QTime::fromString(at.trimmed(), QStringLiteral("HH:mm"));
    return t.isValid() ? t : kDefaultAt;
}
} // namespace

TimelapseMaker::TimelapseMaker(Clock clock, SettingsSource settings, Recorder record, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_settings(std::move(settings)), m_record(std::move(record))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &TimelapseMaker::checkSchedule);
    m_tick.start();
}

TimelapseMaker::~TimelapseMaker()
{
    m_waiting.clear();
    // Deleting the job directly, not through finish(), means no history entry is recorded here.
    delete m_job; // kills ffmpeg and removes its temporary file
    m_job = nullptr;
}

QDate TimelapseMaker::currentDay() const
{
    return m_job ? m_current.day : QDate();
}

void TimelapseMaker::make(const QDate& first, const QDate& last)
{
    // Invalid or reversed dates, and ranges that are too long, queue nothing.
    if (!first.isValid() || !last.isValid() || last < first || first.daysTo(last) >= kLongestRange)
        return;
    for (QDate day = first; day <= last; day = day.addDays(1))
        m_waiting.push_back({day, false});
    startNext();
}

void TimelapseMaker::cancel()
{
    m_waiting.clear();
    if (m_job)
        m_job->cancel();
}

void TimelapseMaker::stopNow()
{
    m_waiting.clear();
    if (!m_job)
        return;
    // The day is taken before delete, because the entry recorded below names it.
    const QDate day = m_current.day;
    delete m_job; // kills ffmpeg, waits for it and removes the temporary file
    m_job = nullptr;
    if (m_record)
        m_record(MsgFmt(QStringLiteral("TimelapseCancelled"), {day.toString(Qt::ISODate)}));
    setPercent(-1);
}

void TimelapseMaker::checkSchedule()
{
    const Settings& s = m_settings();
    if (!s.TimelapseActif)
        return;
    const QDateTime now = m_clock();
    // Runs at most once per date, and not before At. A date change resets this once At has passed
    // again.
    if (m_lastDaily == now.date() || now.time() < runTime(s.TimelapseAt))
        return;
    m_lastDaily = now.date();
    const QString folder = TimelapseFolder::folder(s);
    // The folder is pruned before the existence check, so pruning runs even when no video is made.
    TimelapseFolder::prune(folder, s.TimelapseKeep, now.date());
    const QDate yesterday = now.date().addDays(-1);
    // A restart after At does not make the day's video again.
    if (QFile::exists(folder + TimelapseFolder::videoName(yesterday)))
        return;
    m_waiting.push_back({yesterday, true});
    startNext();
}

void TimelapseMaker::startNext()
{
    // One job at a time; the next starts from jobFinished.
    if (m_job || m_waiting.empty())
        return;
    m_current = m_waiting.front();
    m_waiting.pop_front();
    const Settings& s = m_settings();
    TimelapseJob::Options o;
    o.day = m_current.day;
    o.pictures = TimelapseFolder::dayPictures(s.ArchiveFolder, m_current.day);
    o.output = TimelapseFolder::folder(s) + TimelapseFolder::videoName(m_current.day);
    o.fps = s.TimelapseFps;
    o.quality = s.TimelapseQuality;
    o.width = s.TimelapseWidth;
    o.program = m_program;
    m_job = new TimelapseJob(o, this);
    connect(m_job, &TimelapseJob::progressed, this, &TimelapseMaker::setPercent);
    connect(m_job, &TimelapseJob::finished, this, &TimelapseMaker::jobFinished);
    setPercent(0);
    m_job->start();
}

void TimelapseMaker::jobFinished(const TimelapseJob::Outcome& outcome)
{
    // deleteLater is used because this runs inside the job's own finished signal.
    m_job->deleteLater();
    m_job = nullptr;
    if (m_record)
        m_record(outcome.text());
    const Settings& s = m_settings();
    // Uploads happen only for successful daily videos. Videos asked for by hand are never
    // uploaded.
    if (outcome.ok && m_current.daily && s.TimelapseUpload && m_upload) {
        m_upload(outcome.output, ExpandNameCodes(s.FtpTimelapsePath, QDateTime(m_current.day, QTime(0, 0))));
    }
    emit videoFinished(outcome);
    // -1 is sent only when nothing is left waiting. Otherwise startNext resets the percent to 0.
    if (m_waiting.empty())
        setPercent(-1);
    startNext();
}

void TimelapseMaker::setPercent(int percent)
{
    // Repeated values are not emitted again.
    if (percent == m_percent)
        return;
    m_percent = percent;
    emit progressChanged(percent);
}
