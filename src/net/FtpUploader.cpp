#include "net/FtpUploader.h"

#include "history/HistoryLog.h"
#include "intl/Language.h"
#include "model/ErrorText.h"
#include "platform/PixError.h"
#include "platform/RegionalFormat.h"

#include <QTime>
#include <exception>

FtpUploader::FtpUploader(QObject* parent) : QObject(parent)
{
    m_worker = std::thread(&FtpUploader::workerLoop, this);
}

FtpUploader::~FtpUploader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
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
    return enqueue({0, localFile, std::nullopt});
}

quint64 FtpUploader::testUpload(const FtpSettings& settings, const QString& localFile)
{
    return enqueue({0, localFile, settings});
}

quint64 FtpUploader::enqueue(Job job)
{
    job.ticket = ++m_lastTicket;
    ++m_outstanding;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(job);
    }
    m_wake.notify_one();
    return job.ticket;
}

void FtpUploader::workerLoop()
{
    for (;;) {
        Job job;
        FtpSettings settings;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            job = m_queue.front();
            m_queue.pop_front();
            settings = job.settings ? *job.settings : m_settings;
        }
        runJob(job, settings);
    }
}

void FtpUploader::runJob(const Job& job, const FtpSettings& settings)
{
    const quint64 ticket = job.ticket;
    const bool test = job.settings.has_value();
    QMetaObject::invokeMethod(
        this, [this, ticket] { emit uploadStarted(ticket); }, Qt::QueuedConnection);

    FtpUpload::Result result;
    QString historyText;
    // Nothing may escape the worker thread: an error becomes the run's failure.
    try {
        result = FtpUpload::run(settings, job.localFile, &m_cancel);
    } catch (const std::exception& e) {
        result = {FtpUpload::Result::Outcome::Failed, PixError::textOf(e)};
    } catch (...) {
        result = {FtpUpload::Result::Outcome::Failed, QStringLiteral("?")};
    }
    if (!test && result.outcome == FtpUpload::Result::Outcome::Failed) {
        try {
            historyText = ErrorHistoryText(QStringLiteral(" FTP : "), result.error);
            if (m_history)
                m_history->historize(historyText);
        } catch (...) {
            // The history file cannot be written; the line is in memory and the signal still goes.
        }
    }
    if (result.outcome == FtpUpload::Result::Outcome::Cancelled)
        return;
    QMetaObject::invokeMethod(
        this, [this, ticket, test, result, historyText] { finish(ticket, test, result, historyText); },
        Qt::QueuedConnection);
}

void FtpUploader::finish(quint64 ticket, bool test, const FtpUpload::Result& result,
                         const QString& historyText)
{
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
