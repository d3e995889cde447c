#pragma once

#include "HealthEvent.h"

#include <QObject>
#include <QString>

#include <map>

class QTimer;

// What systemd expects of a service, when systemd runs it: "ready" once the
// engine runs (Type=notify), a STATUS= line with the latest result of each
// outlet (systemctl status), the watchdog pinged from the main loop (a hung
// main thread is restarted), and each line on standard error with its
// journal priority. Without systemd (no NOTIFY_SOCKET, no JOURNAL_STREAM)
// every call does nothing and the lines are as before.
class ServiceManager : public QObject {
    Q_OBJECT
public:
    explicit ServiceManager(QObject *parent = nullptr);

    // The engine runs: tells systemd, and starts pinging its watchdog at half
    // the interval it asks for (WATCHDOG_USEC).
    void Ready();

    // One result of an outlet; STATUS= is sent again with the latest of each.
    void Result(Outlet outlet, Outcome outcome, const QString &text);

    // The text STATUS= carries: "FTP ok 14:03:27; Title update failing
    // 14:05:00: Error, can't connect…" for the outlets that reported so far.
    QString StatusText() const;

    // True when standard error is the journal's stream (JOURNAL_STREAM names
    // it): a line then starts with its priority, "<3>" for an error, "<6>" for
    // the rest, which journald takes and removes.
    static bool ErrorStreamIsJournal();

private:
    struct Latest {
        Outcome outcome;
        QDateTime when;
        QString text;
    };
    std::map<Outlet, Latest> m_latest;
    QTimer *m_watchdog = nullptr;
};
