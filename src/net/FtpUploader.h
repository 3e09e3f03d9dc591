#pragma once

#include "net/FtpSettings.h"
#include "net/FtpUpload.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class HistoryLog;
class Metrics;

// The upload worker: one thread that runs one upload at a time. Handing a picture over never
// waits: while an upload runs, only the newest picture waits, and a waiting one that a newer
// replaces is dropped, since the live file only needs the newest. With an archive name set, a
// dropped picture's archive copy still goes up, behind the live file, up to kArchiveBacklog of
// them; beyond that the oldest are dropped and counted in the history.
// The history gets the first failure of a run of failures with the server's reply, a new entry
// only when the failure changes, and one entry when uploads work again with the count of failed
// ones. Signals are emitted on the thread that owns this object.
class FtpUploader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kArchiveBacklog = 20;

    explicit FtpUploader(QObject* parent = nullptr);
    // Cancels the running upload and forgets the waiting ones.
    ~FtpUploader() override;

    // The history that records failed runs (none: not recorded). Set before the first run.
    void setHistoryLog(HistoryLog* log) { m_history = log; }
    // Where each upload is counted (none: not counted). Set before the first upload.
    void setMetrics(Metrics* metrics) { m_metrics = metrics; }
    // The settings that each hand-off run copies when it begins.
    void setSettings(const FtpSettings& settings);
    FtpSettings settings() const;

    // Hands one local file to the worker and returns at once with the run's ticket (never 0).
    quint64 SendFTP(const QString& localFile);
    // A one-off run with the given settings, ahead of the waiting picture: nothing is recorded and
    // no status changes; the result comes with testFinished.
    quint64 testUpload(const FtpSettings& settings, const QString& localFile);

    // A run is active or waiting.
    bool isBusy() const { return m_outstanding > 0; }

signals:
    // The worker has begun the run of this ticket (always after SendFTP has returned).
    void uploadStarted(quint64 ticket);
    // A hand-off run stored its file. status: the FTPUpdt message and the long time.
    void uploadSucceeded(const QString& status);
    // A hand-off run failed; historyText is its error as the history writes it (recorded only
    // when it starts a run of failures or changes it).
    void uploadFailed(const QString& historyText);
    // A newer picture took the place of this waiting one.
    void uploadDropped(quint64 ticket);
    void testFinished(quint64 ticket, const FtpUpload::Result& result);
    // The run of this ticket is over, after its other signals.
    void runFinished(quint64 ticket);

private:
    struct Job
    {
        quint64 ticket = 0;
        QString localFile;
        QDateTime taken;
        std::optional<FtpSettings> settings; // set for a one-off test run
        QByteArray archiveCopy;              // the picture itself, for an archive copy that outlives its slot
        bool archiveOnly = false;
    };

    quint64 enqueue(Job job);
    void workerLoop();
    void runJob(const Job& job, const FtpSettings& settings);
    FtpUpload::Result runArchiveOnly(const Job& job, const FtpSettings& settings);
    // Worker thread: the history entries of one hand-off run. Returns the error's history text.
    QString noteResult(const Job& job, const FtpSettings& settings, const FtpUpload::Result& result);
    void record(const QString& message);
    void finish(quint64 ticket, bool test, const FtpUpload::Result& result, const QString& historyText);

    HistoryLog* m_history = nullptr;
    Metrics* m_metrics = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_tests;
    std::optional<Job> m_live;
    std::deque<Job> m_archive;
    int m_archiveDropped = 0;
    FtpSettings m_settings;
    bool m_stop = false;
    std::atomic<bool> m_cancel{false};
    quint64 m_lastTicket = 0; // main thread only
    int m_outstanding = 0;    // main thread only

    // Worker thread only.
    bool m_failing = false;
    QString m_failureKind;
    int m_failedCount = 0;
    bool m_archiveFailing = false;
    QString m_renameRecordedFor;

    std::thread m_worker;
};
