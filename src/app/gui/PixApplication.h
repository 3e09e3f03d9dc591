#pragma once

#include <QApplication>
#include <QPointer>
#include <functional>

// The default error report: an error escaping an event handler is shown in a message box and
// the program goes on.
class PixApplication : public QApplication
{
    Q_OBJECT
public:
    PixApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Selects the offscreen platform when there is no display; call before construction. True
    // when it did: the program then runs without a window.
    static bool chooseHeadlessPlatform();
    // Holds SIGTERM, SIGINT and SIGHUP back until installSignalHandlers(): called on the first line
    // of main, so that a stop request sent early in a start waits instead of being lost or ending
    // the program unsaved.
    static void blockStopSignals();
    // From here on SIGTERM, SIGINT and SIGHUP ask for a stop: the main window is closed the normal
    // way (settings saved, stop recorded) as soon as there is one, and a box or dialog waiting for
    // an answer meanwhile is closed so the start can go on to that point.
    void installSignalHandlers();
    // The window a stop request closes; closed at once when a stop was asked for before.
    void setMainWindow(QWidget* window);
    // Without a window: what a stop request runs, on the event loop; at once when a stop was
    // asked for before.
    void setStopAction(std::function<void()> stop);
    bool stopRequested() const { return m_stopRequested; }

private:
    void onStopRequest();

    QPointer<QWidget> m_mainWindow;
    std::function<void()> m_stopAction;
    bool m_stopRequested = false;
};
