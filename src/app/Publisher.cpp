#include "app/Publisher.h"

#include "app/CaptureCycle.h"
#include "history/HistoryLog.h"
#include "imaging/CaptureDevice.h"
#include "intl/Language.h"
#include "model/ErrorText.h"
#include "model/SettingsFile.h"
#include "net/FtpSettings.h"
#include "net/FtpUploader.h"
#include "net/Web.h"
#include "platform/PixError.h"
#include "platform/VersionInfo.h"

#include <QDir>
#include <cstdio>
#include <optional>

namespace {
const QString kDriverContext = QStringLiteral(" VFW : ");
} // namespace

Publisher::Publisher(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_settings(Settings::defaults())
{
    m_drivers = m_services.drivers ? m_services.drivers() : QList<DriverEntry>();
    m_plainVersion = VersionInfo::plainVersion();
    {
        std::lock_guard lock(m_lock);
        m_shared.useEnd = m_settings.UseEnd;
        m_shared.endImage = m_settings.EndImage;
        m_shared.freq = m_settings.Freq;
        m_shared.pathCapture = m_settings.PathCapture;
        m_shared.displayVersion = VersionInfo::displayVersion(m_plainVersion, VersionInfo::buildFlags(),
                                                              VersionInfo::executableDate());
    }
    HistoryLog& history = HistoryLog::instance();
    history.setOptions(m_settings.UseLimit, m_settings.LimitSize, m_settings.AntiFlood);
    if (m_services.clock)
        history.setClock(m_services.clock);
    if (m_services.hostLookup)
        history.setHostLookup(m_services.hostLookup);

    m_cycle = new CaptureCycle(*this);
    connect(m_cycle, &CaptureCycle::trayIconWanted, this, &Publisher::trayIconWanted);
    connect(m_cycle, &CaptureCycle::pictureChanged, this, &Publisher::pictureChanged);

    m_ftp = new FtpUploader(this);
    m_ftp->setSettings(FtpSettings::from(m_settings));
    connect(m_ftp, &FtpUploader::uploadSucceeded, this, &Publisher::setFtpStatus);

    m_web = new Web([this] { return snapshot(); }, this);
    m_web->setDefaultPort(m_settings.WebPort);
    if (m_services.hostLookup)
        m_web->setHostLookup(m_services.hostLookup);
    connect(m_web, &Web::trayIconRequested, this, &Publisher::trayIconWanted);
    connect(m_web, &Web::webStatusChanged, this, &Publisher::setWebStatus);
}

Publisher::~Publisher()
{
    delete m_web;
    delete m_ftp;
    if (m_device)
        m_device->close();
}

PublishSnapshot Publisher::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_shared;
}

// --- Settings --------------------------------------------------------------------------------

void Publisher::applySettings(const Settings& settings)
{
    if (settings == m_settings)
        return;
    const bool periodChanged = settings.Freq != m_settings.Freq;
    {
        std::lock_guard lock(m_lock);
        m_settings = settings;
        m_shared.useEnd = settings.UseEnd;
        m_shared.endImage = settings.EndImage;
        m_shared.freq = settings.Freq;
        m_shared.pathCapture = settings.PathCapture;
    }
    if (periodChanged)
        m_cycle->applyPeriod();
    m_ftp->setSettings(FtpSettings::from(settings));
    HistoryLog::instance().setOptions(settings.UseLimit, settings.LimitSize, settings.AntiFlood);
    emit settingsChanged();
}

void Publisher::loadSettings()
{
    Settings loaded = Settings::defaults();
    std::optional<PixError> failure;
    try {
        SettingsFile::load(SettingsFile::defaultPath(), loaded);
    } catch (const PixError& e) {
        failure = e; // the defaults are in place; the caller tells the user
    }
    applySettings(loaded);
    // The port is the server's from now on; it starts only once a driver is connected.
    m_web->setDefaultPort(loaded.WebPort);
    setLive(loaded.Preview);
    emit trayIconWanted(loaded.Preview ? QStringLiteral("IconON") : QStringLiteral("IconOFF"));
    if (failure)
        throw *failure;
}

void Publisher::saveSettings()
{
    Settings s = m_settings;
    s.Preview = isLive();
    s.Driver = m_driverIndex != -1 ? m_drivers.at(m_driverIndex).description : QString();
    applySettings(s);
    try {
        SettingsFile::save(SettingsFile::defaultPath(), m_settings);
    } catch (const PixError& e) {
        // The program still closes; the user learns why the settings were not kept.
        std::fprintf(stderr, "pixamoor: %s\n", e.text().toLocal8Bit().constData());
        record(ErrorHistoryText(QStringLiteral(" : "), e.text()));
    }
}

// --- Live capture and the cycle ----------------------------------------------------------------

void Publisher::setLive(bool live)
{
    if (live == m_shared.live)
        return;
    {
        std::lock_guard lock(m_lock);
        m_shared.live = live;
    }
    emit liveChanged(live);
}

void Publisher::switchLive()
{
    setLive(!isLive());
    const bool live = isLive();
    m_cycle->setTimerOn(live && m_cycle->publishing());
    if (!live && m_settings.UseEnd)
        publishOfflinePicture(); // an error reaches the caller; nothing after runs
    emit trayIconWanted(live ? QStringLiteral("IconON") : QStringLiteral("IconOFF"));
    if (live)
        m_cycle->TimerTimer();
}

void Publisher::publishOfflinePicture()
{
    m_cycle->ShowOfflinePicture();
    if (m_settings.FtpActif)
        SendFTP(m_settings.EndImage);
}

void Publisher::setCaptureSlot(int slot)
{
    std::lock_guard lock(m_lock);
    m_shared.captureSlot = slot;
}

void Publisher::advanceSlot()
{
    std::lock_guard lock(m_lock);
    m_shared.captureSlot = m_shared.captureSlot % 3 + 1;
}

void Publisher::createFolders() const
{
    QDir().mkpath(m_settings.PathCapture);
    QDir().mkpath(m_settings.PathAutoSave);
}

// --- Capture driver ----------------------------------------------------------------------------

QStringList Publisher::driverDescriptions() const
{
    QStringList names;
    for (const DriverEntry& d : m_drivers)
        names << d.description;
    return names;
}

int Publisher::findDriver(const QString& description) const
{
    if (description.isEmpty())
        return -1;
    for (int i = 0; i < m_drivers.size(); ++i) {
        if (m_drivers.at(i).description.compare(description, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Publisher::connectDriver(int n)
{
    if (n == m_driverIndex)
        return;
    try {
        if (n < 0 || n >= m_drivers.size())
            throw PixError(QStringLiteral("Aucun driver à la position %1").arg(n));
        std::unique_ptr<CaptureDevice> dev = m_drivers.at(n).create();
        // Its streaming thread reports an error as the driver's own errors are recorded.
        dev->setThreadGuard([this](const std::function<void()>& work) { runGuarded(kDriverContext, work); });
        dev->open();
        applyRememberedSize(*dev, m_drivers.at(n).description);
        if (m_device)
            m_device->close();
        m_device = std::move(dev);
        m_driverIndex = n;
    } catch (const PixError& e) {
        record(ErrorHistoryText(kDriverContext, e.text()));
        throw PixError(QStringLiteral("Driver non compatible, ou erreur de driver"));
    }
}

// --- Publishing switches ----------------------------------------------------------------------

void Publisher::setWebFlag(bool on)
{
    Settings s = m_settings;
    s.WebActif = on;
    applySettings(s);
}

void Publisher::startWebIfWanted()
{
    if (!m_settings.WebActif || m_web->isActive())
        return;
    try {
        m_web->start();
    } catch (const PixError&) {
        setWebFlag(false);
        throw;
    }
    record(MsgFmt(QStringLiteral("WEBEnable"), {QString::number(m_web->defaultPort())}));
}

void Publisher::switchWeb()
{
    setWebFlag(!m_settings.WebActif);
    if (m_settings.WebActif) {
        startWebIfWanted();
    } else {
        m_web->stop();
        record(Msg(QStringLiteral("WEBDisable")));
    }
}

void Publisher::switchFtp()
{
    Settings s = m_settings;
    s.FtpActif = !s.FtpActif;
    applySettings(s);
    record(Msg(s.FtpActif ? QStringLiteral("FTPEnable") : QStringLiteral("FTPDisable")));
    if (!s.FtpActif && s.UseEnd)
        SendFTP(s.EndImage);
}

quint64 Publisher::SendFTP(const QString& path)
{
    emit uploadWanted(path);
    return m_ftp->SendFTP(path);
}

void Publisher::applyRememberedSize(CaptureDevice& device, const QString& camera)
{
    const QSize size = m_settings.cameraSize(camera);
    if (!size.isValid() || size == device.frameSize() || !device.frameSizes().contains(size))
        return;
    try {
        device.setFrameSize(size);
    } catch (const PixError&) {
        // The camera no longer takes that size: it keeps its own.
    }
}

void Publisher::rememberFrameSize()
{
    if (!m_device || m_driverIndex == -1)
        return;
    Settings s = m_settings;
    s.setCameraSize(m_drivers.at(m_driverIndex).description, m_device->frameSize());
    applySettings(s);
}

// --- Status lines ------------------------------------------------------------------------------

void Publisher::setWebStatus(const QString& status)
{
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

// --- Errors ------------------------------------------------------------------------------------

void Publisher::record(const QString& message, const QString& details)
{
    try {
        Historize(message, details);
    } catch (const PixError& e) {
        // The entry stays in memory; the user learns the file is not being kept and work goes on.
        emit error(e.text());
    }
}

bool Publisher::runGuarded(const QString& context, const std::function<void()>& work) noexcept
{
    QString text;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        text = PixError::textOf(e);
    } catch (...) {
        text = QStringLiteral("Erreur inconnue");
    }
    try {
        Historize(ErrorHistoryText(context, text));
    } catch (const PixError& e) {
        // The history file cannot be written: the user reads that too.
        text += QStringLiteral("\r\n") + e.text();
    } catch (...) {
    }
    try {
        QMetaObject::invokeMethod(
            this, [this, text] { emit error(text); }, Qt::QueuedConnection);
    } catch (...) {
        // Out of memory: nothing more can be told.
    }
    return false;
}
