/*
 * Implements the program's main window: it builds the actions, panels, tray and history dock,
 * connects the Publisher's signals and the actions to its handlers, and keeps the views in step
 * with the Publisher's settings and camera. Handlers change settings on a copy and apply it to the
 * Publisher. syncActions then sets check marks and enabled states, and relays the panels out when
 * the picture panel or the orientation changed. Showing happens in steps: the constructor decides
 * how to show, showForStart shows, and the first show queues FormShow for translation, the driver
 * choice and the history window. Closing records the position, emits closing and quits on the
 * event loop.
 */
#include "app/gui/TfrmPixamoor.h"

#include "app/Publisher.h"
#include "app/StartUp.h"
#include "app/gui/LogDock.h"
#include "app/gui/MainPanels.h"
#include "app/gui/PixApplication.h"
#include "app/gui/SaveDialog.h"
#include "app/gui/TimelapseDialog.h"
#include "app/gui/Tray.h"
#include "history/gui/TfrmLog.h"
#include "imaging/gui/AviCap.h"
#include "imaging/gui/FormatDialog.h"
#include "imaging/gui/SourceDialog.h"
#include "imaging/gui/TfrmSource.h"
#include "imaging/gui/TfrmTexte.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "intl/gui/ErrorReport.h"
#include "intl/gui/ExportForm.h"
#include "intl/gui/TranslateForm.h"
#include "net/gui/MajWeb.h"
#include "net/gui/TfrmAbout.h"
#include "platform/PixError.h"
#include "platform/TrayIcon.h"
#include "platform/gui/AppIcons.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/WindowPlacement.h"
#include "prefs/Preferences.h"
#include "prefs/gui/TfrmOptions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QWindowStateChangeEvent>

// The order matters: actions come before panels and menus, the tray before the LogDock that takes
// it, and wire() before FormCreate so that state changes from then on reach the views.
TfrmPixamoor::TfrmPixamoor(const CommandLine& commandLine, Publisher& core, bool startCompleted,
                           MajWeb* update, QWidget* parent)
    : QMainWindow(parent), m_cmd(commandLine), m_pub(&core)
{
    setObjectName(QStringLiteral("frmPixamoor"));
    setWindowTitle(QStringLiteral("Pixamoor"));
    // The fixed-size hint goes with setFixedSize in ArrangePanels: the window's size follows the
    // pictures, not the user.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    m_act = Actions::create(this);
    m_view = MainPanels::create(this, m_act, this);
    menuBar()->setObjectName(QStringLiteral("ActionMainMenuBar"));
    m_act.fillMenuBar(menuBar());
    createTray();
    m_logDock = new LogDock(this, m_view.panelDockBas, m_view.panelDockDroite, m_view.panelCam,
                            m_act.horizontal, m_tray);
    m_majWeb = update;
    // With no update check given, the update action is not attached.
    if (m_majWeb)
        m_majWeb->attach(m_act.majWeb, this);
    wire();
    FormCreate(startCompleted);
}

TfrmPixamoor::~TfrmPixamoor()
{
    // The history window's signals to this window are cut before the dock is deleted, so none of
    // them reaches this window while it is being destroyed.
    if (TfrmLog* log = m_logDock->log())
        disconnect(log, nullptr, this, nullptr);
    delete m_logDock;
}

void TfrmPixamoor::createTray()
{
    m_pmTray = new QMenu(this);
    m_pmTray->setObjectName(QStringLiteral("pmTray"));
    auto* restaurer = m_pmTray->addAction(QStringLiteral("Restaurer"));
    restaurer->setObjectName(QStringLiteral("Restaurer1"));
    connect(restaurer, &QAction::triggered, this, &TfrmPixamoor::Restaurer1Click);
    m_act.fillTrayMenu(m_pmTray);
    // The Tray is told whether the platform has a tray, as the Publisher's services report it;
    // FormCreate uses that when choosing how to start.
    m_tray = new Tray(this, m_pmTray, m_pub->services().trayAvailable, this);
}

void TfrmPixamoor::wire()
{
    Publisher* pub = m_pub;
    connect(pub, &Publisher::liveChanged, m_act.preview, &QAction::setChecked);
    // A settings change and a driver change both bring the actions and panels back in step.
    for (auto changed : {&Publisher::settingsChanged, &Publisher::driverChanged})
        connect(pub, changed, this, &TfrmPixamoor::syncActions);
    connect(pub, &Publisher::liveChanged, this, &TfrmPixamoor::syncActions);
    connect(pub, &Publisher::trayIconWanted, this, &TfrmPixamoor::setTrayIcon);
    // The picture goes through MainPanels, which shrinks it to the live picture's scale.
    connect(pub, &Publisher::pictureChanged, this, [this](const QImage& p) { m_view.showPicture(p); });
    connect(pub, &Publisher::statusChanged, this, &TfrmPixamoor::UpdateTrayHint);
    // From now on errors appear in a box parented to this window; StartedCore::attach removes the
    // parentless route.
    connect(pub, &Publisher::error, this, &TfrmPixamoor::showError);

    connect(m_act.horizontal, &QAction::triggered, this, &TfrmPixamoor::actVerticalExecute);
    connect(m_act.vertical, &QAction::triggered, this, &TfrmPixamoor::actVerticalExecute);
    connect(m_act.quit, &QAction::triggered, this, &TfrmPixamoor::actQuitExecute);
    connect(m_act.source, &QAction::triggered, this, &TfrmPixamoor::actSourceExecute);
    connect(m_act.image, &QAction::triggered, this, &TfrmPixamoor::actImageExecute);
    connect(m_act.format, &QAction::triggered, this, &TfrmPixamoor::actFormatExecute);
    connect(m_act.display, &QAction::triggered, this, &TfrmPixamoor::actDisplayExecute);
    connect(m_act.preview, &QAction::triggered, this, &TfrmPixamoor::actPreviewExecute);
    // These handlers own their check marks: undo the flip a triggered action makes by itself.
    for (auto [a, handler] : {std::pair{m_act.imgDispo, &TfrmPixamoor::actImgDispoExecute},
                              std::pair{m_act.log, &TfrmPixamoor::actLogExecute}}) {
        connect(a, &QAction::triggered, this, [this, a, handler] {
            // Example: an unchecked log action that is clicked becomes checked by Qt, is set back
            // to unchecked here, and actLogExecute then sets it from the dock's real state.
            a->setChecked(!a->isChecked());
            (this->*handler)();
        });
    }
    connect(m_act.enableFTP, &QAction::triggered, this, &TfrmPixamoor::actEnableFTPExecute);
    connect(m_act.enableWeb, &QAction::triggered, this, &TfrmPixamoor::actEnableWebExecute);
    connect(m_act.texte, &QAction::triggered, this, &TfrmPixamoor::actTexteExecute);
    connect(m_act.options, &QAction::triggered, this, &TfrmPixamoor::actOptionsExecute);
    connect(m_act.about, &QAction::triggered, this, &TfrmPixamoor::actAboutExecute);
    connect(m_act.photo, &QAction::triggered, this, &TfrmPixamoor::actPhotoExecute);
    connect(m_act.timelapse, &QAction::triggered, this, &TfrmPixamoor::actTimelapseExecute);
    connect(pub, &Publisher::timelapseProgress, this, &TfrmPixamoor::showTimelapseProgress);
    connect(m_act.contact, &QAction::triggered, this, &TfrmPixamoor::actContactExecute);

    connect(m_view.aviCap, &AviCap::doubleClicked, this, &TfrmPixamoor::panelCamDblClick);
    connect(m_tray, &Tray::doubleClicked, this, &TfrmPixamoor::TrayDblClick);
    connect(m_tray, &Tray::restored, this, &TfrmPixamoor::ApplicationEventsRestore);
    connect(m_logDock, &LogDock::layoutChanged, this, &TfrmPixamoor::ArrangePanels);
    connect(m_logDock, &LogDock::dockDrop, this, [this](QWidget* panel) {
        // LogDock names the panel; any panel other than panelDockBas is taken to be
        // panelDockDroite.
        panel == m_view.panelDockBas ? panelDockBasDockDrop() : panelDockDroiteDockDrop();
    });
    connect(m_logDock, &LogDock::unDock, this, [this](QWidget* panel) {
        panel == m_view.panelDockBas ? panelDockBasUnDock() : panelDockDroiteUnDock();
    });
}

void TfrmPixamoor::attachTexte(TfrmTexte* texte)
{
    m_texte = texte;
    // Reparenting keeps the window flags, so the text window stays a separate window owned by this
    // one.
    if (texte && texte->parentWidget() != this)
        texte->setParent(this, texte->windowFlags());
}

void TfrmPixamoor::actTexteExecute()
{
    // Nothing happens without a text window or when its dialog is cancelled.
    if (!m_texte || !m_texte->execute())
        return;
    Settings s = m_pub->settings();
    s.Corners = m_texte->corners();
    m_pub->applySettings(s);
    // The settings are applied before the redraw, so the new corners are kept even when the redraw
    // fails.
    try {
        m_pub->redrawCurrentSlot();
    } catch (const PixError& e) {
        reportError(e);
    }
}

void TfrmPixamoor::actAboutExecute()
{
    TfrmAbout::execute(this, m_pub->displayVersion());
}

void TfrmPixamoor::actTimelapseExecute()
{
    // Made on first use and deleted by Qt when it closes; while it is open, later clicks just show
    // and raise it.
    if (!m_timelapse) {
        m_timelapse = new TimelapseDialog(*m_pub, this);
        m_timelapse->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_timelapse->show();
    m_timelapse->raise();
    m_timelapse->activateWindow();
}

void TfrmPixamoor::showTimelapseProgress(int percent)
{
    // Made the first time a video is made: the window keeps its layout until then.
    if (!m_timelapseBar) {
        m_timelapseBar = new QProgressBar(this);
        m_timelapseBar->setObjectName(QStringLiteral("pbTimelapseStatus"));
        m_timelapseBar->setRange(0, 100);
        m_timelapseCancel = new QPushButton(this);
        m_timelapseCancel->setObjectName(QStringLiteral("btnTimelapseCancel"));
        // Cancel goes straight to the Publisher.
        connect(m_timelapseCancel, &QPushButton::clicked, m_pub, &Publisher::cancelTimelapse);
        // The bar takes the free width (stretch 1), and the button sits after it.
        statusBar()->addPermanentWidget(m_timelapseBar, 1);
        statusBar()->addPermanentWidget(m_timelapseCancel);
    }
    // A negative percent means no video is being made: the bar is clamped to 0 and the status bar
    // is hidden.
    m_timelapseBar->setValue(std::max(0, percent));
    // The day and the share done, as the tray hint says it; the language may have changed since.
    m_timelapseBar->setFormat(m_pub->timelapseStatus());
    // Set at every update, so the button follows a language change.
    m_timelapseCancel->setText(Msg(QStringLiteral("TimelapseStop")));
    statusBar()->setVisible(percent >= 0);
}

void TfrmPixamoor::actPhotoExecute()
{
    try {
        // The dialog is passed as a callable, so the Publisher decides when to ask for a name.
        m_pub->savePhotoAs([this] {
            return SaveDialog::getSaveFileName(this, SaveDialog::snapshotFilter(), QStringLiteral("jpg"));
        });
    } catch (const PixError& e) {
        reportError(e);
    }
}

bool TfrmPixamoor::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // F12 saves a photo only when a driver is connected (index -1 means none); other keys, and F12
    // without a driver, go to the default handling.
    if (key != Qt::Key_F12 || m_pub->driverIndex() == -1)
        return false;
    try {
        // Only Shift, Ctrl and Alt are passed on; other modifiers are masked out.
        m_pub->saveNextPhoto(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    } catch (const PixError& e) {
        reportError(e);
    }
    return true;
}

void TfrmPixamoor::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyDown(event->key(), event->modifiers()))
        QMainWindow::keyPressEvent(event);
}

void TfrmPixamoor::actContactExecute()
{
    TfrmAbout::openContact(m_pub->displayVersion());
}

// --- Life of the window -------------------------------------------------------------------

void TfrmPixamoor::FormCreate(bool startCompleted)
{
    // The live panel is given the camera and its frame size before placement and layout use that
    // size.
    m_view.aviCap->setCamera(&m_pub->camera());
    m_view.aviCap->setVideoSize(m_pub->camera().frameSize());
    const Settings& s = m_pub->settings();
    WindowPlacement::restore(this, s.MainLeft, s.MainTop, {kMinClientWidth, kMinClientHeight});
    // The views follow the program's state as the start left it, then by signal.
    syncActions();
    setTrayIcon(m_pub->trayIcon());
    m_view.showPicture(m_pub->shownPicture());
    UpdateTrayHint();
    ArrangePanels();
    // Until the start has gone through, the window shows: a failed start is never hidden.
    m_startShow = StartShow::Normal;
    // An unfinished start leaves the window at Normal, so showForStart will show it.
    if (!startCompleted)
        return;

    const Services& services = m_pub->services();
    // Hiding is wanted by the saved setting or the hide switch. The outcome also depends on
    // whether a driver is connected, whether the run is headless and whether a tray exists.
    m_startShow = ChooseStartShow(m_pub->settings().AutoHide || m_cmd.hide, m_pub->driverIndex() != -1,
                                  services.headless && services.headless(), m_tray->trayAvailable());
    // Hidden to the tray here, before showForStart, which then only translates.
    if (m_startShow == StartShow::Tray)
        m_tray->hideApplication();
}

void TfrmPixamoor::showForStart()
{
    if (m_startShow == StartShow::Normal)
        show();
    else if (m_startShow == StartShow::Minimised)
        showMinimized();
    else
        translateWindows(); // the tray menu and the hints speak the user's language at once
}

void TfrmPixamoor::translateWindows()
{
    // The texts are exported as the windows were made, before their first translation.
    if (m_cmd.unlocalize && !m_exported)
        exportTranslation();
    // Set even without the switch, so this path never exports later; further exports come only
    // from showEvent.
    m_exported = true;
    // Translates this window, the text window and the history window using the command-line
    // switches and the saved language.
    ApplyLanguage(false, languageChoice(), {this, m_texte, m_logDock->log()}, menuBar());
    m_logDock->retitle();
}

void TfrmPixamoor::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (testAttribute(Qt::WA_Moved)) // a saved position, now with the window's real size
            WindowPlacement::keepOnScreen(this, {kMinClientWidth, kMinClientHeight});
        // After the show itself, as the window's first show handler runs.
        QMetaObject::invokeMethod(this, &TfrmPixamoor::FormShow, Qt::QueuedConnection);
    } else if (m_cmd.unlocalize && !event->spontaneous()) {
        // The texts are exported at every show while the switch is present.
        exportTranslation();
    }
}

LanguageChoice TfrmPixamoor::languageChoice() const
{
    return {m_cmd.fr, m_cmd.us, m_pub->settings().Langue};
}

// The windows' texts as language-table files in the current folder, before this showing
// translates them; the dialogs are made for it (two translate themselves) and never shown.
void TfrmPixamoor::exportTranslation()
{
    ExportForm(this, QStringLiteral("Local-Main.txt"));
    ExportForm(m_texte, QStringLiteral("Local-Texte.txt"));
    ExportForm(m_logDock->log(), QStringLiteral("Local-Log.txt"));
    // These dialogs exist only for the export and are destroyed at the end of each statement.
    ExportForm(std::make_unique<TfrmSource>(this).get(), QStringLiteral("Local-Source.txt"));
    ExportForm(std::make_unique<TfrmOptions>(*m_pub, this).get(), QStringLiteral("Local-Options.txt"));
    ExportForm(std::make_unique<TfrmAbout>(m_pub->displayVersion(), this).get(),
               QStringLiteral("Local-About.txt"));
}

void TfrmPixamoor::FormShow()
{
    translateWindows();
    // With no driver, the source choice is queued so it comes after this handler returns and the
    // window is on screen.
    if (m_pub->driverIndex() == -1)
        QMetaObject::invokeMethod(this, &TfrmPixamoor::ChooseSource, Qt::QueuedConnection);
    // Brings the history window back when the saved setting says it was shown.
    if (m_pub->settings().ShowLog)
        actLogExecute();
}

void TfrmPixamoor::closeEvent(QCloseEvent* event)
{
    // Once a close has been accepted, any later close event is accepted without asking again, so
    // closing is emitted only once.
    if (m_closing) {
        event->accept();
        return;
    }
    if (FormCloseQuery()) {
        m_closing = true;
        event->accept();
        // Floating history windows are hidden so they do not stay on screen after the main window.
        m_logDock->hideFloating();
        // Quit is queued so this close event finishes first.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    } else {
        event->ignore();
    }
}

bool TfrmPixamoor::FormCloseQuery()
{
    rememberPosition(); // a hidden window has its moves still pending
    // StartedCore::attach connects this signal to the core's stop.
    emit closing();
    // Closing is never refused.
    return true;
}

void TfrmPixamoor::ActivateInstance()
{
    // Raises the window when it is shown; otherwise the tray brings it back.
    if (m_tray->isApplicationVisible()) {
        raise();
        activateWindow();
    } else {
        m_tray->showApplication();
    }
}

void TfrmPixamoor::changeSettings(const std::function<void(Settings&)>& change)
{
    // Every setting change goes through a copy that is applied whole.
    Settings s = m_pub->settings();
    change(s);
    m_pub->applySettings(s);
}

void TfrmPixamoor::rememberPosition()
{
    changeSettings([this](Settings& s) {
        // The position is stored as text.
        s.MainLeft = QString::number(x());
        s.MainTop = QString::number(y());
    });
}

void TfrmPixamoor::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Moves while the window is hidden are not recorded; FormCloseQuery records the final
    // position.
    if (isVisible())
        rememberPosition();
}

void TfrmPixamoor::showError(const QString& text)
{
    MessageBoxes::error(this, text);
}

// --- Enabling rules and layout ------------------------------------------------------------

void TfrmPixamoor::syncActions()
{
    const Settings& s = m_pub->settings();
    // Compared before the check marks change, so the layout is redone only when the picture panel
    // or the orientation really changed.
    const bool layoutChanged =
        m_act.imgDispo->isChecked() != s.Image || m_act.vertical->isChecked() != s.Vertical;
    m_act.imgDispo->setChecked(s.Image);
    m_act.vertical->setChecked(s.Vertical);
    m_act.horizontal->setChecked(!s.Vertical);
    if (layoutChanged) {
        m_logDock->followLayout();
        ArrangePanels();
    }
    // A driver index of -1 means no driver: the capture actions are disabled and the capture
    // panels hidden.
    const bool connected = m_pub->driverIndex() != -1;
    const CameraView& camera = m_pub->camera();
    m_act.preview->setEnabled(connected);
    m_act.preview->setChecked(m_pub->isLive());
    m_act.log->setEnabled(connected);
    m_view.aviCap->setVisible(connected);
    m_view.aviCap->setPreview(connected && m_pub->isLive());
    m_view.panImg->setVisible(connected && s.Image);
    m_act.photo->setEnabled(connected);
    // Each dialog action also needs the camera to offer that dialog.
    m_act.format->setEnabled(connected && camera.hasFormatDialog());
    m_act.image->setEnabled(connected && camera.hasSourceDialog());
    m_act.display->setEnabled(connected && camera.hasDisplayDialog());
    m_act.enableFTP->setChecked(s.FtpActif);
    m_act.enableWeb->setChecked(s.WebActif);
}

void TfrmPixamoor::ArrangePanels()
{
    const bool imgWanted = m_pub->settings().Image;
    const qreal oldScale = m_view.aviCap->scale();
    // The old scale is kept so the code can tell below whether the live picture was resized.
    const QSize client = m_view.arrange(m_view.layout(kPictureGap, imgWanted, m_act.horizontal->isChecked()),
                                        availableClientSize(), {kMinClientWidth, kMinClientHeight});
    m_view.panImg->setVisible(m_pub->driverIndex() != -1 && imgWanted);
    // The window is fixed to the larger of its size hint and the client size the panels need.
    setFixedSize(sizeHint().expandedTo(client));
    m_logDock->syncGrip();
    // The published picture is shrunk by the live picture's scale, so it is redrawn only when that
    // scale changed.
    if (m_view.aviCap->scale() != oldScale)
        m_view.showPicture(m_pub->shownPicture());
}

QSize TfrmPixamoor::availableClientSize() const
{
    const auto& screenArea = m_pub->services().screenArea;
    // A screenArea service, when given, replaces the screen's own geometry; with neither, an empty
    // rectangle is passed on.
    QRect area = screenArea ? screenArea() : QRect();
    if (!screenArea && screen())
        area = screen()->availableGeometry();
    return WindowPlacement::clientRoom(this, area, menuBar()->sizeHint().height());
}

void TfrmPixamoor::actImgDispoExecute()
{
    changeSettings([](Settings& s) { s.Image = !s.Image; }); // syncActions lays the panels out
}

void TfrmPixamoor::actVerticalExecute()
{
    // The exclusive pair has checked the chosen layout already.
    changeSettings([this](Settings& s) { s.Vertical = m_act.vertical->isChecked(); });
    // Done here rather than through syncActions: the check marks already match the new setting, so
    // syncActions would see no change and skip the layout.
    m_logDock->followLayout();
    ArrangePanels();
}

void TfrmPixamoor::actEnableFTPExecute()
{
    m_pub->switchFtp();
    syncActions(); // the click flipped the check mark, maybe to no change of the setting
}

void TfrmPixamoor::actEnableWebExecute()
{
    // An empty text means the switch worked.
    const QString failure = m_pub->switchWeb();
    syncActions();
    if (!failure.isEmpty())
        showError(failure);
}

void TfrmPixamoor::actOptionsExecute()
{
    const std::optional<OptionsForm> form = TfrmOptions::execute(this, *m_pub);
    if (!form)
        return;
    // Preferences gets reloadLanguage to call when the language has to be reloaded.
    const Preferences::Outcome outcome = Preferences::apply(*m_pub, *form, [this] { reloadLanguage(); });
    if (!outcome.webError.isEmpty())
        showError(outcome.webError);
}

void TfrmPixamoor::reloadLanguage()
{
    // This window, the history window docked or not, and any other window open now.
    QList<QWidget*> windows{this};
    if (m_logDock->log())
        windows << m_logDock->log();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Other top-level windows are picked by an object name starting with "frm"; windows
        // already listed are skipped.
        if (w->objectName().startsWith(QLatin1String("frm")) && !windows.contains(w))
            windows << w;
    }
    try {
        ApplyLanguage(true, languageChoice(), windows, menuBar());
    } catch (const PixError& e) {
        // Messages fall back to their keys; the new setting stays.
        reportError(e);
    }
    m_logDock->retitle();
    UpdateTrayHint();
}

// --- Live capture and the picture ----------------------------------------------------------

void TfrmPixamoor::actPreviewExecute()
{
    // The check mark follows the Publisher's live flag, not the click.
    m_act.preview->setChecked(m_pub->isLive());
    // The preview action's check mark is reset to the live flag before the switch, and the
    // liveChanged connection then sets it to the new state.
    ArrangePanels();
    m_pub->switchLive();
}

void TfrmPixamoor::setTrayIcon(const QString& name)
{
    m_tray->setIcon(AppIcons::icon(name), name);
}

// --- History window docking ------------------------------------------------------------------

void TfrmPixamoor::attachLog(TfrmLog* log)
{
    // When the history window closes, LogFormClose unchecks the action and clears the ShowLog
    // setting.
    connect(log, &TfrmLog::closed, this, &TfrmPixamoor::LogFormClose);
    m_logDock->attach(log);
}

void TfrmPixamoor::panelDockBasDockDrop()
{
    m_logDock->dropped(m_view.panelDockBas);
}

void TfrmPixamoor::panelDockBasUnDock()
{
    m_logDock->undocked(m_view.panelDockBas);
}

void TfrmPixamoor::panelDockDroiteDockDrop()
{
    m_logDock->dropped(m_view.panelDockDroite);
}

void TfrmPixamoor::panelDockDroiteUnDock()
{
    m_logDock->undocked(m_view.panelDockDroite);
}

void TfrmPixamoor::actLogExecute()
{
    // Without a history window the action does nothing.
    if (!m_logDock->log())
        return;
    m_logDock->toggle();
    // The check mark and the setting follow the dock's state after the toggle, not the click.
    m_act.log->setChecked(m_logDock->logShown());
    changeSettings([this](Settings& s) { s.ShowLog = m_logDock->logShown(); });
}

void TfrmPixamoor::LogFormClose()
{
    m_logDock->closed();
    m_act.log->setChecked(false);
    changeSettings([](Settings& s) { s.ShowLog = false; });
}

void TfrmPixamoor::ApplicationEventsRestore()
{
    m_logDock->restore();
}

bool TfrmPixamoor::eventFilter(QObject* watched, QEvent* event)
{
    // A double click on the live panel opens the camera's source dialog, and one on the picture
    // opens the text dialog; the event is still passed on.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_view.panelCam)
            panelCamDblClick();
        else if (watched == m_view.image)
            ImageDblClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Tray ----------------------------------------------------------------------------------

void TfrmPixamoor::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Tray decides from the old state whether this change is a restore; if so, the docked history
    // is restored too.
    if (event->type() == QEvent::WindowStateChange &&
        m_tray->windowStateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState()))
        ApplicationEventsRestore();
}

void TfrmPixamoor::UpdateTrayHint()
{
    m_tray->setHint(m_pub->statusHint());
}

void TfrmPixamoor::Restaurer1Click()
{
    m_tray->showApplication();
}

void TfrmPixamoor::TrayDblClick()
{
    // A double click on the tray icon switches live capture on or off.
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
    actTexteExecute();
}

// --- Capture driver --------------------------------------------------------------------------

void TfrmPixamoor::ConnectDriver(int n)
{
    // The source action is disabled during the switch; the guard enables it again however
    // chooseDriver ends, including by an exception.
    m_act.source->setEnabled(false);
    const auto reenable = qScopeGuard([this] { m_act.source->setEnabled(true); });

    m_pub->chooseDriver(n);
    followCamera();
}

void TfrmPixamoor::followCamera()
{
    m_view.aviCap->setCamera(&m_pub->camera());
    // A zero or negative frame size is not passed on, so the panel keeps its previous video size.
    if (const QSize size = m_pub->camera().frameSize(); size.width() > 0 && size.height() > 0)
        m_view.aviCap->setVideoSize(size);
    syncActions();
    ArrangePanels();
}

void TfrmPixamoor::ChooseSource()
{
    // StartUp makes the choice with the Publisher; this window only supplies the dialog.
    StartUp::chooseDriver(*m_pub,
                          [this] { return ChooseDriver(m_pub->shownDriverNames(), m_pub->driverIndex()); });
    followCamera();
}

int TfrmPixamoor::ChooseDriver(const QStringList& drivers, int index)
{
    const int chosen =
        TfrmSource::choose(this, drivers, index, [](QDialog* dialog) { TranslateForm(dialog); });
    // A negative result (a cancelled dialog) returns the current index, so ConnectDriver is given
    // the current driver again.
    return chosen < 0 ? index : chosen;
}

void TfrmPixamoor::actSourceExecute()
{
    ConnectDriver(ChooseDriver(m_pub->shownDriverNames(), m_pub->driverIndex()));
}

void TfrmPixamoor::actImageExecute()
{
    CameraView& camera = m_pub->camera();
    // A double click on the live panel reaches this even when the action is disabled, so the
    // camera is checked again here.
    if (!camera.hasSourceDialog())
        return;
    SourceDialog::run(this, camera, [](QDialog* dialog) { TranslateForm(dialog); });
}

void TfrmPixamoor::actFormatExecute()
{
    CameraView& camera = m_pub->camera();
    if (!camera.hasFormatDialog())
        return;
    const QSize size = FormatDialog::run(this, camera, [](QDialog* dialog) { TranslateForm(dialog); });
    // Only a valid size leads on to remembering the frame size, following the camera and redrawing
    // the current slot.
    if (!size.isValid())
        return;
    m_pub->rememberFrameSize();
    followCamera();
    m_pub->redrawCurrentSlot();
}

void TfrmPixamoor::actDisplayExecute()
{
    // No capture back end here has a display dialog; the action stays disabled.
}
