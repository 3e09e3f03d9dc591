#pragma once

#include "app/Services.h"
#include "model/PublishSnapshot.h"
#include "model/Settings.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class CaptureCycle;
class CaptureDevice;
class Web;
class FtpUploader;

// The program's state and the one place that changes it: the settings in memory, live capture,
// the capture driver, the capture cycle and its slot, the version texts and the status lines.
// Windows show it and send it commands; worker threads read snapshot() and hand their changes
// back through queued calls to its slots. Lives on the main thread.
class Publisher : public QObject
{
    Q_OBJECT
public:
    explicit Publisher(Services services = {}, QObject* parent = nullptr);
    ~Publisher() override;

    const Services& services() const { return m_services; }

    // What the publishing threads need, copied under one lock. Callable from any thread.
    PublishSnapshot snapshot() const;

    // --- Settings (main thread) ---
    const Settings& settings() const { return m_settings; }
    // The one write path: stores a copy that differs from the current settings and emits
    // settingsChanged once; an equal copy changes nothing. The capture period and the history
    // options follow.
    void applySettings(const Settings& settings);
    // The settings file over the defaults, then live capture and its tray icon as saved. Throws
    // PixError when the file cannot be read; the defaults are applied then.
    void loadSettings();
    // Writes the settings file with live capture and the connected driver as they are now. A
    // failure is told on standard error and recorded; the program goes on.
    void saveSettings();

    // --- Live capture (main thread) ---
    bool isLive() const { return m_shared.live; }
    // Only the flag: what switching live capture does is switchLive().
    void setLive(bool live);
    // Live capture on or off: the timer, the offline picture while off, the tray icon, and one
    // cycle at once when switched on. Throws PixError when the offline picture cannot be shown;
    // the flag is switched then and nothing after the picture happens.
    void switchLive();
    // Shows the offline picture and hands it to the upload when FTP publishing is on. Throws
    // PixError when it cannot be shown.
    void publishOfflinePicture();

    // --- Capture cycle (main thread) ---
    CaptureCycle& cycle() const { return *m_cycle; }
    // The slot of the newest finished capture files, 1 to 3.
    int captureSlot() const { return m_shared.captureSlot; }
    void setCaptureSlot(int slot);
    // CaptureSlot := CaptureSlot mod 3 + 1.
    void advanceSlot();
    // Creates the capture and snapshot folders; errors are ignored.
    void createFolders() const;

    // --- Capture driver (main thread) ---
    QStringList driverDescriptions() const;
    // The position of a description in the driver list, compared without regard to case; -1.
    int findDriver(const QString& description) const;
    // The connected driver's position in the list, or -1.
    int driverIndex() const { return m_driverIndex; }
    CaptureDevice* device() const { return m_device.get(); }
    // Opens driver n unless it is the connected one. On failure the driver's own error is
    // recorded, the connected driver stays, and PixError "Driver non compatible" is thrown.
    void connectDriver(int n);
    // Keeps the connected camera's frame size as chosen for it; it comes back when it connects.
    void rememberFrameSize();

    // --- Publishing switches (main thread) ---
    Web& web() const { return *m_web; }
    FtpUploader& ftp() const { return *m_ftp; }
    // Hands a file to the upload worker and returns at once; while an upload runs only the newest
    // file waits. Returns the run's ticket; the worker reports with it when the run begins.
    quint64 SendFTP(const QString& path);
    // Starts the web server when its flag is on and it is not listening yet, and records
    // WEBEnable once it listens. When the port cannot be bound the flag goes back off, so that
    // nothing claims a server that is not listening, and PixError is thrown.
    void startWebIfWanted();
    // actEnableWeb: flips the flag and starts or stops the server, with its history entry. A
    // start that fails puts the flag back off and throws PixError, without an entry.
    void switchWeb();
    // actEnableFTP: flips the flag with its history entry; switched off with UseEnd set, the
    // offline picture is uploaded one last time.
    void switchFtp();

    // --- Version texts and status lines ---
    QString plainVersion() const { return m_plainVersion; }
    QString displayVersion() const { return m_shared.displayVersion; }
    QString webStatus() const { return m_webStatus; }
    QString ftpStatus() const { return m_ftpStatus; }

    // --- Errors ---
    // Records a history entry; a history file that cannot be written is reported through
    // error(), not thrown.
    void record(const QString& message, const QString& details = QString());
    // The guard of every thread's entry point: runs work and returns true, or catches whatever
    // it throws, records it as an error entry with the context (" FTP : ", ...) and reports its
    // text through error(), queued to this object's thread. Nothing escapes it.
    bool runGuarded(const QString& context, const std::function<void()>& work) noexcept;

public slots:
    // The last web access and the last upload, set by the web server and the upload worker
    // through queued connections. Emit statusChanged when the text changes.
    void setWebStatus(const QString& status);
    void setFtpStatus(const QString& status);

signals:
    void settingsChanged();
    void liveChanged(bool live);
    void statusChanged();
    void trayIconWanted(const QString& name);
    void pictureChanged(const QImage& picture);
    // A file to upload: the current slot's picture, or the offline picture.
    void uploadWanted(const QString& path);
    // An error the user should read.
    void error(const QString& text);

private:
    void applyRememberedSize(CaptureDevice& device, const QString& camera);

    Services m_services;
    Settings m_settings;
    // Written on the main thread under m_lock; the main thread reads it without.
    PublishSnapshot m_shared;
    mutable std::mutex m_lock;

    void setWebFlag(bool on);

    QList<DriverEntry> m_drivers;
    std::unique_ptr<CaptureDevice> m_device;
    int m_driverIndex = -1;
    CaptureCycle* m_cycle = nullptr;
    // Stopped and freed first: its connection threads read snapshot().
    Web* m_web = nullptr;
    FtpUploader* m_ftp = nullptr;
    QString m_plainVersion;
    QString m_webStatus;
    QString m_ftpStatus;
};
