#pragma once

#include "app/StartShow.h"
#include "app/gui/Actions.h"
#include "app/gui/MainPanels.h"
#include "intl/LanguageChoice.h"
#include "platform/CommandLine.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

struct Settings;
class LogDock;
class MajWeb;
class Publisher;
class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class TimelapseDialog;
class TfrmLog;
class TfrmTexte;
class Tray;

// The main window: the views of the program's state (actions, menus, tool bar, tray, picture
// panels) and their short handlers, which hand the work to the Publisher. The program is built
// and started before the window, which is handed it and follows its state.
class TfrmPixamoor : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kPictureGap = 5;
    static constexpr int kMinClientWidth = 285;
    static constexpr int kMinClientHeight = 190;

    // core has run its start; startCompleted says whether every step of it went through (a
    // failed start never hides the window). update, when given, is the program's update check,
    // which the window's action starts too. Both outlive the window.
    TfrmPixamoor(const CommandLine& commandLine, Publisher& core, bool startCompleted,
                 MajWeb* update = nullptr, QWidget* parent = nullptr);
    ~TfrmPixamoor() override;

    Publisher& publisher() const { return *m_pub; }
    // The history window docks itself into the panel of the current layout.
    void attachLog(TfrmLog* log);
    // The text-areas dialog, made hidden after this window; it becomes this window's child.
    void attachTexte(TfrmTexte* texte);
    TfrmTexte* texte() const { return m_texte; }
    // How the window appears when the event loop starts: shown, minimised, or left in the tray.
    StartShow startShow() const { return m_startShow; }
    // Shows the window as startShow() says; run once, before the event loop.
    void showForStart();

    // Handlers.
    void FormCreate(bool startCompleted);
    void FormShow();
    bool FormCloseQuery();
    void ActivateInstance();
    // The actions' check marks and enabled states, the panels, as the Publisher's state says.
    void syncActions();
    void ArrangePanels();
    void actPreviewExecute();
    void actImgDispoExecute();
    void actVerticalExecute();
    void actLogExecute();
    void actQuitExecute();
    void actSourceExecute();
    void actImageExecute();
    void actFormatExecute();
    void actDisplayExecute();
    void actEnableFTPExecute();
    void actEnableWebExecute();
    void actOptionsExecute();
    void actTexteExecute();
    void actAboutExecute();
    void actPhotoExecute();
    void actTimelapseExecute();
    // The status bar's progress bar and Cancel button while a video is made; percent -1 hides them.
    void showTimelapseProgress(int percent);
    // F12 saves the frame as the next photo; with Shift, Ctrl or Alt it becomes the offline
    // picture. True when the key was handled.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void actContactExecute();
    void ApplicationEventsRestore();
    void UpdateTrayHint();
    void Restaurer1Click();
    void TrayDblClick();
    void panelCamDblClick();
    void ImageDblClick();
    void panelDockBasDockDrop();
    void panelDockBasUnDock();
    void panelDockDroiteDockDrop();
    void panelDockDroiteUnDock();
    void LogFormClose();
    void ChooseSource();
    void ConnectDriver(int n);
    int ChooseDriver(const QStringList& drivers, int index);

    void setTrayIcon(const QString& name);

signals:
    // The window closes for good: the program stops.
    void closing();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LanguageChoice languageChoice() const;
    void exportTranslation();
    // This window, the text-areas dialog and the history window in the table's language.
    void translateWindows();
    void createTray();
    // The live picture and the camera's actions after the camera changed.
    void followCamera();
    void wire();
    void showError(const QString& text);
    // Loads the language table the settings now choose and retranslates every open window.
    void reloadLanguage();
    // The window's place, kept in the settings as it moves.
    void rememberPosition();
    void changeSettings(const std::function<void(Settings&)>& change);
    // The client area the screen leaves for the panels.
    QSize availableClientSize() const;

    CommandLine m_cmd;
    Publisher* m_pub;
    StartShow m_startShow = StartShow::Normal;
    bool m_shownOnce = false;
    bool m_closing = false;
    bool m_exported = false; // the first export, made before the first translation

    Actions m_act;
    MainPanels m_view;
    QMenu* m_pmTray = nullptr;
    Tray* m_tray = nullptr;
    LogDock* m_logDock = nullptr;
    TfrmTexte* m_texte = nullptr;
    MajWeb* m_majWeb = nullptr;
    QPointer<TimelapseDialog> m_timelapse;
    QProgressBar* m_timelapseBar = nullptr;   // in the status bar while a video is made
    QPushButton* m_timelapseCancel = nullptr; // beside it: stops the video being made
};
