#include "app/gui/LogDock.h"

#include "platform/gui/WindowPlacement.h"
#include "app/gui/DockGrip.h"
#include "app/gui/Tray.h"
#include "history/gui/TfrmLog.h"

#include <QAction>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

LogDock::LogDock(QWidget* mainWindow, QWidget* panelBas, QWidget* panelDroite, QWidget* panelCam,
                 const QAction* horizontal, const Tray* tray)
    : QObject(mainWindow), m_main(mainWindow), m_bas(panelBas), m_droite(panelDroite), m_cam(panelCam),
      m_horizontal(horizontal), m_tray(tray), m_dropTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("logDock"));
    m_dropTimer->setObjectName(QStringLiteral("logDropTimer"));
    m_dropTimer->setSingleShot(true);
    m_dropTimer->setInterval(350);
    connect(m_dropTimer, &QTimer::timeout, this, &LogDock::checkFloatingDrop);
}

LogDock::~LogDock()
{
    // A docked window goes with its panel; a floating one with us.
    if (m_log && !m_log->parent())
        delete m_log;
    if (m_grip && !m_grip->parent())
        delete m_grip;
}

void LogDock::attach(TfrmLog* log)
{
    m_log = log;
    m_grip = new DockGrip();
    m_grip->setObjectName(QStringLiteral("logGrip"));
    m_grip->setCaption(log->windowTitle());
    connect(m_grip, &DockGrip::closeClicked, log, &QWidget::close);
    connect(m_grip, &DockGrip::dragOut, this, [this](const QPoint& globalPos) {
        floatOut();
        setDockPanel(nullptr); // moved by the user
        m_log->move(globalPos - QPoint(20, 8));
    });
    log->installEventFilter(this);
    log->hide();
    setDockPanel(acceptingPanel());
    dockInto(m_log->dockPanel());
}

QWidget* LogDock::host() const
{
    return m_log ? m_log->parentWidget() : nullptr;
}

bool LogDock::logShown() const
{
    return m_log && !m_log->isHidden();
}

QWidget* LogDock::acceptingPanel() const
{
    return m_horizontal->isChecked() ? m_bas : m_droite;
}

void LogDock::setDockPanel(QWidget* panel)
{
    m_log->setDockPanel(panel);
}

bool LogDock::appVisible() const
{
    return m_tray->isApplicationVisible();
}

void LogDock::openPanel(QWidget* panel)
{
    if (panel == m_bas)
        m_bas->resize(m_bas->width(), m_cam->height());
    else
        m_droite->resize(m_cam->width(), m_droite->height());
}

void LogDock::collapse(QWidget* panel)
{
    if (panel == m_bas)
        m_bas->resize(m_bas->width(), 0);
    else
        m_droite->resize(0, m_droite->height());
}

void LogDock::dockInto(QWidget* panel)
{
    QWidget* old = host();
    if (!m_log || old == panel)
        return;
    const bool visible = !m_log->isHidden();
    m_log->setParent(panel, Qt::Widget);
    m_grip->setParent(panel);
    auto* layout = qobject_cast<QVBoxLayout*>(panel->layout());
    layout->addWidget(m_grip);
    layout->addWidget(m_log, 1);
    m_log->setVisible(visible);
    m_grip->setVisible(visible);
    if (old)
        emit unDock(old);
    emit dockDrop(panel);
}

void LogDock::floatOut()
{
    QWidget* old = host();
    if (!m_log || !old)
        return;
    const bool visible = !m_log->isHidden();
    m_grip->hide();
    m_grip->setParent(nullptr);
    m_log->setParent(nullptr, Qt::Tool);
    m_log->resize(556, 356);
    // Beside the main window, but never past the screen's edge.
    const QPoint beside = m_main->frameGeometry().topRight() + QPoint(10, 0);
    m_log->move(WindowPlacement::inside(QRect(beside, m_log->size()), WindowPlacement::availableAreas()));
    m_log->setVisible(visible);
    emit unDock(old);
}

void LogDock::dropped(QWidget* panel)
{
    if (m_log->isHidden())
        return;
    openPanel(panel);
    setDockPanel(panel);
    emit layoutChanged();
}

void LogDock::undocked(QWidget* panel)
{
    collapse(panel);
    if (appVisible())
        setDockPanel(nullptr);
    emit layoutChanged();
}

void LogDock::toggle()
{
    if (!m_log)
        return;
    if (!appVisible() && host())
        floatOut(); // keeps DockPanel, so it can go back on restore
    if (!m_log->isHidden()) {
        m_log->close();
        return;
    }
    if (m_log->dockPanel() && appVisible()) {
        openPanel(acceptingPanel());
        emit layoutChanged();
    }
    m_log->show();
    if (!host()) {
        // Its frame is known once shown: keep all of it on the screen.
        const QRect frame = m_log->frameGeometry();
        const QPoint inside = WindowPlacement::inside(frame, WindowPlacement::availableAreas());
        if (inside != frame.topLeft())
            m_log->move(inside);
        m_log->raise();
        m_log->activateWindow();
    }
    syncGrip();
}

void LogDock::followLayout()
{
    if (!m_log)
        return;
    QWidget* panel = acceptingPanel();
    QWidget* other = panel == m_bas ? m_droite : m_bas;
    if (host() == other) {
        dockInto(panel);
        setDockPanel(panel);
    }
}

void LogDock::closed()
{
    if (QWidget* panel = host()) {
        collapse(panel);
        emit layoutChanged();
    }
    syncGrip();
}

void LogDock::restore()
{
    if (!m_log || !m_log->dockPanel() || host())
        return; // nothing to dock, or a panel already holds it
    if (!m_log->isHidden())
        openPanel(acceptingPanel());
    dockInto(m_log->dockPanel());
    emit layoutChanged();
}

void LogDock::hideFloating()
{
    if (m_log && !m_log->parent())
        m_log->hide();
}

void LogDock::retitle()
{
    if (m_grip && m_log)
        m_grip->setCaption(m_log->windowTitle());
}

void LogDock::syncGrip()
{
    if (m_grip && host())
        m_grip->setVisible(!m_log->isHidden());
}

void LogDock::checkFloatingDrop()
{
    if (!m_log || host() || m_log->isHidden() || !appVisible())
        return;
    // Dropped over the strip of the main window where the accepting panel opens: dock it.
    const QRect main = m_main->frameGeometry();
    const QRect win = m_log->frameGeometry();
    // The edge of the window that leads into the panel: its top for the bottom panel, its left
    // side for the right one.
    const bool bottom = acceptingPanel() == m_bas;
    const QPoint probe =
        bottom ? QPoint(win.center().x(), win.top() + 10) : QPoint(win.left() + 10, win.center().y());
    const QRect zone =
        bottom ? QRect(main.left(), main.bottom() - main.height() / 4, main.width(), main.height() / 4 + 40)
               : QRect(main.right() - main.width() / 4, main.top(), main.width() / 4 + 40, main.height());
    if (zone.contains(probe))
        dockInto(acceptingPanel());
}

bool LogDock::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the history window is being destroyed its children's removal comes
    // here, and comparing with m_log would cast an object that is no longer a TfrmLog.
    if (event->type() == QEvent::Move && watched == m_log && !host())
        m_dropTimer->start();
    return QObject::eventFilter(watched, event);
}
