/*
 * Talks to systemd through sd_notify. Ready reports readiness and, when a watchdog is enabled,
 * starts a timer that pings it. Result keeps the latest outcome of each outlet and sends STATUS=
 * again, built by StatusText. ErrorStreamIsJournal checks whether file descriptor 2 is the stream
 * that JOURNAL_STREAM names.
 */
#include "ServiceManager.h"

#include <QTimer>

#include <sys/stat.h>
#include <systemd/sd-daemon.h>

ServiceManager::ServiceManager(QObject *parent)
    : QObject(parent) {}

void ServiceManager::Ready() {
    sd_notify(0, "READY=1");
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    // A ping from a timer of the main loop: when the loop hangs, the pings
    // stop and systemd restarts the service.
    m_watchdog = new QTimer(this);
    // usec / 2000 turns microseconds into half the interval in milliseconds: WATCHDOG_USEC
    // 30000000 gives 15000 ms; at least 1 ms, so a tiny value never gives a zero interval.
    m_watchdog->setInterval(std::max<int>(1, int(usec / 2000)));
    connect(m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
    m_watchdog->start();
}

void ServiceManager::Result(Outlet outlet, Outcome outcome, const QString &text) {
    // Notes and the window's results are neither kept nor sent.
    if (outcome == Outcome::Note || outlet == Outlet::Window)
        return;
    m_latest[outlet] = Latest{outcome, QDateTime::currentDateTime(), text};
    sd_notify(0, (QStringLiteral("STATUS=") + StatusText()).toUtf8().constData());
}

QString ServiceManager::StatusText() const {
    QStringList parts;
    // Outlets appear in LitOutlets order; one that has not reported yet is left out.
    for (const Outlet outlet : LitOutlets) {
        const auto found = m_latest.find(outlet);
        if (found == m_latest.end())
            continue;
        const Latest &latest = found->second;
        QString part = OutletName(outlet) +
                       (latest.outcome == Outcome::Success ? QStringLiteral(" ok ")
                                                           : QStringLiteral(" failing ")) +
                       latest.when.toString(QStringLiteral("HH:mm:ss"));
        // Only a failure carries its text: the first line, cut to 120 characters.
        if (latest.outcome == Outcome::Failure)
            part += QStringLiteral(": ") + latest.text.section(QLatin1Char('\n'), 0, 0).left(120);
        parts << part;
    }
    return parts.isEmpty() ? QStringLiteral("running, no result yet")
                           : parts.join(QStringLiteral("; "));
}

bool ServiceManager::ErrorStreamIsJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    // JOURNAL_STREAM is "device:inode"; without a colon, or with nothing before it, there is no
    // journal stream.
    if (colon <= 0)
        return false;
    struct stat info {};
    if (::fstat(2, &info) != 0)
        return false;
    // Standard error is the journal only when both numbers equal those of file descriptor 2.
    return stream.left(colon).toULongLong() == info.st_dev &&
           stream.mid(colon + 1).toULongLong() == info.st_ino;
}
