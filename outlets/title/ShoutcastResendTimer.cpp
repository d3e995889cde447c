#include "ShoutcastResendTimer.h"

#include <limits>

ShoutcastResendTimer::ShoutcastResendTimer(QObject *parent, std::chrono::milliseconds minute,
                                           TimerClock *clock)
    : QObject(parent)
    , m_minute(minute)
    // Minutes need no millisecond precision; a coarse timer wakes the system less.
    , m_countdown(clock, Qt::CoarseTimer, this) {
    connect(&m_countdown, &Countdown::Due, this, &ShoutcastResendTimer::OnTimeout);
}

void ShoutcastResendTimer::SetMinutes(int minutes) {
    const qint64 most = std::numeric_limits<int>::max() / std::max<qint64>(1, m_minute.count());
    minutes = static_cast<int>(std::clamp<qint64>(minutes, 0, most));
    if (minutes == m_minutes)
        return;
    m_minutes = minutes;
    Restart();
}

void ShoutcastResendTimer::Sent(const QString &song) {
    m_song = song;
    Restart();
}

void ShoutcastResendTimer::Stop() {
    m_song.clear();
    m_countdown.Stop();
}

void ShoutcastResendTimer::Ended(const QString &song) {
    if (song == m_song)
        Restart();
}

void ShoutcastResendTimer::Restart() {
    if (m_minutes > 0 && !m_song.isEmpty())
        m_countdown.Start(m_minutes * m_minute);
    else
        m_countdown.Stop();
}

void ShoutcastResendTimer::OnTimeout() {
    const QString song = m_song;
    Q_EMIT Due(song);
    // A handler may have called Sent() or Stop(); only an untouched count starts again.
    if (!m_countdown.IsActive())
        Restart();
}
