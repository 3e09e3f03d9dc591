#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when the wall clock was set (by hand, by time synchronisation, or caught up after the
// machine slept), so that what was planned by the wall clock can be planned again. Timers count
// elapsed time and never notice such a jump.
class ClockJump : public QObject
{
    Q_OBJECT
public:
    explicit ClockJump(QObject* parent = nullptr);
    ~ClockJump() override;

signals:
    void jumped();

private:
    bool arm();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
