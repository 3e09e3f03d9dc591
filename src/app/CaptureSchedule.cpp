#include "app/CaptureSchedule.h"

#include "model/Settings.h"
#include "platform/ClockJump.h"

#include <algorithm>

CaptureSchedule::CaptureSchedule(const Settings& settings, Clock clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(std::move(clock)), m_timer(this)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early; a precise one costs nothing at one tick a change.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CaptureSchedule::plan);
    connect(new ClockJump(this), &ClockJump::jumped, this, &CaptureSchedule::plan);
}

void CaptureSchedule::start()
{
    m_started = true;
    plan();
}

void CaptureSchedule::plan()
{
    if (!m_started)
        return;
    const QDateTime now = m_clock();
    m_window = CaptureWindow::at(m_settings, now);
    if (m_settings.Schedule == 0) {
        m_timer.stop();
    } else {
        // Early by a few milliseconds, the plan finds the boundary ahead and waits what is left.
        const qint64 wait = m_window.until.isValid() ? now.msecsTo(m_window.until) : kLongestWaitMs;
        m_timer.start(int(std::clamp<qint64>(wait, 0, kLongestWaitMs)));
    }
    emit planned(m_window);
}
