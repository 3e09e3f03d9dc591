#pragma once

#include "app/Settings.h"
#include "imaging/CaptureDevice.h"
#include "intl/LanguageChoice.h"
#include "platform/CommandLine.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class AviCap;
class CaptureCycle;
class QAction;
class QFrame;
class QMenu;
class QToolBar;
class TfrmLog;
class Tray;
class DockGrip;

// The main window: owns the program state and wires the subsystems together. Handlers keep the
// names of the design so each can be traced to its rule.
class TfrmPixamoor : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kPictureGap = 5;
    static constexpr int kMinClientWidth = 285;
    static constexpr int kMinClientHeight = 190;
    static constexpr int kHintPauseMs = 5000;

    // The driver list; by default the cameras found, else the test pattern.
    static void setDriverListForTests(const QList<DriverEntry>& drivers);

    explicit TfrmPixamoor(const CommandLine& commandLine, QWidget* parent = nullptr);
    ~TfrmPixamoor() override;

    // The history window docks itself into the panel of the current layout.
    void attachLog(TfrmLog* log);
    // Whether the window should be shown when the event loop starts.
    bool showAtStart() const { return m_showAtStart; }

    // State other parts read.
    Settings& settings() { return m_settings; }
    CaptureCycle* cycle() const { return m_cycle; }
    Tray* tray() const { return m_tray; }
    TfrmLog* logWindow() const { return m_log; }
    // DockPanel of the history window: the panel it belongs in, or none.
    QWidget* dockPanel() const;
    int DriverIndex = -1;
    QString PlainVersion;
    QString DisplayVersion;
    QString FTPStatus;
    QString WebStatus;
    int PhotoNumber = 1;

    QAction* action(const QString& name) const;
    QWidget* panelCam() const;
    QWidget* panImg() const;
    QWidget* panelDockBas() const { return m_panelDockBas; }
    QWidget* panelDockDroite() const { return m_panelDockDroite; }
    QWidget* clientArea() const { return m_client; }
    QLabel* imageLabel() const { return m_image; }
    AviCap* aviCap() const { return m_aviCap; }
    bool logDocked() const;
    QWidget* logHost() const { return m_logHost; }

    // Handlers.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void ActivateInstance();
    void ActionManagerUpdate();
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
    void LoadSettings();
    void SaveSettings();

    // Docking of the history window (what dragging does, and what the handlers call).
    void dockLogInto(QWidget* panel);
    void floatLog();

    void setTrayIcon(const QString& name);
    QStringList driverDescriptions() const;
    CaptureDevice* device() const { return m_device.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LanguageChoice languageChoice() const;
    // A history entry; a history file that cannot be written is reported, not fatal.
    void record(const QString& message, const QString& details = QString());
    void createActions();
    void createMenus();
    void createPanels();
    void createTray();
    void applyWindowPosition();
    void placeDockedLog();
    void setDockPanel(QWidget* panel);
    void checkFloatingLogDrop();
    QWidget* acceptingPanel() const;

    CommandLine m_cmd;
    Settings m_settings;
    QList<DriverEntry> m_drivers;
    std::unique_ptr<CaptureDevice> m_device;
    CaptureCycle* m_cycle = nullptr;
    bool m_showAtStart = true;
    bool m_shownOnce = false;
    bool m_firstShowPending = false;
    bool m_inUpdate = false;
    bool m_closing = false;

    QHash<QString, QAction*> m_actions;
    QToolBar* m_toolBar = nullptr;
    QWidget* m_client = nullptr;
    QFrame* m_panelCam = nullptr;
    QFrame* m_panImg = nullptr;
    AviCap* m_aviCap = nullptr;
    QLabel* m_image = nullptr;
    QWidget* m_panelDockBas = nullptr;
    QWidget* m_panelDockDroite = nullptr;
    QMenu* m_pmTray = nullptr;
    Tray* m_tray = nullptr;

    TfrmLog* m_log = nullptr;
    QWidget* m_logHost = nullptr; // the panel holding the history window, or none
    DockGrip* m_grip = nullptr;
    QTimer m_dropTimer;
};
