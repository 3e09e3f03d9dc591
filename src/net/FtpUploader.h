#pragma once

#include "net/FtpSettings.h"
#include "net/FtpUpload.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The upload worker: one thread that runs the files handed over, one at a time, in the order
// they were handed over. Nothing is dropped and nothing waits on the caller's thread; a caller
// that must not go on before its own upload has begun waits for uploadStarted with its ticket.
// Signals are emitted on the thread that owns this object.
class HistoryLog;

class FtpUploader : public QObject
{
    Q_OBJECT
public:
    explicit FtpUploader(QObject* parent = nullptr);
    // Cancels the running upload and forgets the waiting ones.
    ~FtpUploader() override;

    // The history that records failed runs (none: not recorded). Set before the first run.
    void setHistoryLog(HistoryLog* log) { m_history = log; }
    // The settings that each hand-off run copies when it begins.
    void setSettings(const FtpSettings& settings);
    FtpSettings settings() const;

    // Hands one local file to the worker. Returns the run's ticket (never 0).
    quint64 SendFTP(const QString& localFile);
    // A one-off run with the given settings, queued like the others: nothing is recorded and
    // no status changes; the result comes with testFinished.
    quint64 testUpload(const FtpSettings& settings, const QString& localFile);

    // A run is active or waiting.
    bool isBusy() const { return m_outstanding > 0; }

signals:
    // The worker has begun the run of this ticket (always after SendFTP has returned).
    void uploadStarted(quint64 ticket);
    // A hand-off run stored its file. status: the FTPUpdt message and the long time.
    void uploadSucceeded(const QString& status);
    // A hand-off run failed; historyText is already in the history.
    void uploadFailed(const QString& historyText);
    void testFinished(quint64 ticket, const FtpUpload::Result& result);
    // The run of this ticket is over, after its other signals.
    void runFinished(quint64 ticket);

private:
    HistoryLog* m_history = nullptr;
    struct Job
    {
        quint64 ticket = 0;
        QString localFile;
        std::optional<FtpSettings> settings; // set for a one-off test run
    };

    quint64 enqueue(Job job);
    void workerLoop();
    void runJob(const Job& job, const FtpSettings& settings);
    void finish(quint64 ticket, bool test, const FtpUpload::Result& result, const QString& historyText);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    FtpSettings m_settings;
    bool m_stop = false;
    std::atomic<bool> m_cancel{false};
    quint64 m_lastTicket = 0; // main thread only
    int m_outstanding = 0;    // main thread only
    std::thread m_worker;
};
