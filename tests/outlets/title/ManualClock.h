#pragma once

#include "Countdown.h"

#include <chrono>

// A clock for the Shoutcast timers that moves only when the test moves it.
class ManualClock final : public TimerClock {
public:
    std::chrono::nanoseconds Now() const override { return m_now; }

    // Moves the clock on; every countdown that has run out by then fires
    // before this returns.
    void Advance(std::chrono::milliseconds step) {
        m_now += step;
        Q_EMIT Moved();
    }

private:
    std::chrono::nanoseconds m_now = std::chrono::hours(1);
};
