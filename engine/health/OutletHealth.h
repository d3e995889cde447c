#pragma once

#include "HealthEvent.h"
#include "HealthLogFile.h"

#include <QList>
#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>

// How one outlet stands: its light and the times behind it.
struct OutletStatus {
    enum class Light { Off, Ok, Failed };
    Light light = Light::Off;
    QDateTime lastSuccess;
    QDateTime lastFailure;
    QString failureText; // the text of the last failure
    // When the outlet tries its failed job again; null while it does not
    // mean to. Not kept in the history file: a restart drops the retry.
    QDateTime retryAt;
};

// The health of the outlets, without widgets: the history of every result,
// error and database message (newest first, at most Capacity kept), the state
// of each outlet's light, the rows waiting for the database, and the history
// file that brings all of it back after a restart.
class OutletHealth : public QObject {
    Q_OBJECT
public:
    // One thousand lines are hours of a busy station, enough to see what went
    // wrong overnight; the file keeps more.
    static constexpr int Capacity = 1000;

    // `file` (may be null: memory only) receives every event; what it already
    // holds is read back at once. `clock` gives the time of new events.
    explicit OutletHealth(std::unique_ptr<HealthLogFile> file = nullptr,
                          std::function<QDateTime()> clock = nullptr, QObject *parent = nullptr);
    ~OutletHealth() override;

    // Records an event that happens now. A failure that repeats the outlet's
    // standing failure word for word is recorded only when `repeat` is true,
    // so a check made on every tick does not flood the history.
    void Record(Outlet outlet, Outcome outcome, const QString &text, bool repeat = true);

    // Newest first.
    const std::deque<HealthEvent> &History() const { return m_history; }
    OutletStatus Status(Outlet outlet) const;

    // The outlet runs its failed job again at `at` (see OutletResult::retryAt).
    // Its next success or failure ends that.
    void SetRetryAt(Outlet outlet, const QDateTime &at);

    // Rows waiting in the database queue; -1 while no queue reports a count.
    int QueuedRows() const { return m_queuedRows; }
    void SetQueuedRows(int rows);

    // Why the history file could not be written, once it could not; empty
    // while it can (or there is none).
    QString FileError() const { return m_fileError; }

    // One event as a line of copied text: date and time, outlet, outcome, text.
    static QString LineOf(const HealthEvent &event);

Q_SIGNALS:
    // After each new event.
    void Recorded(const HealthEvent &event);
    // A light, its times, its retry or the queue count changed.
    void StatusChanged(Outlet outlet);

private:
    void Apply(const HealthEvent &event);
    void Keep(HealthEvent event);

    std::unique_ptr<HealthLogFile> m_file;
    std::function<QDateTime()> m_clock;
    std::deque<HealthEvent> m_history;
    std::map<Outlet, OutletStatus> m_status;
    int m_queuedRows = -1;
    QString m_fileError;
};
