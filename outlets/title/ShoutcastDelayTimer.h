#pragma once

#include "Countdown.h"

#include <QObject>
#include <QString>

// The delay between a processed change of the playout log and the Shoutcast
// update. Off at creation with an interval of 60000 ms. It acts only on a
// change of its on/off state; when it fires it emits Fired() and, once the
// handlers have returned, is off again (one update per switching on).
class ShoutcastDelayTimer : public QObject {
    Q_OBJECT
public:
    // `clock` (null: the steady clock) decides when the delay has passed; it
    // is not owned and must outlive the timer.
    explicit ShoutcastDelayTimer(QObject *parent = nullptr, TimerClock *clock = nullptr);

    // Sets the interval from the Delay field: whole seconds (ASCII digits only)
    // x 1000 ms. A new interval restarts a running countdown; the same one
    // changes nothing. Any other text, or a delay too long for the timer,
    // throws OravineError("'<text>' is not a valid integer value") and leaves
    // the interval as it was. A delay of 0 fires at once when switched on.
    void SetDelayText(const QString &text);

    // Switching on starts the countdown, switching off cancels it; setting
    // the state it already has changes nothing (a running countdown goes on).
    void SetEnabled(bool enabled);

    bool IsEnabled() const { return m_enabled; }
    int Interval() const { return m_interval; }

Q_SIGNALS:
    // The countdown ran out; the engine sends ShoutcastSong from here.
    void Fired();

private:
    void OnTimeout();

    Countdown m_countdown;
    int m_interval = 60000;
    bool m_enabled = false;
};
