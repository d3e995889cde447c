#pragma once

#include "PlaylistTable.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

// One "Test Connection" on a thread of its own: connects with the settings
// given, checks the structure (creating what is missing) and disconnects, over
// a connection that belongs to that thread. A server that never answers holds
// only this thread. The progress messages and the outcome are handed to the
// thread this object lives on (its creator's), in the order they happened.
class DataBaseTestThread : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(const QString &message)>;
    // ok: connected and the structure is in place; otherwise `error` says why.
    using Finished = std::function<void(bool ok, const QString &error)>;

    // Starts at once.
    DataBaseTestThread(const DataBaseParams &params, Report report, Finished finished);
    // Breaks the test off (see Abort) and waits for its thread; what it has
    // not handed over yet is dropped.
    ~DataBaseTestThread() override;
    DataBaseTestThread(const DataBaseTestThread &) = delete;
    DataBaseTestThread &operator=(const DataBaseTestThread &) = delete;

    // From any thread: a call waiting on the server ends at once and the test
    // fails; a connect still in progress runs on to its 10 s limit first.
    void Abort();

private:
    void Run(const DataBaseParams &params);
    // On the test's thread: `step` runs on this object's thread.
    void Post(std::function<void()> step);
    // On this object's thread; called by name, so that no functor of the
    // test's thread goes through Qt's queue, which the race detector cannot
    // follow.
    Q_INVOKABLE void Deliver();

    Report m_report;
    Finished m_finished;
    // The hand-over goes through a list of our own under a std::mutex.
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_steps;
    PlaylistTable *m_table = nullptr; // while the thread uses it
    bool m_aborted = false;
    bool m_ended = false;
    std::condition_variable m_endedChanged;
    std::unique_ptr<QThread> m_thread;
};
