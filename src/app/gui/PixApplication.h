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
    // SIGTERM and SIGINT close the main window the normal way.
    void installSignalHandlers(const QPointer<QWidget>* mainWindow);
};

// Shows an escaped error's text the way the default report does.
void reportError(const std::exception& e);
