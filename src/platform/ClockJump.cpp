#include "platform/ClockJump.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

ClockJump::ClockJump(QObject* parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0 || !arm()) {
        // Without it a jump is noticed at the next planned moment only; nothing else is lost.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClockJump::onReadable);
}

ClockJump::~ClockJump()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ClockJump::arm()
{
    // A wall-clock timer far away (the year 2200) that the kernel cancels whenever the clock is
    // set.
    itimerspec far{};
    far.it_value.tv_sec = 7258118400;
    return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

void ClockJump::onReadable()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    if (got < 0 && errno == ECANCELED) {
        arm();
        emit jumped();
    }
}
