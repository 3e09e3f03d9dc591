/*
 * Runs uploads on one worker thread, fed by three queues under m_mutex: test runs in order, one
 * slot for the newest live picture, and a bounded backlog of archive-only copies. The calling
 * thread enqueues a job and gets a ticket. workerLoop takes one job at a time (tests first, then
 * the live slot, then the backlog), and runJob performs it with a copy of the settings and keeps
 * the history through noteResult. runJob then posts finish to the owner's thread, which is where
 * the signals are emitted. m_outstanding counts ticketed runs from enqueue until they are dropped
 * or finished.
 */
#include "net/FtpUploader.h"

#include "history/HistoryLog.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/Metrics.h"
#include "platform/LogCategories.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"
#include "platform/ThreadName.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTime>
#include <exception>

FtpUploader::FtpUploader(QObject* parent) : QObject(parent)
{
    // The thread is started in the constructor body, so every member the worker reads is already
    // constructed.
    m_worker = std::thread([this] {
        setThreadName("pxm-upload");
        workerLoop();
    });
}

FtpUploader::~FtpUploader()
{
    {
        // The queues are emptied under the lock, so the woken worker finds m_stop set and no job.
        // m_cancel then ends a transfer in progress, and join waits for it before any member is
        // destroyed.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_tests.clear();
        m_live.reset();
        m_archive.clear();
    }
    m_cancel = true;
    m_wake.notify_all();
    m_worker.join();
}

void FtpUploader::setSettings(const FtpSettings& settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

FtpSettings FtpUploader::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

quint64 FtpUploader::SendFTP(const QString& localFile)
{
    Job job;
    job.localFile = localFile;
    job.taken = QDateTime::currentDateTime();
    return enqueue(job);
}

quint64 FtpUploader::testUpload(const FtpSettings& settings, const QString& localFile)
{
    Job job;
    job.localFile = localFile;
    job.taken = QDateTime::currentDateTime();
    job.settings = settings;
    return enqueue(job);
}

quint64 FtpUploader::enqueue(Job job)
{
    // Tickets start at 1, which leaves 0 to mark archive-only copies.
    job.ticket = ++m_lastTicket;
    ++m_outstanding;
    std::optional<Job> dropped;
    bool archived = false;
    {
        std::lock_guard lock(m_mutex);
        if (job.settings) {
            m_tests.push_back(job);
        } else {
            // A hand-off replaces whatever waits in the live slot, and the replaced job is dealt
            // with after the lock is released. The archive pattern is read under the same lock as
            // the slot.
            dropped = std::exchange(m_live, job);
            archived = !m_settings.archivePath.isEmpty();
        }
    }
    m_wake.notify_one();
    if (!dropped)
        return job.ticket;
    // The dropped job never reaches finish, so its count is taken back here. uploadDropped is
    // posted, so it is emitted on the owner's thread after this call returns.
    --m_outstanding;
    const quint64 ticket = dropped->ticket;
    QMetaObject::invokeMethod(
        this, [this, ticket] { emit uploadDropped(ticket); }, Qt::QueuedConnection);
    if (archived) {
        // The waiting picture gives up its place in the live file, not in the archive. Its slot
        // will be written again: the archive keeps the picture itself, read outside the lock.
        QFile file(ProgramFolder::resolve(dropped->localFile));
        // A file that cannot be opened gets no archive copy, and nothing reports it. The copy gets
        // ticket 0, so it emits no signals and is not counted in m_outstanding.
        if (file.open(QIODevice::ReadOnly)) {
            Job copy = *dropped;
            copy.archiveCopy = file.readAll();
            copy.archiveOnly = true;
            copy.ticket = 0;
            {
                std::lock_guard lock(m_mutex);
                m_archive.push_back(std::move(copy));
                // Example: with 20 copies waiting, a 21st pushes out the oldest, and
                // m_archiveDropped counts it.
                if (int(m_archive.size()) > kArchiveBacklog) {
                    m_archive.pop_front();
                    ++m_archiveDropped;
                }
            }
            m_wake.notify_one();
        }
    }
    return job.ticket;
}

void FtpUploader::workerLoop()
{
    for (;;) {
        Job job;
        FtpSettings settings;
        int archiveDropped = 0;
        {
            std::unique_lock lock(m_mutex);
            // m_stop is tested before the queues, so stopping wins over work that is still queued.
            m_wake.wait(lock, [this] { return m_stop || !m_tests.empty() || m_live || !m_archive.empty(); });
            if (m_stop)
                return;
            // The user waits for a test; the live file goes before the archive's backlog.
            if (!m_tests.empty()) {
                job = m_tests.front();
                m_tests.pop_front();
            } else if (m_live) {
                job = *std::exchange(m_live, std::nullopt);
            } else {
                job = m_archive.front();
                m_archive.pop_front();
                // The dropped count is taken only when the backlog empties and is recorded after
                // that run, as one entry for the whole stretch. For example, three copies pushed
                // out give one entry with 3.
                if (m_archive.empty())
                    archiveDropped = std::exchange(m_archiveDropped, 0);
            }
            // The settings are copied under the lock, so a setSettings call during a run applies
            // from the next job.
            settings = job.settings ? *job.settings : m_settings;
        }
        runJob(job, settings);
        if (archiveDropped > 0)
            record(MsgFmt(QStringLiteral("FTPArchiveDropped"), {QString::number(archiveDropped)}));
    }
}

void FtpUploader::runJob(const Job& job, const FtpSettings& settings)
{
    const quint64 ticket = job.ticket;
    const bool test = job.settings.has_value();
    // Archive-only copies have ticket 0 and send no signals, neither here nor at the end.
    if (ticket)
        QMetaObject::invokeMethod(
            this, [this, ticket] { emit uploadStarted(ticket); }, Qt::QueuedConnection);

    FtpUpload::Result result;
    QString historyText;
    QElapsedTimer took;
    took.start();
    qCDebug(lcUpload).noquote() << "upload begun:"
                                << (job.archiveOnly ? QStringLiteral("archive copy") : job.localFile) << "to"
                                << settings.host;
    // Nothing may escape the worker thread: an error becomes the run's failure.
    try {
        result = job.archiveOnly ? FtpUpload::runArchive(settings, job.archiveCopy, &m_cancel, job.taken)
                                 : FtpUpload::run(settings, job.localFile, &m_cancel, job.taken);
    } catch (const std::exception& e) {
        result = {};
        result.outcome = FtpUpload::Result::Outcome::Failed;
        result.error = ErrorText(e);
        result.failureKind = QStringLiteral("exception");
    } catch (...) {
        result = {};
        result.outcome = FtpUpload::Result::Outcome::Failed;
        result.error = QStringLiteral("?");
        result.failureKind = QStringLiteral("exception");
    }
    qCDebug(lcUpload).noquote() << "upload ended:" << int(result.outcome) << "after" << took.elapsed() << "ms"
                                << result.error;
    // A cancelled run is neither counted, recorded nor signalled. m_cancel is set only in the
    // destructor.
    if (result.outcome == FtpUpload::Result::Outcome::Cancelled)
        return;
    // Hand-off runs and archive-only copies are both counted, with success or failure and the
    // elapsed time. Tests and skipped runs are left out.
    if (m_metrics && !test && result.outcome != FtpUpload::Result::Outcome::Skipped) {
        m_metrics->uploaded(Metrics::protocolOf(FtpSettings::protocolName(settings.protocol)),
                            result.outcome == FtpUpload::Result::Outcome::Uploaded,
                            std::chrono::nanoseconds(took.nsecsElapsed()));
    }
    if (!test)
        historyText = noteResult(job, settings, result);
    if (!ticket)
        return; // an archive copy: nobody waits for it
    // result and historyText are captured by value, because the lambda runs later on the owner's
    // thread, after this frame is gone.
    QMetaObject::invokeMethod(
        this, [this, ticket, test, result, historyText] { finish(ticket, test, result, historyText); },
        Qt::QueuedConnection);
}

QString FtpUploader::noteResult(const Job& job, const FtpSettings& settings, const FtpUpload::Result& result)
{
    using Outcome = FtpUpload::Result::Outcome;
    // m_archiveFailing is shared with the archive errors of live runs below. A failing archive is
    // therefore recorded once, by whichever kind of run meets it first.
    if (job.archiveOnly) {
        // The archive's own run of failures: its first failure is told, then its recovery silently.
        if (result.outcome == Outcome::Failed && !m_archiveFailing)
            record(ErrorHistoryText(settings.historyContext(), result.error));
        m_archiveFailing = result.outcome == Outcome::Failed;
        return QString();
    }
    if (result.outcome == Outcome::Failed) {
        const QString text = ErrorHistoryText(settings.historyContext(), result.error);
        ++m_failedCount;
        // Example: failure kinds "login", "login", "timeout" record the first and third failures,
        // m_failedCount reaches 3, and the next upload records FTPBack with 3. The text is
        // returned even when it is not recorded, for uploadFailed.
        if (!m_failing || result.failureKind != m_failureKind)
            record(text);
        m_failing = true;
        m_failureKind = result.failureKind;
        return text;
    }
    // A Skipped run changes no state and gives no text.
    if (result.outcome != Outcome::Uploaded)
        return QString();
    if (m_failing) {
        record(MsgFmt(QStringLiteral("FTPBack"), {QString::number(m_failedCount)}));
        m_failing = false;
        m_failureKind.clear();
        m_failedCount = 0;
    }
    if (result.renameRefused) {
        // Once for each server and file, not at every upload.
        const QString where =
            FtpSettings::protocolName(settings.protocol) + u' ' + settings.host + u' ' + settings.path;
        // Only the last key is kept, so switching between two servers records the refusal again at
        // each switch.
        if (where != m_renameRecordedFor) {
            m_renameRecordedFor = where;
            QString reply = result.renameReply;
            // Joins the reply's lines with a pilcrow so that the entry stays on one history line.
            reply.replace(QStringLiteral("\r\n"), QStringLiteral("¶ "));
            record(MsgFmt(QStringLiteral("FTPNoRename"), {settings.path, reply}));
        }
    }
    if (!result.archiveError.isEmpty()) {
        if (!m_archiveFailing)
            record(ErrorHistoryText(settings.historyContext(), result.archiveError));
        m_archiveFailing = true;
    } else if (!settings.archivePath.isEmpty()) {
        m_archiveFailing = false;
    }
    return QString();
}

void FtpUploader::record(const QString& message)
{
    // Without a history log nothing is written. An exception from the write is swallowed so that
    // it never reaches the worker thread.
    if (!m_history)
        return;
    try {
        m_history->historize(message);
    } catch (...) {
        // The history file cannot be written; the line is in memory and the signals still go.
    }
}

void FtpUploader::finish(quint64 ticket, bool test, const FtpUpload::Result& result,
                         const QString& historyText)
{
    // Runs on the owner's thread through the queued call from runJob. A Skipped hand-off emits
    // only runFinished, which always comes last.
    --m_outstanding;
    if (test) {
        emit testFinished(ticket, result);
    } else if (result.outcome == FtpUpload::Result::Outcome::Uploaded) {
        emit uploadSucceeded(Msg(QStringLiteral("FTPUpdt")) + u' ' +
                             RegionalFormat::longTime(QTime::currentTime()));
    } else if (result.outcome == FtpUpload::Result::Outcome::Failed) {
        emit uploadFailed(historyText);
    }
    emit runFinished(ticket);
}
