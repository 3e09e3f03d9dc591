#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One instance per user and program folder: a lock file held with flock (the kernel drops it when
// the process dies) plus a local socket on which the running instance answers an activation
// request with 128, both in a folder only the user can write.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr char kAnswer = char(128);

    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the lock; it then listens for activation requests. False
    // when another process holds it, or when the lock file cannot be opened.
    bool acquire();
    // Second instance: ask the running one to come forward. Posted when it took the request but
    // did not answer within the time (still starting, or busy): it acts on it once its event loop
    // runs, so a second start ends either way; None when nothing listens.
    enum class Reply { None, Posted, Answered };
    Reply activateRunning(int timeoutMs = 3000);

    // The local socket's full path, and the lock file's.
    QString name() const { return m_name; }
    QString lockPath() const { return m_lockPath; }

    // Where the lock and the socket live: $XDG_RUNTIME_DIR when it is a private folder, else
    // /tmp/pixamoor-<uid>/ (made with mode 0700, used only when it is the user's own real folder
    // with that mode), else the program folder.
    static QString privateFolder(const QString& programFolder);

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
