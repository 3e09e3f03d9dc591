#include "app/gui/TfrmPixamoor.h"

#include "app/AppIcons.h"
#include "app/CaptureCycle.h"
#include "app/ErrorText.h"
#include "app/SettingsFile.h"
#include "app/gui/DockGrip.h"
#include "app/gui/MessageBoxes.h"
#include "app/gui/PixApplication.h"
#include "app/gui/Tray.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/DriverList.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/V4l2Functions.h"
#include "imaging/gui/AviCap.h"
#include "imaging/gui/FormatDialog.h"
#include "imaging/gui/SourceDialog.h"
#include "imaging/gui/TfrmSource.h"
#include "intl/Language.h"
#include "intl/gui/TranslateForm.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "platform/VersionInfo.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <cstdio>
#include <optional>

namespace {
std::optional<QList<DriverEntry>> g_testDrivers;

constexpr int kBevel = 2; // lowered double bevel

struct ActionRow
{
    const char* name;
    const char* menu;
    const char* caption;
    const char* shortcut;
    bool checkable;
};

// The action list: menu category, French design caption and shortcut.
const ActionRow kActions[] = {
    {"actSource", "&Image", "&Source...", "", false},
    {"actFormat", "&Image", "Réglage &Format...", "", false},
    {"actImage", "&Image", "Réglage &Image...", "", false},
    {"actDisplay", "&Image", "Réglage &Affichage", "", false},
    {"actPhoto", "&Image", "Prendre un instantané...", "Ctrl+S", false},
    {"actPreview", "&Affichage", "Activer le &direct", "F8", true},
    {"actImgDispo", "&Affichage", "Afficher image &disponible", "", true},
    {"actHorizontal", "&Affichage", "Disposition &horizontale", "", true},
    {"actVertical", "&Affichage", "Disposition &verticale", "", true},
    {"actLog", "&Affichage", "Historique...", "F4", true},
    {"actOptions", "&Options", "&Préférences...", "Ctrl+P", false},
    {"actTexte", "&Options", "Zones texte...", "", false},
    {"actEnableFTP", "&Options", "Activer envoi &FTP", "", true},
    {"actEnableWeb", "&Options", "Activer serveur &Web", "", true},
    {"actQuit", "&Options", "&Quitter", "", false},
    {"aMajWeb", "&?", "Vérifier les mises à jour", "", false},
    {"actContact", "&?", "Contacter le support", "", false},
    {"actAbout", "&?", "A propos de...", "", false},
};

// Menu entries that carry a caption of their own in the French design.
const QHash<QString, QString>& ownMenuCaptions()
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("actPhoto"), QStringLiteral("&Prendre un instantané...")},
        {QStringLiteral("actLog"), QStringLiteral("H&istorique...")},
        {QStringLiteral("actTexte"), QStringLiteral("&Zones texte...")},
        {QStringLiteral("aMajWeb"), QStringLiteral("&Vérifier les mises à jour")},
        {QStringLiteral("actContact"), QStringLiteral("&Contacter le support")},
        {QStringLiteral("actAbout"), QStringLiteral("&A propos de...")},
    };
    return captions;
}

QList<DriverEntry> defaultDriverList()
{
    return DriverList::enumerate(
        V4l2Functions::system(), [] { return std::make_unique<TestPatternDevice>(); },
        TestPatternDevice::description());
}
} // namespace

void TfrmPixamoor::setDriverListForTests(const QList<DriverEntry>& drivers)
{
    g_testDrivers = drivers;
}

TfrmPixamoor::TfrmPixamoor(const CommandLine& commandLine, QWidget* parent)
    : QMainWindow(parent), m_cmd(commandLine), m_settings(Settings::defaults())
{
    setObjectName(QStringLiteral("frmPixamoor"));
    setWindowTitle(QStringLiteral("Pixamoor"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    m_drivers = g_testDrivers ? *g_testDrivers : defaultDriverList();

    m_cycle = new CaptureCycle(m_settings, this);
    m_cycle->isLive = [this] { return m_actions.value(QStringLiteral("actPreview"))->isChecked(); };
    m_cycle->isAppVisible = [this] { return m_tray->isApplicationVisible(); };
    m_cycle->device = [this] { return DriverIndex != -1 ? m_device.get() : nullptr; };
    connect(m_cycle, &CaptureCycle::trayIconWanted, this, &TfrmPixamoor::setTrayIcon);
    connect(m_cycle, &CaptureCycle::pictureChanged, this, [this](const QImage& picture) {
        m_image->setPixmap(QPixmap::fromImage(picture));
        m_image->resize(picture.size());
    });

    createActions();
    createPanels();
    createMenus();
    createTray();

    m_dropTimer.setSingleShot(true);
    m_dropTimer.setInterval(350);
    connect(&m_dropTimer, &QTimer::timeout, this, &TfrmPixamoor::checkFloatingLogDrop);

    // The enabling rules run on every idle pass of the event loop.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TfrmPixamoor::ActionManagerUpdate);

    FormCreate();
}

TfrmPixamoor::~TfrmPixamoor()
{
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, nullptr, this, nullptr);
    if (m_log && !m_log->parent())
        delete m_log;
    if (m_grip && !m_grip->parent())
        delete m_grip;
    if (m_device)
        m_device->close();
}

QAction* TfrmPixamoor::action(const QString& name) const
{
    return m_actions.value(name);
}

QWidget* TfrmPixamoor::panelCam() const
{
    return m_panelCam;
}
QWidget* TfrmPixamoor::panImg() const
{
    return m_panImg;
}

void TfrmPixamoor::createActions()
{
    for (const ActionRow& row : kActions) {
        const QString name = QString::fromLatin1(row.name);
        auto* a = new QAction(QString::fromUtf8(row.caption), this);
        a->setObjectName(name);
        a->setProperty("HelpKeyword", QString::fromUtf8(row.menu));
        a->setCheckable(row.checkable);
        if (*row.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        a->setIcon(AppIcons::icon(name));
        m_actions.insert(name, a);
        addAction(a); // shortcuts work while the menus are closed
    }
    action(QStringLiteral("actPreview"))
        ->setToolTip(QStringLiteral("Activer le direct\n(en désactivé envoie l'image de fin)"));
    action(QStringLiteral("actPhoto"))
        ->setToolTip(
            QStringLiteral("Prendre un instantané\n(F12 pour sauver directement sous \"Photo <N°>.jpg\")\n"
                           "(Maj+F12 ou Ctrl+F12 pour que la photo devienne l'image de fin)"));

    // actHorizontal and actVertical form radio group 10: the menu checks one and unchecks the
    // other before the handler; running the handler by other means changes no check mark.
    auto* layoutGroup = new QActionGroup(this);
    layoutGroup->setExclusive(true);
    layoutGroup->addAction(action(QStringLiteral("actHorizontal")));
    layoutGroup->addAction(action(QStringLiteral("actVertical")));
    action(QStringLiteral("actHorizontal"))->setChecked(true);

    auto on = [this](const char* name, void (TfrmPixamoor::*handler)()) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, handler] { (this->*handler)(); });
    };
    on("actHorizontal", &TfrmPixamoor::actVerticalExecute);
    on("actVertical", &TfrmPixamoor::actVerticalExecute);
    on("actQuit", &TfrmPixamoor::actQuitExecute);
    on("actSource", &TfrmPixamoor::actSourceExecute);
    on("actImage", &TfrmPixamoor::actImageExecute);
    on("actFormat", &TfrmPixamoor::actFormatExecute);
    on("actDisplay", &TfrmPixamoor::actDisplayExecute);
    // These handlers own their check marks: undo the flip a triggered action makes by itself.
    auto toggle = [this](const char* name, void (TfrmPixamoor::*handler)()) {
        QAction* a = action(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, a, handler] {
            a->setChecked(!a->isChecked());
            (this->*handler)();
        });
    };
    toggle("actPreview", &TfrmPixamoor::actPreviewExecute);
    toggle("actImgDispo", &TfrmPixamoor::actImgDispoExecute);
    toggle("actLog", &TfrmPixamoor::actLogExecute);
    // Publishing switches keep their check marks equal to the settings.
    connect(action(QStringLiteral("actEnableFTP")), &QAction::triggered, this,
            [this](bool checked) { m_settings.FtpActif = checked; });
    connect(action(QStringLiteral("actEnableWeb")), &QAction::triggered, this,
            [this](bool checked) { m_settings.WebActif = checked; });
}

void TfrmPixamoor::createMenus()
{
    menuBar()->setObjectName(QStringLiteral("ActionMainMenuBar"));
    const QList<QStringList> menus = {
        {"actSource", "-", "actFormat", "actImage", "actDisplay", "-", "actPhoto"},
        {"actPreview", "actImgDispo", "-", "actHorizontal", "actVertical", "-", "actLog"},
        {"actOptions", "actTexte", "-", "actEnableFTP", "actEnableWeb", "-", "actQuit"},
        {"aMajWeb", "actContact", "-", "actAbout"},
    };
    for (const QStringList& entries : menus) {
        QAction* first = action(entries.first());
        QMenu* menu = menuBar()->addMenu(first->property("HelpKeyword").toString());
        menu->setObjectName(QStringLiteral("menu") + entries.first());
        for (const QString& entry : entries) {
            if (entry == u'-') {
                menu->addSeparator();
                continue;
            }
            QAction* a = action(entry);
            const auto own = ownMenuCaptions().constFind(entry);
            if (own == ownMenuCaptions().constEnd()) {
                menu->addAction(a);
                continue;
            }
            // A menu entry with its own caption: a view that follows the action's state, and
            // its translated caption once the action is translated.
            auto* view = new QAction(own.value(), menu);
            view->setObjectName(entry + QStringLiteral("Item"));
            const QString designCaption = a->text();
            const QString ownCaption = own.value();
            auto sync = [view, a, designCaption, ownCaption] {
                view->setEnabled(a->isEnabled());
                view->setCheckable(a->isCheckable());
                view->setChecked(a->isChecked());
                view->setShortcut(a->shortcut());
                view->setIcon(a->icon());
                view->setText(a->text() == designCaption ? ownCaption : a->text());
            };
            sync();
            connect(a, &QAction::changed, view, sync);
            connect(view, &QAction::triggered, a, [a] { a->trigger(); });
            view->setShortcutContext(Qt::WidgetShortcut); // the action itself owns the shortcut
            menu->addAction(view);
        }
    }

    m_toolBar = new QToolBar(m_client);
    m_toolBar->setObjectName(QStringLiteral("ActionToolBar1"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    for (const char* entry : {"actPreview", "-", "actPhoto", "-", "actOptions", "actLog", "-", "actEnableFTP",
                              "actEnableWeb", "-", "actQuit"}) {
        if (*entry == '-')
            m_toolBar->addSeparator();
        else
            m_toolBar->addAction(action(QString::fromLatin1(entry)));
    }
    // Hints stay up five seconds.
    for (QWidget* w : std::initializer_list<QWidget*>{m_aviCap, m_panImg, m_image})
        w->setToolTipDuration(kHintPauseMs);
    for (QToolButton* b : m_toolBar->findChildren<QToolButton*>())
        b->setToolTipDuration(kHintPauseMs);
    m_toolBar->adjustSize();
    m_toolBar->setGeometry(0, 0, m_toolBar->sizeHint().width(), m_toolBar->sizeHint().height());
}

void TfrmPixamoor::createPanels()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);

    m_panelCam = new QFrame(m_client);
    m_panelCam->setObjectName(QStringLiteral("panelCam"));
    m_panelCam->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panelCam->setLineWidth(kBevel);
    m_aviCap = new AviCap(m_panelCam);
    m_aviCap->move(kBevel, kBevel);
    m_panelCam->installEventFilter(this);
    connect(m_aviCap, &AviCap::doubleClicked, this, &TfrmPixamoor::panelCamDblClick);

    m_panImg = new QFrame(m_client);
    m_panImg->setObjectName(QStringLiteral("panImg"));
    m_panImg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panImg->setLineWidth(kBevel);
    m_panImg->setToolTip(QStringLiteral("Image disponible"));
    m_image = new QLabel(m_panImg);
    m_image->setObjectName(QStringLiteral("Image"));
    m_image->setToolTip(QStringLiteral("Image disponible"));
    m_image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_image->setProperty("picture", true);
    m_image->move(kBevel, kBevel);
    m_image->installEventFilter(this);

    m_panelDockBas = new QWidget(m_client);
    m_panelDockBas->setObjectName(QStringLiteral("panelDockBas"));
    m_panelDockBas->resize(0, 0);
    m_panelDockDroite = new QWidget(m_client);
    m_panelDockDroite->setObjectName(QStringLiteral("panelDockDroite"));
    m_panelDockDroite->resize(0, 0);
    for (QWidget* panel : {m_panelDockBas, m_panelDockDroite}) {
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
}

void TfrmPixamoor::createTray()
{
    m_pmTray = new QMenu(this);
    m_pmTray->setObjectName(QStringLiteral("pmTray"));
    auto* restaurer = m_pmTray->addAction(QStringLiteral("Restaurer"));
    restaurer->setObjectName(QStringLiteral("Restaurer1"));
    connect(restaurer, &QAction::triggered, this, &TfrmPixamoor::Restaurer1Click);
    m_pmTray->addSeparator();
    m_pmTray->addAction(action(QStringLiteral("actPreview")));
    m_pmTray->addSeparator();
    m_pmTray->addAction(action(QStringLiteral("actEnableFTP")));
    m_pmTray->addAction(action(QStringLiteral("actEnableWeb")));
    m_pmTray->addSeparator();
    m_pmTray->addAction(action(QStringLiteral("actLog")));
    m_pmTray->addAction(action(QStringLiteral("actOptions")));
    m_pmTray->addSeparator();
    m_pmTray->addAction(action(QStringLiteral("actQuit")));

    m_tray = new Tray(this, m_pmTray, this);
    connect(m_tray, &Tray::doubleClicked, this, &TfrmPixamoor::TrayDblClick);
    connect(m_tray, &Tray::restored, this, &TfrmPixamoor::ApplicationEventsRestore);
}

// --- Life of the window -------------------------------------------------------------------

void TfrmPixamoor::FormCreate()
{
    FTPStatus.clear();
    WebStatus.clear();
    PhotoNumber = 1;
    m_cycle->CaptureSlot = 3;

    PlainVersion = VersionInfo::plainVersion();
    DisplayVersion =
        VersionInfo::displayVersion(PlainVersion, VersionInfo::buildFlags(), VersionInfo::executableDate());

    // No driver yet.
    m_aviCap->hide();
    m_panImg->hide();
    action(QStringLiteral("actPreview"))->setEnabled(false);
    action(QStringLiteral("actPreview"))->setChecked(false);
    action(QStringLiteral("actLog"))->setEnabled(false);
    m_aviCap->setPreview(false);
    for (const char* name : {"actFormat", "actImage", "actPhoto", "actDisplay"})
        action(QString::fromLatin1(name))->setEnabled(false);
    action(QStringLiteral("actEnableFTP"))->setChecked(false);
    action(QStringLiteral("actEnableWeb"))->setChecked(false);
    setTrayIcon(QStringLiteral("IconOFF"));
    m_showAtStart = !m_cmd.hide;

    try {
        LoadSettings();
    } catch (const std::exception& e) {
        reportError(e);
        ArrangePanels();
        return;
    }

    record(MsgFmt(QStringLiteral("AppStart"), {DisplayVersion}));

    QDir().mkpath(m_settings.PathCapture);
    QDir().mkpath(m_settings.PathAutoSave);

    ArrangePanels();
    if (m_settings.UseEnd && !action(QStringLiteral("actPreview"))->isChecked()) {
        try {
            m_cycle->ShowOfflinePicture();
        } catch (const std::exception& e) {
            reportError(e);
            return;
        }
        if (m_settings.FtpActif)
            m_cycle->uploadWanted(m_settings.EndImage);
    }

    if ((m_settings.AutoHide || m_cmd.hide) && DriverIndex != -1) {
        m_showAtStart = false;
        m_tray->hideApplication();
    }
}

void TfrmPixamoor::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Requests posted by the first show are handled before the next idle pass.
        m_firstShowPending = true;
        // After the show itself, as the window's first show handler runs.
        QMetaObject::invokeMethod(this, &TfrmPixamoor::FormShow, Qt::QueuedConnection);
    }
}

LanguageChoice TfrmPixamoor::languageChoice() const
{
    return {m_cmd.fr, m_cmd.us, m_settings.Langue};
}

void TfrmPixamoor::record(const QString& message, const QString& details)
{
    try {
        Historize(message, details);
    } catch (const PixError& e) {
        // The entry stays in memory; the user learns the file is not being kept and work goes on.
        reportError(e);
    }
}

void TfrmPixamoor::FormShow()
{
    QList<QWidget*> windows{this};
    if (m_log)
        windows << m_log;
    ApplyLanguage(false, languageChoice(), windows, menuBar());
    if (m_grip && m_log)
        m_grip->setCaption(m_log->windowTitle());
    if (DriverIndex == -1)
        QMetaObject::invokeMethod(this, &TfrmPixamoor::ChooseSource, Qt::QueuedConnection);
    else
        m_firstShowPending = false;
    if (m_settings.ShowLog)
        actLogExecute();
}

void TfrmPixamoor::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (FormCloseQuery()) {
        m_closing = true;
        event->accept();
        if (m_log && !m_log->parent())
            m_log->hide();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    } else {
        event->ignore();
    }
}

bool TfrmPixamoor::FormCloseQuery()
{
    SaveSettings();
    record(Msg(QStringLiteral("AppStop")));
    return true;
}

void TfrmPixamoor::ActivateInstance()
{
    if (m_tray->isApplicationVisible()) {
        raise();
        activateWindow();
    } else {
        m_tray->showApplication();
    }
}

void TfrmPixamoor::LoadSettings()
{
    try {
        SettingsFile::load(SettingsFile::defaultPath(), m_settings);
    } catch (const PixError& e) {
        // An unreadable file leaves the defaults in place; the user is told, the start goes on.
        reportError(e);
    }
    m_cycle->applyPeriod();
    QAction* preview = action(QStringLiteral("actPreview"));
    preview->setChecked(m_settings.Preview);
    setTrayIcon(m_settings.Preview ? QStringLiteral("IconON") : QStringLiteral("IconOFF"));
    action(QStringLiteral("actImgDispo"))->setChecked(m_settings.Image);
    action(QStringLiteral("actVertical"))->setChecked(m_settings.Vertical);
    action(QStringLiteral("actHorizontal"))->setChecked(!m_settings.Vertical);
    applyWindowPosition();
    HistoryLog::instance().setOptions(m_settings.UseLimit, m_settings.LimitSize, m_settings.AntiFlood);
    try {
        ApplyLanguage(true, languageChoice(), {});
    } catch (const PixError& e) {
        // Messages fall back to their keys; the rest of the start goes on.
        reportError(e);
    }
    if (m_settings.FtpActif)
        record(Msg(QStringLiteral("FTPEnable")));

    if (m_settings.Driver.isEmpty())
        return;
    const QStringList names = driverDescriptions();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(m_settings.Driver, Qt::CaseInsensitive) != 0)
            continue;
        try {
            ConnectDriver(i);
            ActionManagerUpdate();
            m_cycle->redrawCurrentSlot();
            if (m_settings.WebActif)
                record(MsgFmt(QStringLiteral("WEBEnable"), {QString::number(m_settings.WebPort)}));
        } catch (const PixError& e) {
            record(ErrorHistoryText(QStringLiteral(" VFW : "), e.text()));
            throw;
        }
        return;
    }
}

void TfrmPixamoor::SaveSettings()
{
    m_settings.Preview = action(QStringLiteral("actPreview"))->isChecked();
    m_settings.Image = action(QStringLiteral("actImgDispo"))->isChecked();
    m_settings.Vertical = action(QStringLiteral("actVertical"))->isChecked();
    m_settings.MainLeft = QString::number(x());
    m_settings.MainTop = QString::number(y());
    m_settings.ShowLog = m_log && !m_log->isHidden();
    m_settings.Driver = DriverIndex != -1 ? m_drivers.at(DriverIndex).description : QString();
    try {
        SettingsFile::save(SettingsFile::defaultPath(), m_settings);
    } catch (const PixError& e) {
        // The program still closes; the user learns why the settings were not kept.
        std::fprintf(stderr, "pixamoor: %s\n", e.text().toLocal8Bit().constData());
        record(ErrorHistoryText(QStringLiteral(" : "), e.text()));
    }
}

void TfrmPixamoor::applyWindowPosition()
{
    bool okLeft = false;
    bool okTop = false;
    const int left = m_settings.MainLeft.trimmed().toInt(&okLeft);
    const int top = m_settings.MainTop.trimmed().toInt(&okTop);
    if (okLeft || okTop)
        move(okLeft ? left : x(), okTop ? top : y());
}

// --- Enabling rules and layout ------------------------------------------------------------

void TfrmPixamoor::ActionManagerUpdate()
{
    if (m_inUpdate || m_closing || m_firstShowPending)
        return;
    m_inUpdate = true;
    const bool connected = DriverIndex != -1;
    QAction* preview = action(QStringLiteral("actPreview"));
    preview->setEnabled(connected);
    if (!connected)
        preview->setChecked(false);
    action(QStringLiteral("actLog"))->setEnabled(connected);
    m_aviCap->setVisible(connected);
    m_aviCap->setPreview(connected && preview->isChecked());
    m_panImg->setVisible(connected && action(QStringLiteral("actImgDispo"))->isChecked());
    for (const char* name : {"actFormat", "actImage", "actPhoto"})
        action(QString::fromLatin1(name))->setEnabled(connected);
    action(QStringLiteral("actEnableFTP"))->setChecked(m_settings.FtpActif);
    action(QStringLiteral("actEnableWeb"))->setChecked(m_settings.WebActif);
    m_cycle->applyTimerRule();
    m_inUpdate = false;
}

QWidget* TfrmPixamoor::acceptingPanel() const
{
    return action(QStringLiteral("actHorizontal"))->isChecked() ? m_panelDockBas : m_panelDockDroite;
}

void TfrmPixamoor::ArrangePanels()
{
    const int top = m_toolBar->sizeHint().height();
    // The live panel fits the live picture.
    m_panelCam->setGeometry(0, top, m_aviCap->width() + 2 * kBevel, m_aviCap->height() + 2 * kBevel);
    const bool imgWanted = action(QStringLiteral("actImgDispo"))->isChecked();
    m_panImg->setVisible(DriverIndex != -1 && imgWanted);

    const QRect cam = m_panelCam->geometry();
    int clientWidth = 0;
    int clientHeight = 0;
    const int basHeight = m_panelDockBas->height();
    const int droiteWidth = m_panelDockDroite->width();
    if (imgWanted) {
        QRect img(0, 0, cam.width(), cam.height());
        if (action(QStringLiteral("actHorizontal"))->isChecked()) {
            img.moveTo(cam.left() + cam.width() + kPictureGap, cam.top());
            clientWidth = img.left() + img.width();
            clientHeight = cam.top() + cam.height() + basHeight;
        } else {
            img.moveTo(cam.left(), cam.top() + cam.height() + kPictureGap);
            clientWidth = cam.width() + droiteWidth;
            clientHeight = img.top() + img.height();
        }
        m_panImg->setGeometry(img);
    } else {
        clientWidth = cam.width() + droiteWidth;
        clientHeight = cam.top() + cam.height() + basHeight;
    }
    clientWidth = qMax(clientWidth, kMinClientWidth);
    clientHeight = qMax(clientHeight, kMinClientHeight);

    // The dock panels are aligned to the bottom and to the right of the client area.
    m_panelDockBas->setGeometry(0, clientHeight - basHeight, clientWidth, basHeight);
    m_panelDockDroite->setGeometry(clientWidth - droiteWidth, top, droiteWidth,
                                   clientHeight - top - basHeight);
    m_toolBar->setGeometry(0, 0, clientWidth, top);
    m_client->setFixedSize(clientWidth, clientHeight);
    setFixedSize(sizeHint().expandedTo(QSize(clientWidth, clientHeight)));
    placeDockedLog();
}

void TfrmPixamoor::actImgDispoExecute()
{
    QAction* a = action(QStringLiteral("actImgDispo"));
    a->setChecked(!a->isChecked());
    ArrangePanels();
}

void TfrmPixamoor::actVerticalExecute()
{
    if (m_log && m_logHost == m_panelDockBas && action(QStringLiteral("actVertical"))->isChecked()) {
        dockLogInto(m_panelDockDroite);
        setDockPanel(m_panelDockDroite);
    } else if (m_log && m_logHost == m_panelDockDroite &&
               action(QStringLiteral("actHorizontal"))->isChecked()) {
        dockLogInto(m_panelDockBas);
        setDockPanel(m_panelDockBas);
    }
    ArrangePanels();
}

// --- Live capture and the cycle ------------------------------------------------------------

void TfrmPixamoor::actPreviewExecute()
{
    QAction* preview = action(QStringLiteral("actPreview"));
    preview->setChecked(!preview->isChecked());
    const bool live = preview->isChecked();
    ArrangePanels();
    m_cycle->setTimerOn(live && m_cycle->publishing());
    if (!live && m_settings.UseEnd) {
        m_cycle->ShowOfflinePicture(); // an error reaches the default report; nothing after runs
        if (m_settings.FtpActif)
            emit m_cycle->uploadWanted(m_settings.EndImage);
    }
    setTrayIcon(live ? QStringLiteral("IconON") : QStringLiteral("IconOFF"));
    if (live)
        m_cycle->TimerTimer();
}

void TfrmPixamoor::setTrayIcon(const QString& name)
{
    m_tray->setIcon(AppIcons::icon(name), name);
}

// --- History window docking ------------------------------------------------------------------

QWidget* TfrmPixamoor::dockPanel() const
{
    return m_log ? m_log->dockPanel() : nullptr;
}

void TfrmPixamoor::setDockPanel(QWidget* panel)
{
    m_log->setDockPanel(panel);
}

void TfrmPixamoor::attachLog(TfrmLog* log)
{
    m_log = log;
    m_grip = new DockGrip();
    m_grip->setObjectName(QStringLiteral("logGrip"));
    m_grip->setCaption(log->windowTitle());
    connect(m_grip, &DockGrip::closeClicked, log, &QWidget::close);
    connect(m_grip, &DockGrip::dragOut, this, [this](const QPoint& globalPos) {
        floatLog();
        setDockPanel(nullptr); // moved by the user
        m_log->move(globalPos - QPoint(20, 8));
    });
    connect(log, &TfrmLog::closed, this, &TfrmPixamoor::LogFormClose);
    log->installEventFilter(this);
    // It docks without showing into the panel of the current layout.
    log->hide();
    setDockPanel(acceptingPanel());
    dockLogInto(dockPanel());
}

bool TfrmPixamoor::logDocked() const
{
    return m_log && m_logHost;
}

void TfrmPixamoor::dockLogInto(QWidget* panel)
{
    if (!m_log || m_logHost == panel)
        return;
    QWidget* old = m_logHost;
    const bool visible = !m_log->isHidden();
    m_log->setParent(panel, Qt::Widget);
    m_grip->setParent(panel);
    auto* layout = qobject_cast<QVBoxLayout*>(panel->layout());
    layout->addWidget(m_grip);
    layout->addWidget(m_log, 1);
    m_logHost = panel;
    m_log->setVisible(visible);
    m_grip->setVisible(visible);
    if (old == m_panelDockBas)
        panelDockBasUnDock();
    else if (old == m_panelDockDroite)
        panelDockDroiteUnDock();
    if (panel == m_panelDockBas)
        panelDockBasDockDrop();
    else
        panelDockDroiteDockDrop();
}

void TfrmPixamoor::floatLog()
{
    if (!m_log || !m_logHost)
        return;
    QWidget* old = m_logHost;
    const bool visible = !m_log->isHidden();
    m_grip->hide();
    m_grip->setParent(nullptr);
    m_log->setParent(nullptr, Qt::Tool);
    m_log->resize(556, 356);
    m_log->move(geometry().topRight() + QPoint(10, 0));
    m_logHost = nullptr;
    m_log->setVisible(visible);
    if (old == m_panelDockBas)
        panelDockBasUnDock();
    else
        panelDockDroiteUnDock();
}

void TfrmPixamoor::placeDockedLog()
{
    if (m_grip && m_logHost)
        m_grip->setVisible(!m_log->isHidden());
}

void TfrmPixamoor::panelDockBasDockDrop()
{
    if (m_log->isHidden())
        return;
    m_panelDockBas->resize(m_panelDockBas->width(), m_panelCam->height());
    setDockPanel(m_panelDockBas);
    ArrangePanels();
}

void TfrmPixamoor::panelDockBasUnDock()
{
    m_panelDockBas->resize(m_panelDockBas->width(), 0);
    if (m_tray->isApplicationVisible())
        setDockPanel(nullptr);
    ArrangePanels();
}

void TfrmPixamoor::panelDockDroiteDockDrop()
{
    if (m_log->isHidden())
        return;
    m_panelDockDroite->resize(m_panelCam->width(), m_panelDockDroite->height());
    setDockPanel(m_panelDockDroite);
    ArrangePanels();
}

void TfrmPixamoor::panelDockDroiteUnDock()
{
    m_panelDockDroite->resize(0, m_panelDockDroite->height());
    if (m_tray->isApplicationVisible())
        setDockPanel(nullptr);
    ArrangePanels();
}

void TfrmPixamoor::actLogExecute()
{
    if (!m_log)
        return;
    QAction* log = action(QStringLiteral("actLog"));
    if (!m_tray->isApplicationVisible() && m_logHost)
        floatLog(); // keeps DockPanel, so it can go back on restore
    if (!m_log->isHidden()) {
        m_log->close();
    } else {
        if (dockPanel() && m_tray->isApplicationVisible()) {
            if (action(QStringLiteral("actHorizontal"))->isChecked())
                m_panelDockBas->resize(m_panelDockBas->width(), m_panelCam->height());
            else
                m_panelDockDroite->resize(m_panelCam->width(), m_panelDockDroite->height());
            ArrangePanels();
        }
        m_log->show();
        if (!m_logHost) {
            m_log->raise();
            m_log->activateWindow();
        }
        placeDockedLog();
    }
    log->setChecked(!m_log->isHidden());
}

void TfrmPixamoor::LogFormClose()
{
    if (m_logHost == m_panelDockBas) {
        m_panelDockBas->resize(m_panelDockBas->width(), 0);
        ArrangePanels();
    } else if (m_logHost == m_panelDockDroite) {
        m_panelDockDroite->resize(0, m_panelDockDroite->height());
        ArrangePanels();
    }
    placeDockedLog();
    action(QStringLiteral("actLog"))->setChecked(false);
}

void TfrmPixamoor::ApplicationEventsRestore()
{
    if (!m_log || !dockPanel())
        return;
    if (m_logHost)
        return; // a panel already holds it
    if (!m_log->isHidden()) {
        if (action(QStringLiteral("actHorizontal"))->isChecked())
            m_panelDockBas->resize(m_panelDockBas->width(), m_panelCam->height());
        else
            m_panelDockDroite->resize(m_panelCam->width(), m_panelDockDroite->height());
    }
    dockLogInto(dockPanel());
    ArrangePanels();
}

void TfrmPixamoor::checkFloatingLogDrop()
{
    if (!m_log || m_logHost || m_log->isHidden() || !m_tray->isApplicationVisible())
        return;
    // Dropped over the strip of the main window where the accepting panel opens: dock it.
    const QRect main = frameGeometry();
    const QRect win = m_log->frameGeometry();
    // The edge of the window that leads into the panel: its top for the bottom panel, its left
    // side for the right one.
    const bool bottom = acceptingPanel() == m_panelDockBas;
    const QPoint probe =
        bottom ? QPoint(win.center().x(), win.top() + 10) : QPoint(win.left() + 10, win.center().y());
    const QRect zone =
        bottom ? QRect(main.left(), main.bottom() - main.height() / 4, main.width(), main.height() / 4 + 40)
               : QRect(main.right() - main.width() / 4, main.top(), main.width() / 4 + 40, main.height());
    if (zone.contains(probe))
        dockLogInto(acceptingPanel());
}

bool TfrmPixamoor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_log && event->type() == QEvent::Move && !m_logHost)
        m_dropTimer.start();
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_panelCam)
            panelCamDblClick();
        else if (watched == m_image)
            ImageDblClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Tray ----------------------------------------------------------------------------------

void TfrmPixamoor::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (isMinimized() && m_tray->trayAvailable()) {
        // Minimising hides into the tray.
        QMetaObject::invokeMethod(m_tray, &Tray::hideApplication, Qt::QueuedConnection);
    } else if ((change->oldState() & Qt::WindowMinimized) && !isMinimized() && !m_tray->isHiddenInTray()) {
        ApplicationEventsRestore();
    }
}

void TfrmPixamoor::UpdateTrayHint()
{
    QString hint = QStringLiteral("Pixamoor");
    if (!FTPStatus.isEmpty())
        hint += QStringLiteral("\r\n") + FTPStatus;
    if (!WebStatus.isEmpty())
        hint += QStringLiteral("\r\n") + WebStatus;
    m_tray->setHint(hint);
}

void TfrmPixamoor::Restaurer1Click()
{
    m_tray->showApplication();
}

void TfrmPixamoor::TrayDblClick()
{
    actPreviewExecute();
}

void TfrmPixamoor::actQuitExecute()
{
    close();
}

void TfrmPixamoor::panelCamDblClick()
{
    actImageExecute();
}

void TfrmPixamoor::ImageDblClick()
{
    // The text-areas dialog comes with its own window.
}

// --- Capture driver --------------------------------------------------------------------------

QStringList TfrmPixamoor::driverDescriptions() const
{
    QStringList names;
    for (const DriverEntry& d : m_drivers)
        names << d.description;
    return names;
}

void TfrmPixamoor::ConnectDriver(int n)
{
    QAction* source = action(QStringLiteral("actSource"));
    source->setEnabled(false);
    struct Reenable
    {
        QAction* a;
        ~Reenable() { a->setEnabled(true); }
    } reenable{source};

    if (n != DriverIndex) {
        try {
            if (n < 0 || n >= m_drivers.size())
                throw PixError(QStringLiteral("Aucun driver à la position %1").arg(n));
            std::unique_ptr<CaptureDevice> dev = m_drivers.at(n).create();
            dev->open();
            if (m_device)
                m_device->close();
            m_device = std::move(dev);
            DriverIndex = n;
            m_aviCap->setDevice(m_device.get());
        } catch (const PixError& e) {
            record(ErrorHistoryText(QStringLiteral(" VFW : "), e.text()));
            throw PixError(QStringLiteral("Driver non compatible, ou erreur de driver"));
        }
    }
    try {
        m_aviCap->setVisible(DriverIndex != -1);
        action(QStringLiteral("actFormat"))->setEnabled(m_device && m_device->hasFormatDialog());
        action(QStringLiteral("actImage"))->setEnabled(m_device && m_device->hasSourceDialog());
        action(QStringLiteral("actDisplay"))->setEnabled(m_device && m_device->hasDisplayDialog());
        QCoreApplication::processEvents();
        if (m_device) {
            const QSize size = m_device->frameSize();
            if (size.width() > 0 && size.height() > 0)
                m_aviCap->setVideoSize(size);
        }
        ArrangePanels();
    } catch (const PixError& e) {
        record(ErrorHistoryText(QStringLiteral(" VFW : "), e.text()));
        throw;
    }
}

void TfrmPixamoor::ChooseSource()
{
    m_firstShowPending = false;
    if (m_drivers.size() == 1)
        ConnectDriver(0);
    else
        actSourceExecute();
}

int TfrmPixamoor::ChooseDriver(const QStringList& drivers, int index)
{
    const int chosen =
        TfrmSource::choose(this, drivers, index, [](QDialog* dialog) { TranslateForm(dialog); });
    return chosen < 0 ? index : chosen;
}

void TfrmPixamoor::actSourceExecute()
{
    ConnectDriver(ChooseDriver(driverDescriptions(), DriverIndex));
}

void TfrmPixamoor::actImageExecute()
{
    if (DriverIndex == -1 || !m_device || !m_device->hasSourceDialog())
        return;
    SourceDialog::run(this, *m_device, [](QDialog* dialog) { TranslateForm(dialog); });
}

void TfrmPixamoor::actFormatExecute()
{
    if (DriverIndex == -1 || !m_device || !m_device->hasFormatDialog())
        return;
    const QSize size = FormatDialog::run(this, *m_device, [](QDialog* dialog) { TranslateForm(dialog); });
    if (!size.isValid())
        return;
    ConnectDriver(DriverIndex);
    ArrangePanels();
    m_cycle->redrawCurrentSlot();
}

void TfrmPixamoor::actDisplayExecute()
{
    // No capture back end here has a display dialog; the action stays disabled.
}
