#pragma once

#include "net/FtpUpload.h"

#include <QMetaObject>
#include <QString>
#include <functional>

class QObject;
struct FtpSettings;
struct Settings;

// What the preferences need of the program's core: its settings and their one write path, a test
// upload, the status lines and the fingerprint they show, and the history.
class PreferencesHost
{
public:
    virtual ~PreferencesHost() = default;

    virtual const Settings& settings() const = 0;
    // Commits edited settings with all their consequences; the web server's error text, or empty.
    virtual QString applySettings(const Settings& settings) = 0;
    // Uploads the newest capture with settings not applied yet; the result comes to
    // onTestFinished's listeners with this ticket.
    virtual quint64 testUpload(const FtpSettings& settings) = 0;
    virtual QString ftpStatus() const = 0;
    virtual QString webStatus() const = 0;
    // The SHA-256 fingerprint of the certificate the web server serves; empty without HTTPS.
    virtual QString httpsFingerprint() const = 0;
    // A history entry of what the preferences changed.
    virtual void record(const QString& message, const QString& details = QString()) = 0;

    // Listeners called on receiver's thread while receiver lives.
    virtual QMetaObject::Connection
    onTestFinished(QObject* receiver,
                   std::function<void(quint64 ticket, const FtpUpload::Result& result)> listener) = 0;
    virtual QMetaObject::Connection onStatusChanged(QObject* receiver, std::function<void()> listener) = 0;

protected:
    PreferencesHost() = default;
    PreferencesHost(const PreferencesHost&) = default;
    PreferencesHost& operator=(const PreferencesHost&) = default;
};
