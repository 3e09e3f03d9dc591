#pragma once

#include "app/Camera.h"
#include "app/PublishState.h"
#include "app/Services.h"
#include "imaging/CornerPreviewSource.h"
#include "model/Metrics.h"
#include "model/NewestFrame.h"
#include "model/PublishSnapshot.h"
#include "model/Settings.h"
#include "model/SettingsFile.h"
#include "model/SettingsKeys.h"
#include "net/FtpUpload.h"
#include "net/UpdateSettingsAccess.h"
#include "prefs/PreferencesHost.h"

#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>

class CaptureCycle;
class CaptureSchedule;
struct CaptureWindow;
class TimelapseMaker;
class TimelapseUpload;
class LiveStream;
class Web;
class FtpUploader;
class HistoryLog;
struct FtpSettings;

// The program's core: its state and the one place that changes it (the settings in memory,
// live capture, the camera, the capture cycle and its slot, the version texts and the status
// lines). It is built and started (StartUp) before any window and runs without one; windows are
// handed it, show it and send it commands. Worker threads read snapshot() and hand their changes
// back through queued calls to its slots. Lives on the main thread.
class Publisher : public QObject, public CornerPreviewSource, public PreferencesHost
{
    Q_OBJECT
public:
    // history is the program's log; it outlives the Publisher.
    explicit Publisher(HistoryLog& history, Services services = {}, QObject* parent = nullptr);
    ~Publisher() override;

    const Services& services() const { return m_services; }

    // What the publishing threads need, copied under one lock. Callable from any thread.
    PublishSnapshot snapshot() const;

    // --- Settings (main thread) ---
    const Settings& settings() const override { return m_settings; }
    // The one write path: stores a copy that differs from the current settings and emits
    // keysChanged with the keys that changed, then settingsChanged, once each; an equal copy
    // changes nothing. Everything that follows from it happens here, for the keys that changed
    // alone: the capture period, the history options, the upload settings, the stream's options
    // and its wake-up, the FTPEnable/FTPDisable and WEBDisable entries, and the web server
    // stopped, moved to its port or started. A server switched on or moved here that cannot
    // listen puts Web/Actif back off (nothing may claim a server the user cannot reach); its
    // error text comes back, else an empty text.
    QString applySettings(const Settings& settings) override;
    // The settings file over the defaults, then live capture and its tray icon as saved; nothing
    // is recorded. Throws
    // PixError when the file cannot be read; the defaults are applied then. The values the file
    // held that could not be used wait for recordLoadProblems().
    void loadSettings();
    // Records one entry for each value of the settings file that could not be used, once the
    // interface's language is chosen; each is recorded once.
    void recordLoadProblems();
    // Writes the settings file with live capture and the connected driver as they are now. A
    // failure is told on standard error and recorded; the program goes on.
    void saveSettings();
    // The program stops: the settings are saved and the stop recorded.
    void stop();

    // --- Live capture (main thread) ---
    bool isLive() const { return m_state.isLive(); }
    // Only the flag: what switching live capture does is switchLive().
    void setLive(bool live);
    // Live capture on or off: the timer, the offline picture while off, the tray icon, and one
    // cycle at once when switched on. Throws PixError when the offline picture cannot be shown;
    // the flag is switched then and nothing after the picture happens.
    void switchLive();
    // Shows the offline picture and hands it to the upload when FTP publishing is on. Throws
    // PixError when it cannot be shown.
    void publishOfflinePicture();
    // The capture schedule is followed from now on (once the language is chosen: it records
    // when its window opens and closes). Outside its window capture stops as when live capture
    // is off; the live switch stays as the user left it. Its first plan sets no picture: the
    // start publishes the offline picture while capture does not run.
    void startSchedule();
    // Capture runs: live, and not held back by the schedule or a camera gone.
    bool isCapturing() const { return m_state.capturing(); }
    // The connected camera went away (unplugged, failing) and has not delivered since.
    bool isCameraGone() const { return m_state.isCameraGone(); }

    // --- Capture cycle (main thread) ---
    // The timer rule and the live rule: no driver means not live once a driver was asked for;
    // the timer runs while live, connected, publishing and no cycle is busy, and a cycle runs
    // at once when it switches on. Run after the signals that can change their outcome.
    void applyRules();
    // The capture file of a slot: PathCapture + "Capture" + slot + ext, for the current slot or
    // the one after it.
    QString captureFile(const QString& ext, bool next = false) const;
    // Reloads the current slot's bitmap into the shown picture with its corner texts.
    void redrawCurrentSlot();
    // The picture shown last: the newest capture, or the offline picture.
    QImage shownPicture() const;

    // --- What the text-areas dialog reads ---
    CornerTexts publishedCorners() const override { return m_settings.Corners; }
    QString currentCaptureBitmap() const override { return captureFile(QStringLiteral(".bmp")); }
    QSize liveFrameSize() const override;
    CornerClock cornerClock() const override { return m_services.clock; }

    // --- Photos (main thread) ---
    // The save-dialog snapshot of the connected camera's frame; chooseName asks for the file.
    // A refused extension is recorded. Nothing without a driver. Throws PixError.
    void savePhotoAs(const std::function<QString()>& chooseName);
    // The next numbered photo; with asOffline it becomes the offline picture. False without a
    // driver. Throws PixError.
    bool saveNextPhoto(bool asOffline);
    // The slot of the newest finished capture files, 1 to 3.
    int captureSlot() const { return m_state.captureSlot(); }
    // Seam for tests: the slot the next cycle starts from.
    void setCaptureSlot(int slot) { m_state.setCaptureSlot(slot); }
    // Creates the capture and snapshot folders; errors are ignored.
    void createFolders() const;
    // Records, once at start, a stored password its key cannot open and a key file others could read.
    void recordVaultState();

    // --- Capture driver (main thread) ---
    QStringList driverDescriptions() const;
    // The same as the user sees them: our own test pattern is named in the active language (its
    // saved name stays the same).
    QStringList shownDriverNames() const;
    // The position of a description in the driver list, compared without regard to case; -1.
    int findDriver(const QString& description) const;
    // The connected driver's position in the list, or -1.
    int driverIndex() const { return m_camera.index(); }
    // The connected camera as the windows may use it (its live picture, its format and source
    // dialogs).
    CameraView& camera() { return m_camera; }
    const CameraView& camera() const { return m_camera; }
    // Opens driver n unless it is the connected one. On failure the driver's own error is
    // recorded, the connected driver stays, and PixError "Driver non compatible" is thrown.
    void connectDriver(int n);
    // The user's choice of a driver (or the only one, at the first show): connects it, then web
    // publishing begins. -1 or the connected one connects nothing.
    void chooseDriver(int n);
    // Keeps the connected camera's frame size as chosen for it; it comes back when it connects.
    void rememberFrameSize();

    // --- Publishing switches (main thread) ---
    // Uploads the newest capture with settings not applied yet; the result comes with
    // testFinished and this ticket. Nothing else changes.
    quint64 testUpload(const FtpSettings& settings) override;
    // Hands a file to the upload worker and returns at once; while an upload runs only the newest
    // file waits. Returns the run's ticket; the worker reports with it when the run begins.
    quint64 SendFTP(const QString& path);
    // Web publishing begins (once the start-up has connected its driver): the server listens
    // from now on while Web/Actif is on. A port that cannot be bound keeps the wish: the error is
    // recorded and reported, WebStatus tells it, and the server tries again every
    // kWebRetryMs while the wish stays on, recording WEBEnable once it listens.
    void startWeb();
    bool webListening() const;
    // The SHA-256 fingerprint of the certificate the web server serves over HTTPS, else empty.
    QString httpsFingerprint() const override;
    static constexpr int kWebRetryMs = 30000;
    // Seams for tests: the retry period, and the timer whose ticks are the retries.
    void setWebRetryMs(int ms) { m_webRetry.setInterval(ms); }
    const QTimer& webRetryTimer() const { return m_webRetry; }
    // actEnableWeb: flips Web/Actif through applySettings; returns its error text.
    QString switchWeb();
    // actEnableFTP: flips FTP/Actif through applySettings; switched off with UseEnd set, the
    // offline picture is uploaded one last time.
    void switchFtp();
    // The update check's view of its two settings; each change goes through applySettings. It
    // does nothing once the Publisher is gone.
    UpdateSettingsAccess updateSettingsAccess();

    // The live stream's newest frame, which its viewers watch. The encoder works only while
    // someone watches.
    NewestFrame& streamFrames() { return m_streamFrames; }
    LiveStream& liveStream() const { return *m_stream; }

    // --- Timelapse videos (main thread) ---
    // Makes the videos of the days first to last from the local archive, one after the other,
    // each ending in a history entry; progress comes with timelapseProgress.
    void makeTimelapse(const QDate& first, const QDate& last);
    // Stops the video being made (no partial file stays) and forgets those waiting.
    void cancelTimelapse();
    // 0 to 100 while a video is being made, else -1.
    int timelapsePercent() const;
    // The day and progress of the video being made, for the tray hint; empty when none is.
    QString timelapseStatus() const;

    // --- Version texts and status lines ---
    QString plainVersion() const { return m_plainVersion; }
    QString displayVersion() const { return m_state.displayVersion(); }
    // The tray icon the program's state calls for now.
    QString trayIcon() const { return m_trayIcon; }
    QString webStatus() const override { return m_webStatus; }
    QString ftpStatus() const override { return m_ftpStatus; }
    // The program's name and its status lines, one a line: the tray icon's hint.
    QString statusHint() const;

    // --- Errors ---
    // Records a history entry; a history file that cannot be written is reported through
    // error(), not thrown.
    void record(const QString& message, const QString& details = QString()) override;
    // The guard of every thread's entry point: runs work and returns true, or catches whatever
    // it throws, records it as an error entry with the context (" FTP : ", ...) and reports its
    // text through error(), queued to this object's thread. Nothing escapes it.
    bool runGuarded(const QString& context, const std::function<void()>& work) noexcept;

    // --- What the preferences listen to ---
    QMetaObject::Connection
    onTestFinished(QObject* receiver,
                   std::function<void(quint64 ticket, const FtpUpload::Result& result)> listener) override;
    QMetaObject::Connection onStatusChanged(QObject* receiver, std::function<void()> listener) override;

public slots:
    // The last web access and the last upload, set by the web server and the upload worker
    // through queued connections. Emit statusChanged when the text changes.
    void setWebStatus(const QString& status);
    void setFtpStatus(const QString& status);

signals:
    // The keys one change touched; consumers look only at theirs. settingsChanged follows.
    void keysChanged(const SettingsKeys& keys);
    void settingsChanged();
    void liveChanged(bool live);
    void statusChanged();
    void trayIconWanted(const QString& name);
    void pictureChanged(const QImage& picture);
    // A file to upload: the current slot's picture, or the offline picture.
    void uploadWanted(const QString& path);
    // An error the user should read.
    void error(const QString& text);
    // The connected driver changed, or an attempt to connect one ended.
    void driverChanged();
    void testFinished(quint64 ticket, const FtpUpload::Result& result);
    // The video being made went on (0 to 100), or -1 once none is being made.
    void timelapseProgress(int percent);

private:
    // Stores the settings and tells the consumers of the keys that changed; no consequence.
    void store(const Settings& settings, const SettingsKeys& changed);
    // The web server follows the settings after a change from before; returns the error text.
    QString applyWeb(const Settings& before);
    // Starts the server and records WEBEnable when asked. Throws PixError.
    void listen(bool recordStart = true);
    void retryWeb();
    // Queues applyRules() once for the next pass of the event loop.
    void scheduleRules();
    void setTrayIcon(const QString& name);
    // Capture began or ended, by the live switch or the schedule: the timer, the offline picture
    // while off, the tray icon, one cycle at once when on. Throws PixError as switchLive().
    void captureSwitched(bool on);
    // The schedule's window now: capture paused or resumed when it changed, with its entry.
    void followSchedule(const CaptureWindow& window);
    // The connected camera went away or came back: one entry each way, and capture held as
    // when live capture is off while it is gone.
    void followCamera();
    // The web server's users from the setting; bad entries are recorded and left out.
    void applyUsers(const QString& text);

    HistoryLog& m_history;
    Services m_services;
    Settings m_settings;
    PublishState m_state;
    QString m_trayIcon;

    bool m_webBegun = false;     // startWeb() was called: the server may listen
    QTimer m_webRetry;           // runs while the wish is on and the port could not be bound
    bool m_driverAsked = false;  // a driver connection was attempted
    bool m_rulesPending = false; // applyRules() is queued
    bool m_loading = false;      // the settings file is being applied
    QString m_webFailure;        // why the wished server does not listen

    // What the settings file held that could not be used, not recorded yet.
    QList<SettingsFile::Problem> m_loadProblems;
    QStringList m_badUsers; // entries of Users left out, not recorded yet

    int m_photoNumber = 1; // the next numbered photo tries this number first
    // Counted into by every part below; outlives them.
    Metrics m_metrics;
    // Closed last: the stream's encoder reads it until it stops.
    Camera m_camera;
    NewestFrame m_streamFrames;
    std::unique_ptr<LiveStream> m_stream;
    CaptureCycle* m_cycle = nullptr;
    CaptureSchedule* m_schedule = nullptr;
    // startSchedule() made its first plan.
    bool m_scheduleBegun = false;
    // Stopped and freed first: its connection threads read snapshot().
    Web* m_web = nullptr;
    FtpUploader* m_ftp = nullptr;
    TimelapseMaker* m_timelapse = nullptr; // stops its ffmpeg when freed
    TimelapseUpload* m_timelapseUpload = nullptr;
    QString m_plainVersion;
    QString m_webStatus;
    QString m_ftpStatus;
};
