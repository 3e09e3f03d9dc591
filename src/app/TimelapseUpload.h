#pragma once

#include "net/FtpSettings.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

// Sends a made video up by the upload protocol, under its own remote name, on a thread of its own:
// the live picture's uploads never wait behind a video. One video at a time; a newer one waits
// for the one before.
class TimelapseUpload : public QObject
{
    Q_OBJECT
public:
    explicit TimelapseUpload(QObject* parent = nullptr) : QObject(parent) {}
    // Stops a transfer under way.
    ~TimelapseUpload() override;

    // settings are the upload settings of the moment; the path and archive are replaced.
    void send(FtpSettings settings, const QString& localFile, const QString& remoteName);

signals:
    // The history text of the run, on this object's thread.
    void finished(const QString& historyText);

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
};
