/*
 * Makes one day's video by running ffmpeg as a child process on a concat list held in a temporary
 * file. start() writes the list and launches the process, or queues an early failure. Standard
 * output feeds TimelapseProgress for the progressed signal, and the tail of standard error is kept
 * to explain failures. ended() checks the exit status and the temporary video, then renames it
 * over the output. Every path goes through finish(), which emits finished exactly once and removes
 * the list, plus the partial video unless the outcome is ok. cancel() kills the process, and the
 * destructor kills and cleans up without emitting.
 */
#include "app/TimelapseJob.h"

#include "intl/Language.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {
// What ffmpeg said last is what explains a failure.
constexpr qsizetype kErrorTail = 2000;

QString dayText(const QDate& day)
{
    return day.toString(Qt::ISODate);
}
} // namespace

QString TimelapseJob::Outcome::text() const
{
    return MsgFmt(key, args);
}

TimelapseJob::TimelapseJob(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // The name is fixed at construction, so the destructor can remove the partial file whether or
    // not start ran.
    m_temporary = temporaryName(m_options.output);
}

TimelapseJob::~TimelapseJob()
{
    if (m_process) {
        // Disconnecting first keeps the kill below from calling ended() and finish() on an object
        // being destroyed.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            // Waits at most 5 seconds for the killed process before deleting it.
            m_process->waitForFinished(5000);
        }
        delete m_process;
        m_process = nullptr;
    }
    // A job that never reached finish may have left a partial video, and this removes it.
    if (!m_done)
        removeTemporary();
}

QString TimelapseJob::temporaryName(const QString& output)
{
    // For example, "/v/day.mp4" becomes "/v/.day.mp4.part" in the same folder, so the later rename
    // stays on one file system.
    const QFileInfo info(output);
    // Hidden and not of the videos' name form: never served nor pruned.
    return info.dir().filePath(u'.' + info.fileName() + QStringLiteral(".part"));
}

QByteArray TimelapseJob::listText(const QStringList& pictures)
{
    QByteArray text = "ffconcat version 1.0\n";
    for (const QString& picture : pictures) {
        // Inside quotes only the quote itself needs escaping: close, an escaped quote, reopen.
        QByteArray name = QFile::encodeName(picture);
        // For example, a'b becomes 'a'\''b' in the list.
        name.replace('\'', "'\\''");
        text += "file '" + name + "'\n";
    }
    return text;
}

QStringList TimelapseJob::arguments(const Options& options, const QString& listFile, const QString& output)
{
    const QString fps = QString::number(options.fps);
    // One frame per picture at the chosen rate, whatever the pictures' own timing; x264 wants
    // even sizes.
    QString filter = QStringLiteral("setpts=N/(%1*TB),").arg(fps);
    // An odd width is rounded down to even, with 2 as the least: 1281 gives 1280 and 1 gives 2. A
    // height of -2 keeps the aspect ratio and makes the height even.
    if (options.width > 0)
        filter += QStringLiteral("scale=%1:-2").arg(std::max(2, options.width & ~1));
    else
        filter += QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");
    // "-safe 0" lets the list hold absolute paths. "-progress pipe:1" writes key=value lines to
    // standard output for readProgress. "-f mp4" is needed because the ".part" name gives no
    // format.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            listFile,
            QStringLiteral("-vf"),
            filter,
            QStringLiteral("-r"),
            fps,
            QStringLiteral("-an"),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-crf"),
            QString::number(options.quality),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            QStringLiteral("-threads"),
            QStringLiteral("2"),
            QStringLiteral("-progress"),
            QStringLiteral("pipe:1"),
            QStringLiteral("-nostats"),
            QStringLiteral("-f"),
            QStringLiteral("mp4"),
            output};
}

void TimelapseJob::start()
{
    // A job runs once: a second start, or a start after the end, does nothing.
    if (m_running || m_done)
        return;
    m_elapsed.start();
    m_running = true;
    const QString day = dayText(m_options.day);
    if (m_options.pictures.size() < kFewestPictures) {
        Outcome o;
        o.key = QStringLiteral("TimelapseTooFew");
        o.args = {day, QString::number(m_options.pictures.size())};
        // Told from the event loop, as every other ending.
        QTimer::singleShot(0, this, [this, o] { finish(o); });
        return;
    }
    const QString folder = QFileInfo(m_options.output).absolutePath();
    m_list = std::make_unique<QTemporaryFile>(
        QDir::temp().filePath(QStringLiteral("pixamoor-timelapse-XXXXXX.txt")));
    const QByteArray list = listText(m_options.pictures);
    // The list must be fully written and flushed before ffmpeg reads it. A short write counts as a
    // failure.
    const bool listWritten = m_list->open() && m_list->write(list) == list.size() && m_list->flush();
    if (!QDir().mkpath(folder) || !listWritten) {
        Outcome o;
        o.key = QStringLiteral("TimelapseWrite");
        o.args = {day, listWritten ? folder : m_list->fileName(),
                  QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))};
        QTimer::singleShot(0, this, [this, o] { finish(o); });
        return;
    }
    // Closing keeps the file on disk, because QTemporaryFile removes it only when m_list is reset
    // in finish().
    m_list->close();

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setChildProcessModifier([] {
        // Below the capture cycle, and gone with the program whatever way it ends.
        ::setpriority(PRIO_PROCESS, 0, 10);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TimelapseJob::readProgress);
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        // Only the last kErrorTail bytes are kept, however much ffmpeg writes.
        m_errors += m_process->readAllStandardError();
        if (m_errors.size() > kErrorTail)
            m_errors = m_errors.right(kErrorTail);
    });
    connect(m_process, &QProcess::finished, this, &TimelapseJob::ended);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A failed start emits errorOccurred but not finished, so this is the only way that case
        // ends. Other errors lead to finished and ended().
        if (error == QProcess::FailedToStart)
            failedToStart();
    });
    m_process->start(m_options.program, arguments(m_options, m_list->fileName(), m_temporary));
}

void TimelapseJob::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill(); // finished follows
        return;
    }
    // Without a running process, an ending queued by start is already waiting. That ending runs
    // first, and finish then drops this cancelled one.
    Outcome o;
    o.cancelled = true;
    o.key = QStringLiteral("TimelapseCancelled");
    o.args = {dayText(m_options.day)};
    QTimer::singleShot(0, this, [this, o] { finish(o); });
}

void TimelapseJob::readProgress()
{
    if (!m_progress.feed(m_process->readAllStandardOutput()))
        return;
    // Progress is counted by frames against the number of pictures, because no total time is
    // given.
    const int percent = m_progress.percent(m_options.pictures.size(), 0);
    // -1 means that no count is known yet. Repeated values are not signalled again.
    if (percent >= 0 && percent != m_percent) {
        m_percent = percent;
        emit progressed(percent);
    }
}

void TimelapseJob::failedToStart()
{
    Outcome o;
    o.key = QStringLiteral("TimelapseNoFfmpeg");
    o.args = {dayText(m_options.day), m_options.program, m_process->errorString()};
    finish(o);
}

void TimelapseJob::ended(int exitCode, QProcess::ExitStatus status)
{
    // Reads the last output before the outcome is chosen, so the frame count and the error tail
    // are complete.
    readProgress();
    m_errors += m_process->readAllStandardError();
    Outcome o;
    const QString day = dayText(m_options.day);
    // A cancel wins even if ffmpeg had already finished the file. finish() then removes it.
    if (m_cancelled) {
        o.cancelled = true;
        o.key = QStringLiteral("TimelapseCancelled");
        o.args = {day};
        finish(o);
        return;
    }
    const QFileInfo made(m_temporary);
    // An exit code of 0 is not enough: the temporary video must also exist and hold bytes.
    if (status != QProcess::NormalExit || exitCode != 0 || !made.exists() || made.size() == 0) {
        // Keeps the last three lines of the error text, joined into one line, for the message.
        const QString said = QString::fromLocal8Bit(m_errors).trimmed().section(u'\n', -3).simplified();
        o.key = QStringLiteral("TimelapseFailed");
        o.args = {day, status == QProcess::NormalExit ? QString::number(exitCode) : QStringLiteral("signal"),
                  said};
        finish(o);
        return;
    }
    const QByteArray from = QFile::encodeName(m_temporary);
    const QByteArray to = QFile::encodeName(m_options.output);
    // rename() replaces the old video in one step: a reader sees the old one or the new one.
    if (std::rename(from.constData(), to.constData()) != 0) {
        o.key = QStringLiteral("TimelapseWrite");
        o.args = {day, m_options.output, QString::fromLocal8Bit(std::strerror(errno))};
        finish(o);
        return;
    }
    o.ok = true;
    o.output = m_options.output;
    // Uses ffmpeg's own frame count when it gave one, and otherwise the number of pictures.
    o.frames = m_progress.frames() >= 0 ? m_progress.frames() : m_options.pictures.size();
    o.bytes = made.size();
    o.elapsedMs = m_elapsed.elapsed();
    // For example, 250 frames at 25 fps give 10.0 seconds.
    const double seconds = double(o.frames) / m_options.fps;
    o.key = QStringLiteral("TimelapseDone");
    // The size is rounded up to whole KiB: 1025 bytes show as 2.
    o.args = {day,
              QString::number(o.frames),
              QString::number(seconds, 'f', 1),
              QString::number((o.bytes + 1023) / 1024),
              QString::number(o.elapsedMs / 1000.0, 'f', 1),
              m_options.output};
    finish(o);
}

void TimelapseJob::finish(Outcome outcome)
{
    // Exactly one finished signal per job, even when a queued ending and ended() both arrive.
    if (m_done)
        return;
    m_done = true;
    m_running = false;
    // A successful video was already renamed away from the temporary name, so only a failure
    // leaves a file to remove.
    if (!outcome.ok)
        removeTemporary();
    m_list.reset();
    emit finished(outcome);
}

void TimelapseJob::removeTemporary()
{
    // Removing the file is harmless when it does not exist.
    if (!m_temporary.isEmpty())
        QFile::remove(m_temporary);
}
