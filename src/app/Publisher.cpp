/*
 * Coordinates publishing: one object owns the capture cycle, the capture schedule, the FTP
 * uploader, the web server, the live stream encoder and the timelapse maker. It keeps the settings
 * in m_settings and the cross-thread state in m_state. Every settings change goes through
 * applySettings, which diffs old and new, lets store() push only the changed keys to each part,
 * then emits keysChanged and settingsChanged. Capture runs only while the live switch, the
 * schedule and the camera presence allow it; followSchedule and followCamera compare capturing()
 * before and after a change and call captureSwitched on a transition. Errors from other threads
 * pass through runGuarded, which records them and emits error on this object's thread.
 */
#include "app/Publisher.h"

#include "app/CaptureCycle.h"
#include "app/CaptureSchedule.h"
#include "app/LiveStream.h"
#include "app/TimelapseMaker.h"
#include "app/TimelapseUpload.h"
#include "history/HistoryLog.h"
#include "imaging/Snapshot.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/TimelapseFolder.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/PasswordVault.h"
#include "model/SettingsFile.h"
#include "net/FtpSettings.h"
#include "net/FtpUploader.h"
#include "net/Web.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/TrayIcon.h"
#include "platform/VersionInfo.h"

#include <QDir>
#include <QLocale>
#include <QMetaMethod>
#include <QPointer>
#include <cstdio>
#include <optional>

namespace {
// History context prefixed to driver errors; startWeb also uses it for a failure to listen.
const QString kDriverContext = QStringLiteral(" VFW : ");

void followHttps(Web& web, const Settings& s)
{
    // Certificate and key paths are resolved against the program folder before the server sees
    // them.
    web.setHttps(Web::Https(s.Https), ProgramFolder::resolve(s.Certificate), ProgramFolder::resolve(s.Key),
                 ProgramFolder::path());
}

LiveStream::Options streamOptions(const Settings& s)
{
    // The aggregate order follows Options: fps, quality, corners.
    return LiveStream::Options{s.StreamFps, s.Jpeg, s.Corners};
}

// What the publishing threads read of the settings.
void followSettings(PublishSnapshot& shared, const Settings& s)
{
    // Only these fields reach the shared record. A setting left out here is invisible to anything
    // that reads PublishState snapshots.
    shared.useEnd = s.UseEnd;
    shared.endImage = s.EndImage;
    shared.freq = s.Freq;
    shared.pathCapture = s.PathCapture;
    shared.streamFps = s.StreamFps;
    shared.timelapseFolder = TimelapseFolder::folder(s);
}

// "07:42", with the date when it is not within the next day.
QString untilText(const QDateTime& until, const QDateTime& now)
{
    if (!until.isValid())
        return Msg(QStringLiteral("ScheduleNoEnd"));
    // Adding 30 seconds before cutting to HH:mm rounds: 07:41:30 becomes 07:42, while 07:41:29
    // stays 07:41.
    const QString time = until.addSecs(30).toString(QStringLiteral("HH:mm")); // to the nearest minute
    if (now.secsTo(until) < 24 * 3600)
        return time;
    // More than 24 hours away, the locale's short date comes before the time.
    return QLocale().toString(until.date(), QLocale::ShortFormat) + u' ' + time;
}
} // namespace

Publisher::Publisher(HistoryLog& history, Services services, QObject* parent)
    : QObject(parent), m_history(history), m_services(std::move(services)), m_settings(Settings::defaults()),
      m_trayIcon(trayIconName(TrayIcon::Off)),
      m_camera(m_services.drivers ? m_services.drivers() : QList<DriverEntry>())
{
    m_plainVersion = VersionInfo::plainVersion();
    // m_settings already holds the defaults here, so the shared record starts from them before any
    // file is loaded.
    m_state.update([this](PublishSnapshot& shared) { followSettings(shared, m_settings); });
    m_state.setDisplayVersion(VersionInfo::displayVersion(m_plainVersion, VersionInfo::buildFlags(),
                                                          VersionInfo::executableDate()));
    m_history.setOptions(m_settings.UseLimit, m_settings.LimitSize, m_settings.AntiFlood);
    m_history.setMetrics(&m_metrics);
    if (m_services.clock && !m_services.clockIsSystem())
        m_history.setClock(m_services.clock);
    if (m_services.hostLookup)
        m_history.setHostLookup(m_services.hostLookup);

    // The cycle records and uploads through this object's record and SendFTP. Its entries thus
    // share the history error handling, and its uploads emit uploadWanted.
    m_cycle = new CaptureCycle(
        m_settings, m_state, m_camera, m_services.clock, [this](const QString& entry) { record(entry); },
        [this](const QString& path) { SendFTP(path); }, this);
    connect(m_cycle, &CaptureCycle::trayIconWanted, this, &Publisher::setTrayIcon);
    connect(m_cycle, &CaptureCycle::pictureChanged, this, &Publisher::pictureChanged);
    // Headless, that reaches standard error as every error the user should read.
    connect(m_cycle, &CaptureCycle::archiveFailed, this, &Publisher::error);
    m_cycle->setMetrics(&m_metrics);

    m_schedule = new CaptureSchedule(m_settings, m_services.clock, this);
    connect(m_schedule, &CaptureSchedule::planned, this, &Publisher::followSchedule);
    connect(this, &Publisher::keysChanged, m_schedule, [this](const SettingsKeys& keys) {
        // The schedule replans only when a key that can move the capture window changes.
        if (keys.containsAny(&Settings::Schedule, &Settings::ScheduleFrom, &Settings::ScheduleTo,
                             &Settings::Latitude, &Settings::Longitude, &Settings::Twilight))
            m_schedule->plan();
    });

    m_ftp = new FtpUploader(this);
    m_ftp->setHistoryLog(&m_history);
    m_ftp->setMetrics(&m_metrics);
    m_ftp->setSettings(FtpSettings::from(m_settings));
    connect(m_ftp, &FtpUploader::uploadSucceeded, this, &Publisher::setFtpStatus);
    connect(m_ftp, &FtpUploader::testFinished, this, &Publisher::testFinished);

    // Each request reads the state through snapshot(), one locked copy, not through m_settings.
    m_web = new Web([this] { return snapshot(); }, this);
    m_web->setDefaultPort(m_settings.WebPort);
    m_web->setStreamFrames(&m_streamFrames);
    m_web->setConnectionLimit(m_settings.MaxConnections);
    followHttps(*m_web, m_settings);
    m_web->setHistoryLog(&m_history);
    m_web->setMetrics(&m_metrics);
    m_web->setMetricsServed(m_settings.WebMetrics);
    applyUsers(m_settings.WebUsers);
    if (m_services.hostLookup)
        m_web->setHostLookup(m_services.hostLookup);
    connect(m_web, &Web::trayIconRequested, this, &Publisher::setTrayIcon);
    connect(m_web, &Web::webStatusChanged, this, &Publisher::setWebStatus);

    m_stream = std::make_unique<LiveStream>(
        m_streamFrames, [this] { return snapshot(); }, [this] { return m_camera.newestFrame(); },
        m_services.clock);
    // The guard, the options and the metrics are set before start(), as LiveStream requires. The
    // encoder's exceptions then reach the history and the error signal through runGuarded.
    m_stream->setThreadGuard(
        [this](const std::function<void()>& work) { runGuarded(QStringLiteral(" : "), work); });
    m_stream->setOptions(streamOptions(m_settings));
    m_stream->setMetrics(&m_metrics);
    m_stream->start();

    // The timer is started only by startWeb after a failed listen. It stops itself once listening
    // works or the wish is off.
    m_webRetry.setInterval(kWebRetryMs);
    connect(&m_webRetry, &QTimer::timeout, this, &Publisher::retryWeb);
    // The rules follow every change that can alter their outcome, once the change is complete.
    connect(this, &Publisher::settingsChanged, this, &Publisher::scheduleRules);
    connect(this, &Publisher::liveChanged, this, &Publisher::scheduleRules);
    connect(this, &Publisher::driverChanged, this, &Publisher::scheduleRules);
    connect(m_cycle, &CaptureCycle::cycleFinished, this, &Publisher::scheduleRules);
    connect(this, &Publisher::driverChanged, this,
            [this] { m_metrics.setCameraConnected(m_camera.connected() && !m_state.isCameraGone()); });
    // A camera that goes away or comes back tells it on its own thread; the core follows on its.
    m_camera.setPresenceListener(
        [this] { QMetaObject::invokeMethod(this, &Publisher::followCamera, Qt::QueuedConnection); });

    // The maker reads the settings through this accessor each time, so it sees later changes
    // rather than a copy taken now.
    m_timelapse = new TimelapseMaker(
        m_services.clock, [this]() -> const Settings& { return m_settings; },
        [this](const QString& entry) { record(entry); }, this);
    m_timelapseUpload = new TimelapseUpload(this);
    connect(m_timelapseUpload, &TimelapseUpload::finished, this,
            [this](const QString& text) { record(text); });
    // Timelapse uploads take the FTP settings current at send time.
    m_timelapse->setUploader([this](const QString& local, const QString& remote) {
        m_timelapseUpload->send(FtpSettings::from(m_settings), local, remote);
    });
    connect(m_timelapse, &TimelapseMaker::progressChanged, this, [this](int percent) {
        emit timelapseProgress(percent);
        emit statusChanged();
    });
}

Publisher::~Publisher()
{
    delete m_web;
    // The encoder thread reads m_state and m_camera through its callbacks. Stopping it in the
    // destructor's body, before any member is destroyed, keeps what it reads alive until it has
    // joined.
    m_stream->stop();
    delete m_ftp;
    // The history outlives this object.
    m_history.setMetrics(nullptr);
}

PublishSnapshot Publisher::snapshot() const
{
    return m_state.snapshot();
}

// --- Settings --------------------------------------------------------------------------------

void Publisher::store(const Settings& settings, const SettingsKeys& changed)
{
    // Called once per change. applySettings calls it a second time when the web server fails to
    // start, to switch WebActif back off.
    m_settings = settings;
    // The live flag is the one truth of Preview: a copy taken before a switch cannot undo it.
    m_settings.Preview = m_state.isLive();
    m_state.update([&settings](PublishSnapshot& shared) { followSettings(shared, settings); });
    // Freq is the objects' cache time unless CacheSeconds says otherwise.
    if (changed.touchesSection("FTP") || changed.contains(&Settings::Freq))
        m_ftp->setSettings(FtpSettings::from(settings));
    // New options are pushed only when one of the stream's own keys changed.
    if (changed.containsAny(&Settings::StreamFps, &Settings::Jpeg, &Settings::Corners))
        m_stream->setOptions(streamOptions(settings));
    // The picture a still request gets, or how often it is sent again, changed.
    if (changed.containsAny(&Settings::UseEnd, &Settings::EndImage, &Settings::Freq, &Settings::PathCapture))
        m_stream->wake();
    if (changed.contains(&Settings::MaxConnections))
        m_web->setConnectionLimit(settings.MaxConnections);
    if (changed.contains(&Settings::WebUsers))
        applyUsers(settings.WebUsers);
    if (changed.contains(&Settings::WebMetrics))
        m_web->setMetricsServed(settings.WebMetrics);
    if (changed.containsAny(&Settings::UseLimit, &Settings::LimitSize, &Settings::AntiFlood))
        m_history.setOptions(settings.UseLimit, settings.LimitSize, settings.AntiFlood);
}

QString Publisher::applySettings(const Settings& settings)
{
    // An unchanged set of settings does nothing and reports no error.
    SettingsKeys changed = SettingsKeys::between(m_settings, settings);
    if (changed.isEmpty())
        return {};
    const Settings before = m_settings;
    store(settings, changed);
    if (changed.contains(&Settings::Freq))
        m_cycle->applyPeriod();
    // Open streams are ended only on the step from on to off, not while fps stays at zero.
    if (settings.StreamFps <= 0 && before.StreamFps > 0)
        m_web->endStreams();
    // During loadSettings the FTP entry is not recorded here.
    if (changed.contains(&Settings::FtpActif) && !m_loading)
        record(Msg(settings.FtpActif ? QStringLiteral("FTPEnable") : QStringLiteral("FTPDisable")));
    const QString webError = applyWeb(before);
    // A failed listen switches WebActif off in the stored settings and merges those keys into
    // changed, so keysChanged tells listeners of the switch-off too. The error text goes back to
    // the caller.
    if (!webError.isEmpty()) {
        Settings off = m_settings;
        off.WebActif = false;
        const SettingsKeys backOff = SettingsKeys::between(m_settings, off);
        store(off, backOff);
        changed |= backOff;
    }
    emit keysChanged(changed);
    emit settingsChanged();
    return webError;
}

QString Publisher::applyWeb(const Settings& before)
{
    const Settings& s = m_settings;
    // A new HTTPS choice or certificate takes a restart, as a new port does.
    const bool moved = s.WebPort != m_web->defaultPort() || s.Https != before.Https ||
                       s.Certificate != before.Certificate || s.Key != before.Key;
    const bool wasListening = m_web->isActive();
    if (moved) {
        m_web->stop();
        m_web->setDefaultPort(s.WebPort);
        followHttps(*m_web, s);
    }
    if (!s.WebActif) {
        m_webRetry.stop();
        m_web->stop();
        // WEBDisable is recorded only when the server had been wished on and startWeb had already
        // run.
        if (before.WebActif && m_webBegun)
            record(Msg(QStringLiteral("WEBDisable")));
        return {};
    }
    // A wish that was already on and stays on its port is left to the retry timer.
    if (!m_webBegun || m_web->isActive() || (before.WebActif && !moved))
        return {};
    // A move while listening stopped the server above, so listen(false) restarts it without a
    // second WEBEnable entry.
    try {
        listen(!wasListening); // a move to another port is no new start
    } catch (const PixError& e) {
        m_webRetry.stop();
        return ErrorText(e);
    }
    return {};
}

void Publisher::loadSettings()
{
    Settings loaded = Settings::defaults();
    // A failed load is kept and rethrown only after the defaults are applied, so the object is
    // usable whatever the caller does with the error.
    std::optional<PixError> failure;
    try {
        m_loadProblems = SettingsFile::load(SettingsFile::defaultPath(), loaded);
    } catch (const PixError& e) {
        failure = e; // the defaults are in place; the caller tells the user
    }
    // The server takes the port now and starts only once startWeb() is called. FTPEnable is the
    // start's to record, once the language is chosen.
    m_loading = true;
    applySettings(loaded);
    m_loading = false;
    // store() replaced the loaded Preview with the current live flag, so the loaded wish takes
    // effect only through setLive here.
    setLive(loaded.Preview);
    setTrayIcon(trayIconName(loaded.Preview ? TrayIcon::On : TrayIcon::Off));
    if (failure)
        throw *failure;
}

void Publisher::recordLoadProblems()
{
    // std::exchange empties each list, so every problem is recorded once.
    for (const SettingsFile::Problem& p : std::exchange(m_loadProblems, {}))
        record(MsgFmt(QStringLiteral("SettingUnusable"), {p.key, p.stored, p.used}));
    for (const QString& name : std::exchange(m_badUsers, {}))
        record(MsgFmt(QStringLiteral("WebBadUser"), {name}));
}

void Publisher::saveSettings()
{
    // The live flag and the connected camera's description are folded in first, so the file keeps
    // the state at closing.
    Settings s = m_settings;
    s.Preview = isLive();
    s.Driver = m_camera.connectedDescription();
    applySettings(s);
    try {
        SettingsFile::save(SettingsFile::defaultPath(), m_settings);
    } catch (const PixError& e) {
        // The program still closes; the user learns why the settings were not kept (the window
        // shows it, on standard error when headless), and the history keeps it.
        record(ErrorHistoryText(QStringLiteral(" : "), e));
        // With no receiver for error, the text goes to standard error instead of being lost.
        if (isSignalConnected(QMetaMethod::fromSignal(&Publisher::error)))
            emit error(ErrorText(e));
        else
            std::fprintf(stderr, "pixamoor: %s\n", ErrorText(e).toLocal8Bit().constData());
    }
}

void Publisher::stop()
{
    // The timelapse stops before the settings are saved, and AppStop is the last entry.
    m_timelapse->stopNow();
    saveSettings();
    record(Msg(QStringLiteral("AppStop")));
}

// --- Live capture and the cycle ----------------------------------------------------------------

void Publisher::setLive(bool live)
{
    // A call that changes nothing emits nothing. The capture cycle is not told here;
    // captureSwitched does that.
    if (!m_state.setLive(live))
        return;
    m_settings.Preview = live;
    m_stream->wake();
    emit liveChanged(live);
}

void Publisher::switchLive()
{
    setLive(!isLive());
    // While the schedule or a camera gone holds capture back, the switch is the wish found when
    // capture resumes.
    if (m_state.isPaused() || m_state.isCameraGone())
        return;
    captureSwitched(isLive());
}

void Publisher::captureSwitched(bool on)
{
    // Off: the cycle stops before the offline picture is published, and if publishing throws, the
    // tray icon keeps its old state. On: the icon changes first, then the cycle starts.
    if (!on) {
        m_cycle->liveSwitched(false);
        if (m_settings.UseEnd)
            publishOfflinePicture(); // an error reaches the caller; nothing after runs
    }
    setTrayIcon(trayIconName(on ? TrayIcon::On : TrayIcon::Off));
    if (on)
        m_cycle->liveSwitched(true);
}

void Publisher::startSchedule()
{
    m_schedule->start();
    m_scheduleBegun = true;
}

void Publisher::followSchedule(const CaptureWindow& window)
{
    // Read before setPaused, so the comparison below sees whether the pause actually changed
    // capture.
    const bool wasCapturing = m_state.capturing();
    if (m_state.setPaused(!window.open)) {
        record(MsgFmt(window.open ? QStringLiteral("ScheduleOpen") : QStringLiteral("ScheduleClose"),
                      {untilText(window.until, m_services.clock())}));
        m_stream->wake();
        if (m_state.capturing() != wasCapturing && !m_scheduleBegun) {
            // At start nothing was captured yet: the start publishes the offline picture itself.
            setTrayIcon(trayIconName(TrayIcon::Off));
        } else if (m_state.capturing() != wasCapturing) {
            try {
                captureSwitched(m_state.capturing());
            } catch (const std::exception& e) {
                // The schedule goes on; the user learns the offline picture is not published.
                record(ErrorHistoryText(QStringLiteral(" : "), e));
                emit error(ErrorText(e));
            }
        }
    }
    // The hint tells until when capture waits, and that moves with every plan.
    emit statusChanged();
}

void Publisher::followCamera()
{
    // Gone only while a camera is connected and not present; with none connected the hold is
    // lifted.
    const bool gone = m_camera.connected() && !m_camera.present();
    const bool wasCapturing = m_state.capturing();
    // No change: no entry, no metric and no wake.
    if (!m_state.setCameraGone(gone))
        return;
    record(MsgFmt(gone ? QStringLiteral("CameraLost") : QStringLiteral("CameraBack"),
                  {m_camera.connectedDescription()}));
    m_metrics.setCameraConnected(!gone);
    m_stream->wake();
    // Gone, it publishes as when live capture is off; back, capture resumes unless the user
    // switched it off or the schedule holds it meanwhile.
    if (m_state.capturing() != wasCapturing) {
        try {
            captureSwitched(m_state.capturing());
        } catch (const std::exception& e) {
            record(ErrorHistoryText(QStringLiteral(" : "), e));
            emit error(ErrorText(e));
        }
    }
}

void Publisher::publishOfflinePicture()
{
    m_cycle->ShowOfflinePicture();
    if (m_settings.FtpActif)
        SendFTP(m_settings.EndImage);
}

QString Publisher::captureFile(const QString& ext, bool next) const
{
    return m_state.captureFile(ext, next);
}

void Publisher::redrawCurrentSlot()
{
    m_cycle->redrawCurrentSlot();
}

QImage Publisher::shownPicture() const
{
    return m_cycle->shownPicture();
}

QSize Publisher::liveFrameSize() const
{
    return m_camera.frameSize();
}

void Publisher::savePhotoAs(const std::function<QString()>& chooseName)
{
    CaptureDevice* device = m_camera.deviceForPhoto();
    // With no device to take the photo from, nothing is saved and nothing recorded.
    if (!device)
        return;
    Snapshot::SaveAs(*device, m_settings.PathCapture, m_settings.Jpeg, chooseName,
                     [this](const QString& entry) { record(entry); });
}

bool Publisher::saveNextPhoto(bool asOffline)
{
    CaptureDevice* device = m_camera.deviceForPhoto();
    if (!device)
        return false;
    const QString name = Snapshot::SaveNextPhoto(*device, m_settings.PathCapture, m_settings.PathAutoSave,
                                                 m_settings.Jpeg, m_photoNumber);
    // Through applySettings the new EndImage wakes the stream and reaches keysChanged listeners
    // like any other change.
    if (asOffline) {
        Settings s = m_settings;
        s.EndImage = name;
        applySettings(s);
    }
    return true;
}

void Publisher::recordVaultState()
{
    // PassKept is recorded when FtpPassUnopened holds text, and KeyTooOpen when tightenKeyFile
    // returns true.
    if (!settings().FtpPassUnopened.isEmpty())
        record(MsgFmt(QStringLiteral("PassKept"), {PasswordVault::keyFilePath()}));
    if (PasswordVault::tightenKeyFile())
        record(MsgFmt(QStringLiteral("KeyTooOpen"), {PasswordVault::keyFilePath()}));
}

void Publisher::createFolders() const
{
    QDir().mkpath(m_settings.PathCapture);
    QDir().mkpath(m_settings.PathAutoSave);
}

// --- Capture driver ----------------------------------------------------------------------------

QStringList Publisher::driverDescriptions() const
{
    return m_camera.descriptions();
}

QStringList Publisher::shownDriverNames() const
{
    QStringList names = driverDescriptions();
    const QString mire = Msg(QStringLiteral("MireTest"));
    for (QString& name : names) {
        // The test pattern's name is replaced only when Msg gives text other than the key MireTest
        // itself; otherwise the built-in description stays.
        if (name == TestPatternDevice::description() && mire != QLatin1String("MireTest"))
            name = mire;
    }
    return names;
}

QString Publisher::statusHint() const
{
    // Lines are joined with CR LF. The schedule line appears only while paused, empty statuses are
    // skipped, and the timelapse line appears only while busy.
    QString hint = QStringLiteral("Pixamoor");
    if (m_state.isPaused()) {
        const CaptureWindow& window = m_schedule->window();
        hint += QStringLiteral("\r\n") +
                MsgFmt(QStringLiteral("SchedulePaused"), {untilText(window.until, m_services.clock())});
    }
    for (const QString& status : {m_ftpStatus, m_webStatus}) {
        if (!status.isEmpty())
            hint += QStringLiteral("\r\n") + status;
    }
    if (m_timelapse->isBusy())
        hint += QStringLiteral("\r\n") + timelapseStatus();
    return hint;
}

void Publisher::makeTimelapse(const QDate& first, const QDate& last)
{
    m_timelapse->make(first, last);
}

void Publisher::cancelTimelapse()
{
    m_timelapse->cancel();
}

int Publisher::timelapsePercent() const
{
    return m_timelapse->percent();
}

QString Publisher::timelapseStatus() const
{
    if (!m_timelapse->isBusy())
        return QString();
    return MsgFmt(QStringLiteral("TimelapseProgress"), {m_timelapse->currentDay().toString(Qt::ISODate),
                                                        QString::number(std::max(0, timelapsePercent()))});
}

int Publisher::findDriver(const QString& description) const
{
    return m_camera.find(description);
}

void Publisher::applyRules()
{
    // Cleared first, so a liveChanged emitted by setLive below queues one more round instead of
    // being dropped.
    m_rulesPending = false;
    // Only after a driver was asked for does having no connected driver switch live off.
    if (m_driverAsked && driverIndex() == -1)
        setLive(false);
    m_cycle->applyTimerRule();
}

void Publisher::scheduleRules()
{
    // Any number of triggers before the queued call runs give one applyRules.
    if (m_rulesPending)
        return;
    m_rulesPending = true;
    QMetaObject::invokeMethod(this, &Publisher::applyRules, Qt::QueuedConnection);
}

void Publisher::connectDriver(int n)
{
    m_driverAsked = true;
    // Success or not, the views and the rules look again.
    struct Tell
    {
        Publisher* pub;
        // Its destructor emits driverChanged on every exit from connectDriver: the early return,
        // success, and the rethrow below.
        ~Tell() { emit pub->driverChanged(); }
    } tell{this};
    // Choosing the connected driver again does not reconnect.
    if (n == driverIndex())
        return;
    try {
        // Its streaming thread reports an error as the driver's own errors are recorded.
        m_camera.connect(
            n, [this](const std::function<void()>& work) { runGuarded(kDriverContext, work); },
            m_settings.cameraSize(m_camera.descriptions().value(n)));
        // A camera chosen in place of one that went away: the hold ends, without an entry.
        if (m_state.setCameraGone(false))
            m_stream->wake();
    } catch (const PixError& e) {
        // The detail goes to the history; the caller gets only the generic driver error.
        record(ErrorHistoryText(kDriverContext, e));
        throw PixError(ErrorKey::Driver);
    }
}

// --- Publishing switches ----------------------------------------------------------------------

void Publisher::listen(bool recordStart)
{
    // If start() throws, the retry timer and the status stay as they were for the caller to
    // handle.
    m_web->start();
    m_webRetry.stop();
    if (!m_webFailure.isEmpty()) {
        // The status is cleared only if it still shows this failure, not a newer message.
        if (m_webStatus == m_webFailure)
            setWebStatus(QString());
        m_webFailure.clear();
    }
    if (recordStart)
        record(MsgFmt(QStringLiteral("WEBEnable"), {QString::number(m_web->defaultPort())}));
}

bool Publisher::webListening() const
{
    return m_web->isActive();
}

QString Publisher::httpsFingerprint() const
{
    return m_web->httpsFingerprint();
}

void Publisher::startWeb()
{
    // Set before the checks, so applyWeb may start the server later, even if the wish is off now.
    m_webBegun = true;
    // A failure already told waits for the retry timer.
    if (!m_settings.WebActif || m_web->isActive() || m_webRetry.isActive())
        return;
    try {
        listen();
    } catch (const PixError& e) {
        // The wish stays: the port may be freed later, and the file keeps Web/Actif on.
        record(ErrorHistoryText(kDriverContext, e));
        // Kept so that a later successful listen can clear exactly this status.
        m_webFailure = ErrorText(e);
        setWebStatus(m_webFailure);
        m_webRetry.start();
        emit error(m_webFailure);
    }
}

void Publisher::retryWeb()
{
    // The timer stops itself once the wish is off or the server listens; a successful listen()
    // stops it too.
    if (!m_settings.WebActif || m_web->isActive()) {
        m_webRetry.stop();
        return;
    }
    try {
        listen();
    } catch (const PixError&) {
        // Still taken: the next tick tries again; the failure was told once.
    }
}

QString Publisher::switchWeb()
{
    Settings s = m_settings;
    s.WebActif = !s.WebActif;
    return applySettings(s);
}

UpdateSettingsAccess Publisher::updateSettingsAccess()
{
    // Each callback holds a QPointer, so once this object is gone, reads give an empty URL and
    // writes do nothing.
    QPointer<Publisher> self = this;
    auto change = [self](auto apply) {
        if (!self)
            return;
        Settings s = self->settings();
        apply(s);
        self->applySettings(s);
    };
    return {[self] { return self ? self->settings().UrlUpdate : QString(); },
            [change](const QString& url) { change([url](Settings& s) { s.UrlUpdate = url; }); },
            [change](const QDateTime& when) { change([when](Settings& s) { s.LastCheck = when; }); }};
}

void Publisher::switchFtp()
{
    Settings s = m_settings;
    s.FtpActif = !s.FtpActif;
    applySettings(s);
    // Switching FTP off with UseEnd set sends the offline picture; switching on sends nothing.
    if (!s.FtpActif && s.UseEnd)
        SendFTP(s.EndImage);
}

quint64 Publisher::testUpload(const FtpSettings& settings)
{
    return m_ftp->testUpload(settings, captureFile(QStringLiteral(".jpg")));
}

quint64 Publisher::SendFTP(const QString& path)
{
    // uploadWanted is emitted for every path before the uploader gets it.
    emit uploadWanted(path);
    return m_ftp->SendFTP(path);
}

void Publisher::rememberFrameSize()
{
    // Without a connected driver there is no size to remember.
    if (driverIndex() == -1)
        return;
    Settings s = m_settings;
    s.setCameraSize(m_camera.connectedDescription(), m_camera.frameSize());
    applySettings(s);
}

void Publisher::chooseDriver(int n)
{
    // A failed connect throws before startWeb, so this call does not start the web server.
    connectDriver(n);
    startWeb();
}

void Publisher::setTrayIcon(const QString& name)
{
    m_trayIcon = name;
    emit trayIconWanted(name);
}

QMetaObject::Connection
Publisher::onTestFinished(QObject* receiver,
                          std::function<void(quint64 ticket, const FtpUpload::Result& result)> listener)
{
    return connect(this, &Publisher::testFinished, receiver, std::move(listener));
}

QMetaObject::Connection Publisher::onStatusChanged(QObject* receiver, std::function<void()> listener)
{
    return connect(this, &Publisher::statusChanged, receiver, std::move(listener));
}

// --- Status lines ------------------------------------------------------------------------------

void Publisher::setWebStatus(const QString& status)
{
    // An equal status emits no statusChanged.
    if (status == m_webStatus)
        return;
    m_webStatus = status;
    emit statusChanged();
}

void Publisher::setFtpStatus(const QString& status)
{
    if (status == m_ftpStatus)
        return;
    m_ftpStatus = status;
    emit statusChanged();
}

void Publisher::applyUsers(const QString& text)
{
    WebLogin::Users parsed = WebLogin::parseUsers(text);
    m_web->setUsers(std::move(parsed.users));
    // While the file loads the language is not chosen yet: told with the file's other problems.
    m_badUsers = std::move(parsed.bad);
    if (!m_loading) {
        for (const QString& name : std::exchange(m_badUsers, {}))
            record(MsgFmt(QStringLiteral("WebBadUser"), {name}));
    }
}

// --- Errors ------------------------------------------------------------------------------------

void Publisher::record(const QString& message, const QString& details)
{
    try {
        m_history.historize(message, details);
    } catch (const PixError& e) {
        // The entry stays in memory; the user learns the file is not being kept and work goes on.
        emit error(ErrorText(e));
    }
}

// noexcept holds because every exception is caught: a std::exception gives its own text, anything
// else the Unknown error text. Returns true only when work finished without throwing.
bool Publisher::runGuarded(const QString& context, const std::function<void()>& work) noexcept
{
    QString text;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        text = ErrorText(e);
    } catch (...) {
        text = ErrorText(PixError(ErrorKey::Unknown));
    }
    try {
        m_history.historize(ErrorHistoryText(context, text));
    } catch (const PixError& e) {
        // The history file cannot be written: the user reads that too.
        text += QStringLiteral("\r\n") + ErrorText(e);
    } catch (...) {
    }
    try {
        // The emit is queued onto this object's thread, so error is emitted there even when work
        // ran on the encoder's or the camera's thread.
        QMetaObject::invokeMethod(
            this, [this, text] { emit error(text); }, Qt::QueuedConnection);
    } catch (...) {
        // Out of memory: nothing more can be told.
    }
    return false;
}
