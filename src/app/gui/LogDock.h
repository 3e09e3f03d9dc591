#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class DockGrip;
class QAction;
class TfrmLog;
class Tray;
class QWidget;

// The docking of the history window into the main window's two dock panels: the grip above it,
// the panel that holds it, the drop of a floating window onto its panel, and the panel sizes. The
// panel a docked window opens is as high (bottom) or as wide (right) as the live picture's panel.
class LogDock : public QObject
{
    Q_OBJECT
public:
    // horizontal is the check mark of the horizontal layout; tray tells whether the application
    // is visible. All of them belong to mainWindow.
    LogDock(QWidget* mainWindow, QWidget* panelBas, QWidget* panelDroite, QWidget* panelCam,
            const QAction* horizontal, const Tray* tray);
    ~LogDock() override;

    // Docks the history window, hidden, into the panel of the current layout.
    void attach(TfrmLog* log);
    TfrmLog* log() const { return m_log; }
    // The panel that holds the window now, or none while it floats.
    QWidget* host() const;
    bool logShown() const;
    // The panel of the current layout: the bottom one in the horizontal layout.
    QWidget* acceptingPanel() const;

    // Opens a panel to the size of the live picture, or collapses it to nothing.
    void openPanel(QWidget* panel);
    void collapse(QWidget* panel);

    // Docks the window into a panel, or floats it beside the main window; the dock events of
    // both panels follow.
    void dockInto(QWidget* panel);
    void floatOut();

    // What a panel's dock events do: the window was dropped on it, or left it.
    void dropped(QWidget* panel);
    void undocked(QWidget* panel);

    // Shows or hides the window (floating while the application is hidden).
    void toggle();
    // Moves a docked window into the panel of the current layout.
    void followLayout();
    // The window was closed: its panel collapses.
    void closed();
    // The application came back: a window that floated while it was hidden docks again.
    void restore();
    // The main window closes: a floating window goes with it.
    void hideFloating();
    // The grip shows the window's (translated) title and follows its visibility.
    void retitle();
    void syncGrip();

signals:
    // A panel's dock events, raised as docking happens; the main window's handlers answer them
    // with dropped() and undocked().
    void dockDrop(QWidget* panel);
    void unDock(QWidget* panel);
    // A panel opened or collapsed: the main window arranges its panels again.
    void layoutChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDockPanel(QWidget* panel);
    bool appVisible() const;
    void checkFloatingDrop();

    QWidget* m_main;
    QWidget* m_bas;
    QWidget* m_droite;
    QWidget* m_cam;
    const QAction* m_horizontal;
    const Tray* m_tray;
    QPointer<TfrmLog> m_log;
    QPointer<DockGrip> m_grip;
    // A floating window that stops moving over its panel's strip docks there.
    QTimer* m_dropTimer;
};
