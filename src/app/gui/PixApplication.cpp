/*
 * Provides the application object. It reports standard exceptions that escape event delivery,
 * picks the offscreen platform when no display is set, and turns stop signals into a normal window
 * close. Stop signals are blocked from the start of main. installSignalHandlers then routes them
 * through a socket pair: the handler only writes a byte, and a socket notifier calls onStopRequest
 * on the event loop. A stop request is remembered, so a main window or stop action registered
 * later is closed or run at once.
 */
#include "app/gui/PixApplication.h"

#include "intl/gui/ErrorReport.h"

#include "intl/ErrorTexts.h"
#include "platform/PixError.h"
#include "platform/gui/MessageBoxes.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The signal handler writes to index 0 and the notifier reads index 1; both stay -1 when the pair
// could not be made.
int g_signalFds[2] = {-1, -1};

// Runs in signal context, so it only writes one byte and leaves all the work to onStopRequest on
// the event loop.
void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFds[0], &b, 1);
}
} // namespace

PixApplication::PixApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PixApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportError(e);
    }
    // Reached only after an exception was reported; the event then counts as not handled.
    return false;
}

bool PixApplication::chooseHeadlessPlatform()
{
    // Any of these means there is a display or an explicit platform choice, and that is left as it
    // is.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

namespace {
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void PixApplication::blockStopSignals()
{
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void PixApplication::installSignalHandlers()
{
    // Ignored so that writing to a closed connection returns an error instead of ending the
    // program.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = stopSignals();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) == 0) {
        auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &PixApplication::onStopRequest);
        struct sigaction sa
        {
        };
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART restarts system calls that a stop signal interrupts instead of making them
        // fail.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    // A request that came meanwhile is delivered now; without the pipe, the default action ends
    // the program rather than leaving it deaf to stop requests.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void PixApplication::onStopRequest()
{
    char bytes[64];
    // Drains up to 64 pending bytes at once; several signals in a row only set the same flag
    // again.
    [[maybe_unused]] const auto n = ::read(g_signalFds[1], bytes, sizeof bytes);
    m_stopRequested = true;
    // A box waiting for an answer during the start would hold the start, and the stop, forever.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    // The close is queued so it runs after this handler returns; the QPointer is null if the
    // window has already gone.
    if (m_mainWindow)
        QMetaObject::invokeMethod(m_mainWindow.data(), &QWidget::close, Qt::QueuedConnection);
    else if (m_stopAction)
        QMetaObject::invokeMethod(this, m_stopAction, Qt::QueuedConnection);
}

void PixApplication::setStopAction(std::function<void()> stop)
{
    m_stopAction = std::move(stop);
    // Covers a stop signal that arrived before the action was set.
    if (m_stopRequested && m_stopAction)
        QMetaObject::invokeMethod(this, m_stopAction, Qt::QueuedConnection);
}

void PixApplication::setMainWindow(QWidget* window)
{
    m_mainWindow = window;
    if (m_stopRequested && m_mainWindow)
        QMetaObject::invokeMethod(m_mainWindow.data(), &QWidget::close, Qt::QueuedConnection);
}
