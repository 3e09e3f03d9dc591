#pragma once

#include "model/CaptureWindow.h"

#include <QObject>
#include <QTimer>
#include <functional>

struct Settings;

// Follows the capture schedule: knows whether its window is open now, and keeps one timer set
// for the next change. The plan is made again by that timer, when the schedule's settings change
// and when the wall clock jumps.
class CaptureSchedule : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // settings are the program's, read at each plan; they outlive the schedule.
    CaptureSchedule(const Settings& settings, Clock clock, QObject* parent = nullptr);

    // From now on the schedule is followed: planned at once, then at each change.
    void start();
    bool started() const { return m_started; }
    // Reads the clock: the window now and the timer for its next change. Nothing before start().
    void plan();
    const CaptureWindow& window() const { return m_window; }

    // The longest wait of the timer: without a change in sight (a polar night) the plan is
    // made again once a day.
    static constexpr int kLongestWaitMs = 24 * 3600 * 1000;

signals:
    // Each plan, with the window as it is now.
    void planned(const CaptureWindow& window);

private:
    const Settings& m_settings;
    Clock m_clock;
    QTimer m_timer;
    CaptureWindow m_window;
    bool m_started = false;
};
