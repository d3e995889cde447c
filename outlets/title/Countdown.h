#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// The time the Shoutcast timers count by. Without one they use the system's
// steady clock; a test hands them a clock it moves itself, so "ten seconds
// later" is decided by that clock and not by how busy the machine is.
class TimerClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Time on a clock that never goes back; only differences mean anything.
    virtual std::chrono::nanoseconds Now() const = 0;

Q_SIGNALS:
    // The clock jumped forward: every countdown on it checks at once whether
    // it has run out.
    void Moved();
};

// One countdown at a time on a TimerClock. Start() counts `interval` from
// now, Stop() cancels; when the clock reaches the end, Due() is emitted once.
// A QTimer wakes it from the event loop (also for an interval of 0), and a
// test clock's Moved() at once; a wake-up before the end, as a coarse
// timer's may be, only sleeps again for what is left.
class Countdown : public QObject {
    Q_OBJECT
public:
    // `clock` (null: the steady clock) is not owned and must outlive this.
    // `type` is the wake-up timer's: a coarse one wakes the system less.
    explicit Countdown(TimerClock *clock, Qt::TimerType type, QObject *parent = nullptr);

    // Counts `interval` from now, replacing a running countdown.
    void Start(std::chrono::milliseconds interval);
    void Stop();
    // Counting, and not yet run out; false while Due()'s handlers run.
    bool IsActive() const { return m_end.has_value(); }

Q_SIGNALS:
    void Due();

private:
    std::chrono::nanoseconds Now() const;
    void Check();

    TimerClock *m_clock;
    Qt::TimerType m_type;
    QTimer m_wake;
    std::optional<std::chrono::nanoseconds> m_end;
};
