#pragma once

#include "PlaylistTable.h"
#include "PostedCalls.h"
#include "SongQueue.h"
#include "SongRow.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// How the waiting rows are sent: at most batchRows rows a statement (and
// 256 KiB), and the retry timer, which starts at firstRetryMs after a failure
// and doubles up to longestRetryMs.
struct FlushTiming {
    int batchRows = 1000;
    int firstRetryMs = 60000;
    int longestRetryMs = 300000;
};

// Sends the waiting song rows to the server, oldest first, each with the date
// and hour it was queued with. Lives on a thread of its own: the server may
// hang a call for its 10 s connect limit, and the main thread must not wait.
// Its slots run on that thread; RequestFlush() and RequestStop() may be called
// from any thread. A failed attempt is retried by the timer (and by the next
// RequestFlush); rows leave the queue only once the server has taken them.
class DataBaseFlusher : public QObject {
    Q_OBJECT
public:
    // `queueFile` empty: rows come only through AddInMemory until SetQueueFile.
    DataBaseFlusher(QString queueFile, DataBaseParams params, FlushTiming timing);
    ~DataBaseFlusher() override;

    // Asks for an attempt on the flusher's thread; requests made while one is
    // already asked for are merged into it.
    void RequestFlush();
    // From any thread: runs `call` on the flusher's thread, after the calls
    // posted before it.
    void Post(std::function<void()> call) { m_calls->Post(std::move(call)); }
    // Makes the attempt under way stop after the current statement (a call
    // waiting on the server is broken off) and every later one do nothing.
    // Not to be called once Shutdown() may be running.
    void RequestStop();

    // On the flusher's own thread:
    void SetParams(const DataBaseParams &params);
    void SetQueueFile(const QString &queueFile);
    // A row the queue file could not take; sent after the file's rows, and
    // moved into the file as soon as it can be written.
    void AddInMemory(const SongRow &row, bool unanswered = false);
    // One attempt: sends rows in order until none wait, the server fails or a
    // stop was requested; then emits AttemptFinished (not when there was
    // nothing to send and nothing waited before).
    Q_INVOKABLE void Flush();
    // Closes the connections; call on the thread before it ends.
    void Shutdown();
    // From any thread: has the flusher's thread run Shutdown(), close its
    // connections and end its event loop; true once that is done, false when
    // `deadline` came first. What the thread did is then safe to read and
    // free here: its end is told through our own lock, which the race
    // detector sees, not only through Qt's thread end.
    bool ShutDownWithin(const QDeadlineTimer &deadline);

    qint64 InMemory() const { return qint64(m_memory.size()); }

Q_SIGNALS:
    void Message(const QString &message);
    // ok: no failure. saved: rows the server took in this attempt.
    void AttemptFinished(bool ok, const QString &error, qint64 waiting, int saved,
                         const QDateTime &savedAt);
    // Rows held in memory went into the queue file; `total`: all rows moved
    // there since the start.
    void ReturnedToFile(qint64 total);

private:
    // Called by name from another thread, so no functor of the caller's is
    // handed over.
    Q_INVOKABLE void ShutdownAndQuit();

    struct Batch {
        QList<QueuedSongRow> rows;
        bool fromMemory = false;
    };
    PlaylistTable &Table();
    SongQueue *Queue();
    bool NextBatch(Batch &batch, QString &fileError);
    void ReturnToFile();
    bool DropFront(const Batch &batch, int count);
    void MarkUnanswered(const Batch &batch, int count);
    bool SkipRowsAlreadyStored(Batch &batch, QString &error);
    qint64 Waiting();
    void Finish(bool ok, const QString &error, int saved);

    QString m_queueFile;
    DataBaseParams m_params;
    FlushTiming m_timing;
    std::unique_ptr<PlaylistTable> m_table;
    std::unique_ptr<SongQueue> m_queue;
    std::deque<QueuedSongRow> m_memory;
    // Rows of the file up to this id are in the table, though removing them
    // from the file failed; they are skipped, never sent twice.
    qint64 m_storedUpTo = 0;
    QTimer m_retry;
    int m_retryMs;
    qint64 m_lastWaiting = 0; // as last reported
    qint64 m_returned = 0;    // rows moved from memory into the file
    std::atomic<bool> m_flushAsked{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<PlaylistTable *> m_abortable{nullptr};

    PostedCalls *m_calls = new PostedCalls(this); // moves to the thread along with this

    std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_shutDown = false;
};
