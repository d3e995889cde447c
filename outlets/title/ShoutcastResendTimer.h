#pragma once

#include "Countdown.h"

#include <QObject>
#include <QString>

#include <chrono>

// Keeps the title on the server fresh: a stream whose source reconnects shows
// no title until the next update, which may be a whole song away. After each
// update it counts "ResendMinutes" and then asks for the same song again, and
// again every as many minutes, until the next update, Stop(), or 0 minutes.
//
// The engine calls Sent() when it hands out each automatic update (the delay
// timer's), not "Manual update", whose text is a test rather than the song on
// air, and Stop() wherever it switches the delay timer off. On Due() it sends
// the song as an automatic update would. The update runs on a thread of its
// own: when one of the song on air ends, the engine calls Ended().
class ShoutcastResendTimer : public QObject {
    Q_OBJECT
public:
    // `minute` is the length of one minute; tests shorten it. `clock` (null:
    // the steady clock) decides when the minutes have passed; it is not owned
    // and must outlive the timer.
    explicit ShoutcastResendTimer(QObject *parent = nullptr,
                                  std::chrono::milliseconds minute = std::chrono::minutes(1),
                                  TimerClock *clock = nullptr);

    // Minutes between resends; 0 or less is off. More than the timer can hold
    // (35,791 minutes, its 32-bit millisecond limit) counts as that many. A
    // new value restarts a running count from now; the same one changes nothing.
    void SetMinutes(int minutes);
    int Minutes() const { return m_minutes; }

    // An update of `song` has just been sent, whatever its outcome: remember
    // it and count from now. An empty song (no song on air) stops resending.
    void Sent(const QString &song);

    // Forgets the song: nothing is resent until the next Sent().
    void Stop();

    // An update or resend of `song` handed out earlier has just ended. While
    // the timer still counts for that song the count starts again from now,
    // so a slow update does not bring the next one closer; an update of a song
    // since replaced, or one that ends after Stop(), changes nothing.
    void Ended(const QString &song);

    bool IsCounting() const { return m_countdown.IsActive(); }
    const QString &Song() const { return m_song; }

Q_SIGNALS:
    // The minutes have passed: send `song` again. The count restarts once the
    // handlers have returned (and again at Ended()).
    void Due(const QString &song);

private:
    void Restart();
    void OnTimeout();

    std::chrono::milliseconds m_minute;
    Countdown m_countdown;
    int m_minutes = 0;
    QString m_song;
};
