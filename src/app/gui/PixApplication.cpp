#include "app/gui/PixApplication.h"

#include "app/gui/MessageBoxes.h"
#include "platform/PixError.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalFds[2] = {-1, -1};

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
    return false;
}

void reportError(const std::exception& e)
{
    const auto* pix = dynamic_cast<const PixError*>(&e);
    MessageBoxes::error(QApplication::activeWindow(), pix ? pix->text() : QString::fromLocal8Bit(e.what()));
}

void PixApplication::chooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void PixApplication::installSignalHandlers(const QPointer<QWidget>* mainWindow)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [mainWindow] {
        char b;
        [[maybe_unused]] const auto n = ::read(g_signalFds[1], &b, 1);
        if (QWidget* window = *mainWindow)
            window->close();
        else
            QApplication::quit();
    });
    struct sigaction sa
    {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
