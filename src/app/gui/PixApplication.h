#pragma once

#include <QApplication>
#include <QPointer>

// The default error report: an error escaping an event handler is shown in a message box and
// the program goes on.
class PixApplication : public QApplication
{
    Q_OBJECT
public:
    PixApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Selects the offscreen platform when there is no display; call before construction.
    static void chooseHeadlessPlatform();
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
    bool stopRequested() const { return m_stopRequested; }

private:
    void onStopRequest();

    QPointer<QWidget> m_mainWindow;
    bool m_stopRequested = false;
};
