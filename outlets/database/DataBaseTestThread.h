#pragma once

#include "PlaylistTable.h"
#include "PostedCalls.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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

    Report m_report;
    Finished m_finished;
    // The test's steps, run on this object's thread.
    PostedCalls *m_steps = new PostedCalls(this);
    std::mutex m_mutex;
    PlaylistTable *m_table = nullptr; // while the thread uses it
    bool m_aborted = false;
    bool m_ended = false;
    std::condition_variable m_endedChanged;
    std::unique_ptr<QThread> m_thread;
};
