#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One instance per user and program folder: a lock file held with flock (the kernel drops it when
// the process dies) plus a local socket on which the running instance answers an activation
// request with 128.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr char kAnswer = char(128);

    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the lock; it then listens for activation requests.
    bool acquire();
    // Second instance: ask the running one to come forward. True when it answered 128.
    bool activateRunning(int timeoutMs = 3000);

    QString name() const { return m_name; }

signals:
    // The answer 128 has already been sent when this is emitted.
    void activationRequested();

private:
    void onNewConnection();

    QString m_name;
    QString m_lockPath;
    int m_lockFd = -1;
    QLocalServer m_server;
};
