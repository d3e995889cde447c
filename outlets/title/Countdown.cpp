#include "Countdown.h"

Countdown::Countdown(TimerClock *clock, Qt::TimerType type, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_type(type)
    , m_wake(this) {
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &Countdown::Check);
    if (m_clock)
        connect(m_clock, &TimerClock::Moved, this, &Countdown::Check);
}

std::chrono::nanoseconds Countdown::Now() const {
    if (m_clock)
        return m_clock->Now();
    return std::chrono::steady_clock::now().time_since_epoch();
}

void Countdown::Start(std::chrono::milliseconds interval) {
    m_end = Now() + interval;
    m_wake.setTimerType(m_type);
    m_wake.start(interval);
}

void Countdown::Stop() {
    m_end.reset();
    m_wake.stop();
}

void Countdown::Check() {
    if (!m_end)
        return;
    const std::chrono::nanoseconds left = *m_end - Now();
    if (left > std::chrono::nanoseconds::zero()) {
        // Woken early (a coarse timer may be, and a test clock need not move
        // with the wall clock): sleep again for what is left, to the millisecond.
        m_wake.setTimerType(Qt::PreciseTimer);
        m_wake.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        return;
    }
    Stop();
    Q_EMIT Due();
}
