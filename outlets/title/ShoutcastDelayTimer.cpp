#include "ShoutcastDelayTimer.h"

#include "OravineError.h"

#include <limits>

ShoutcastDelayTimer::ShoutcastDelayTimer(QObject *parent, TimerClock *clock)
    : QObject(parent)
    , m_countdown(clock, Qt::CoarseTimer, this) {
    connect(&m_countdown, &Countdown::Due, this, &ShoutcastDelayTimer::OnTimeout);
}

void ShoutcastDelayTimer::SetDelayText(const QString &text) {
    // Plain decimal digits only: the field takes digits, and a sign or blanks
    // pasted into it are not a delay. The timer holds at most INT_MAX ms.
    constexpr qint64 maxSeconds = std::numeric_limits<int>::max() / 1000;
    qint64 seconds = 0;
    bool valid = !text.isEmpty();
    for (const QChar c : text) {
        if (c < u'0' || c > u'9' || seconds > maxSeconds) {
            valid = false;
            break;
        }
        seconds = seconds * 10 + (c.unicode() - u'0');
    }
    if (!valid || seconds > maxSeconds)
        throw OravineError(QStringLiteral("'%1' is not a valid integer value").arg(text));

    const int interval = static_cast<int>(seconds * 1000);
    if (interval == m_interval)
        return;
    m_interval = interval;
    // A new interval restarts a running countdown, as a QTimer's does.
    if (m_countdown.IsActive())
        m_countdown.Start(std::chrono::milliseconds(m_interval));
}

void ShoutcastDelayTimer::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        m_countdown.Start(std::chrono::milliseconds(m_interval));
    else
        m_countdown.Stop();
}

void ShoutcastDelayTimer::OnTimeout() {
    // The timer stays on while the handlers run and goes off after them: one
    // update per switching on, also with an interval of 0.
    Q_EMIT Fired();
    SetEnabled(false);
}
