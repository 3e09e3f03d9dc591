/*
 * Keeps the main window and a tray icon in step. The constructor wires the icon's activations. A
 * single click only starts a one-shot timer, and the timer toggles visibility if no double click
 * comes first. A double click stops the timer and emits doubleClicked instead. m_hidden marks a
 * window hidden into the tray, as opposed to merely minimised, and the icon is shown only in that
 * state. windowStateChanged turns a minimise into a hide whenever a tray exists.
 */
#include "app/gui/Tray.h"

#include <QApplication>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWidget>

Tray::Tray(QWidget* mainWindow, QMenu* menu, std::function<bool()> available, QObject* parent)
    : QObject(parent), m_window(mainWindow), m_available(std::move(available))
{
    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(QStringLiteral("Tray"));
    m_icon->setContextMenu(menu);
    m_icon->setToolTip(m_hint);
    // A double click arrives after a first click: wait before acting on a single one.
    m_clickTimer.setSingleShot(true);
    // The wait matches the desktop's double-click interval, so a double click always cancels the
    // pending single one.
    m_clickTimer.setInterval(QApplication::styleHints()->mouseDoubleClickInterval());
    connect(&m_clickTimer, &QTimer::timeout, this, [this] {
        if (isApplicationVisible())
            hideApplication();
        else
            showApplication();
    });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_clickTimer.start();
        else if (reason == QSystemTrayIcon::DoubleClick)
            doubleClick();
    });
}

bool Tray::trayAvailable() const
{
    // A predicate given at construction decides first; otherwise the desktop is asked.
    if (m_available)
        return m_available();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::setIcon(const QIcon& icon, const QString& name)
{
    m_iconName = name;
    m_icon->setIcon(icon);
}

void Tray::setHint(const QString& hint)
{
    m_hint = hint;
    m_icon->setToolTip(hint);
}

bool Tray::isApplicationVisible() const
{
    // m_window is a QPointer, so a window already destroyed reads as null and counts as not
    // visible.
    return m_window && !m_hidden && m_window->isVisible() && !m_window->isMinimized();
}

void Tray::hideApplication()
{
    if (!m_window)
        return;
    if (!trayAvailable()) {
        // No tray to come back from: a minimised window is the closest safe state.
        if (m_window->isVisible())
            m_window->showMinimized();
        return;
    }
    m_hidden = true;
    m_window->hide();
    m_icon->show();
}

void Tray::showApplication()
{
    if (!m_window)
        return;
    // Read before showNormal changes the state. That way restored fires only when the window
    // really comes back, not when a visible window is just raised.
    const bool wasHidden = m_hidden || !m_window->isVisible() || m_window->isMinimized();
    m_hidden = false;
    m_icon->hide();
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    if (wasHidden)
        emit restored();
}

bool Tray::windowStateChanged(Qt::WindowStates oldState)
{
    if (!m_window)
        return false;
    if (m_window->isMinimized() && trayAvailable()) {
        // Queued, so the hide runs after the current state change has been handled. It returns
        // false because showApplication reports restored itself later.
        QMetaObject::invokeMethod(this, &Tray::hideApplication, Qt::QueuedConnection);
        return false;
    }
    // Example: oldState holds WindowMinimized, the window is no longer minimised and was not in
    // the tray, so the result is true. That covers coming back without a tray.
    return (oldState & Qt::WindowMinimized) && !m_window->isMinimized() && !m_hidden;
}

void Tray::click()
{
    // Stops any pending timer so a direct call does not toggle twice.
    m_clickTimer.stop();
    if (isApplicationVisible())
        hideApplication();
    else
        showApplication();
}

void Tray::doubleClick()
{
    m_clickTimer.stop();
    emit doubleClicked();
}
