#pragma once

#include "net/UpdateOutcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class QByteArray;

// The update check: fetches the version page on a worker thread of its own, then evaluates the
// answer on the thread that owns this object and emits the outcome. One check at a time.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheck(const QString& plainVersion, QObject* parent = nullptr);
    // Asks a running fetch to stop and waits for its thread; its outcome is dropped.
    ~UpdateCheck() override;

    // Seam for tests: the time an answer is stamped with (LastCheck).
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;

    // The hosts a fetch may reach; by default Reach::systemAllows.
    void setReachable(std::function<bool(const QString&)> mayReach);

    bool isRunning() const { return m_running; }
    // Starts fetching url; false (and nothing started) while a check is running.
    bool start(const QString& url, bool silent);

    // The outcome of a fetch of url, given its error text and the answer's bytes.
    static UpdateOutcome evaluate(const QString& error, const QByteArray& answer, bool silent,
                                  const QString& url, const QString& plainVersion, const QDateTime& now);

signals:
    // Emitted when a check is over; isRunning() is already false.
    void finished(const UpdateOutcome& outcome);

private:
    void fetched(const QString& error, const QByteArray& answer);

    QString m_plainVersion;
    std::function<QDateTime()> m_clock;
    std::function<bool(const QString&)> m_mayReach;
    std::thread m_thread;
    std::atomic_bool m_abort{false};
    bool m_running = false;
    bool m_silent = false;
    QString m_url;
};
