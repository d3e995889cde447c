#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One outlet's own thread: runs its jobs one at a time, so a slow or silent
// peer holds only this outlet. A job is an immutable value (the bytes and the
// name, the song); it carries everything the outlet needs.
//
// Newest wins: while a job runs, one more may wait; a newer one replaces it
// and Submit hands the replaced one back, for the caller to record as
// skipped. An upload of an outdated playlist helps nobody.
template <class Job> class OutletWorker {
public:
    struct Hooks {
        // On the worker's thread, before its first job: makes the objects
        // that must live there (a client's sockets).
        std::function<void()> begin;
        // On the worker's thread: one job.
        std::function<void(const Job &)> run;
        // On the worker's thread, after its last job: destroys them.
        std::function<void()> end;
    };

    explicit OutletWorker(Hooks hooks)
        : m_hooks(std::move(hooks)) {
        m_thread.reset(QThread::create([this] { Loop(); }));
        m_thread->start();
    }
    ~OutletWorker() { Stop(); }
    OutletWorker(const OutletWorker &) = delete;
    OutletWorker &operator=(const OutletWorker &) = delete;

    // Hands `job` to the thread. Returns the job it replaced, when one was
    // waiting; nothing is queued once Stop() was called.
    std::optional<Job> Submit(Job job) {
        std::optional<Job> replaced;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return job;
            replaced = std::exchange(m_waiting, std::move(job));
        }
        m_wake.notify_one();
        return replaced;
    }

    // True while no job runs and none waits.
    bool Idle() const {
        const std::lock_guard lock(m_mutex);
        return !m_running && !m_waiting;
    }

    // No further job starts; a waiting one is dropped. Waits for the running
    // one to end (the caller aborts its peer first when it must not wait).
    void Stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_waiting.reset();
        }
        m_wake.notify_one();
        if (m_thread && m_thread->isRunning())
            m_thread->wait();
    }

private:
    void Loop() {
        if (m_hooks.begin)
            m_hooks.begin();
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_running = false;
                m_wake.wait(lock, [this] { return m_stopping || m_waiting.has_value(); });
                if (m_stopping)
                    break;
                job = std::move(*m_waiting);
                m_waiting.reset();
                m_running = true;
            }
            m_hooks.run(job);
        }
        if (m_hooks.end)
            m_hooks.end();
    }

    Hooks m_hooks;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_waiting;
    bool m_running = false;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
