#include "ShoutcastResendTimer.h"

#include <limits>

ShoutcastResendTimer::ShoutcastResendTimer(QObject *parent, std::chrono::milliseconds minute)
    : QObject(parent)
    , m_minute(minute)
    , m_timer(this) {
    m_timer.setSingleShot(true);
    // Minutes need no millisecond precision; a coarse timer wakes the system less.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ShoutcastResendTimer::OnTimeout);
}

void ShoutcastResendTimer::SetMinutes(int minutes) {
    const qint64 most = std::numeric_limits<int>::max() / std::max<qint64>(1, m_minute.count());
    minutes = static_cast<int>(std::clamp<qint64>(minutes, 0, most));
    if (minutes == m_minutes)
        return;
    m_minutes = minutes;
    m_timer.setInterval(static_cast<int>(minutes * m_minute.count()));
    Restart();
}

void ShoutcastResendTimer::Sent(const QString &song) {
    m_song = song;
    Restart();
}

void ShoutcastResendTimer::Stop() {
    m_song.clear();
    m_timer.stop();
}

void ShoutcastResendTimer::Restart() {
    if (m_minutes > 0 && !m_song.isEmpty())
        m_timer.start();
    else
        m_timer.stop();
}

void ShoutcastResendTimer::OnTimeout() {
    const QString song = m_song;
    Q_EMIT Due(song);
    // A handler may have called Sent() or Stop(); only an untouched count starts again.
    if (!m_timer.isActive())
        Restart();
}
