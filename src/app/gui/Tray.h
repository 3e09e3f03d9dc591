#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The tray icon and the application's visibility: minimising hides into the tray, the icon shows
// only while hidden, a click toggles, a double click is reported and neither hides nor restores.
// Without a system tray, hiding minimises instead so the user is never stranded.
class Tray : public QObject
{
    Q_OBJECT
public:
    // available tells whether the desktop has a tray; empty: ask the desktop.
    Tray(QWidget* mainWindow, QMenu* menu, std::function<bool()> available = {}, QObject* parent = nullptr);

    void setIcon(const QIcon& icon, const QString& name);
    QString iconName() const { return m_iconName; }
    void setHint(const QString& hint);
    QString hint() const { return m_hint; }

    bool isApplicationVisible() const;
    void hideApplication();
    void showApplication();
    bool isHiddenInTray() const { return m_hidden; }

    bool trayAvailable() const;

    // The window's state changed from oldState: minimising hides into the tray. True when the
    // window came back from being minimised, not from the tray (which reports restored itself).
    bool windowStateChanged(Qt::WindowStates oldState);

    // Called by the window on a click of the icon (tests call these directly).
    void click();
    void doubleClick();

signals:
    void doubleClicked();
    // The application came back from the tray or from being minimised.
    void restored();

private:
    QPointer<QWidget> m_window;
    std::function<bool()> m_available;
    QSystemTrayIcon* m_icon = nullptr;
    QString m_iconName;
    QString m_hint = QStringLiteral("Pixamoor");
    bool m_hidden = false;
    QTimer m_clickTimer;
};
