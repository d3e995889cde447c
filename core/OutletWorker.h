#pragma once

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// How a job run through OutletWorker's `attempt` hook ended: done (it worked,
// or failed in a way no later try can mend), or to be tried again.
enum class OutletJobEnd { Done, TryAgain };

// A failed job's next run: when (local time, for the outlet to say) and how
// long the worker waits for it.
struct OutletRetry {
    QDateTime at;
    std::chrono::milliseconds wait{0};
};

// How long a worker waits before it runs a failed job again: `first` after
// the first failure, twice the last wait after each further one, at most
// `longest`. Ten seconds lets a restarting server come back; five minutes
// keeps a server that stays down from being called all the time.
struct RetryDelays {
    std::chrono::milliseconds first = std::chrono::seconds(10);
    std::chrono::milliseconds longest = std::chrono::minutes(5);

    // The wait after `previous` (zero: none yet).
    std::chrono::milliseconds After(std::chrono::milliseconds previous) const {
        if (previous <= std::chrono::milliseconds(0))
            return std::min(first, longest);
        return std::min(previous * 2, longest);
    }
};

// One outlet's own thread: runs its jobs one at a time, so a slow or silent
// peer holds only this outlet. A job is an immutable value (the bytes and the
// name, the song); it carries everything the outlet needs.
//
// Newest wins: while a job runs, one more may wait; a newer one replaces it
// and Submit hands the replaced one back, for the caller to record as
// skipped. An upload of an outdated playlist helps nobody.
//
// A job run through the `attempt` hook may ask to be tried again: after a
// failure the peer may mend (a server that is down, a network that drops),
// the job runs again after RetryDelays, until it works, a newer job replaces
// it or Stop() ends the wait. Without it, the outlet would show stale data
// until the next change, which may be long in coming.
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
        // Used instead of `run` when set: one job, which says whether it is
        // to be tried again.
        std::function<OutletJobEnd(const Job &)> attempt = nullptr;
        // On the worker's thread, when a job that asked to be tried again is
        // set to run once more.
        std::function<void(const Job &, const OutletRetry &)> retrying = nullptr;
    };

    explicit OutletWorker(Hooks hooks, RetryDelays delays = RetryDelays())
        : m_hooks(std::move(hooks))
        , m_delays(delays) {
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

    // The delays for the next failures (tests shorten them).
    void SetRetryDelays(RetryDelays delays) {
        const std::lock_guard lock(m_mutex);
        m_delays = delays;
    }

    // True while no job runs and none waits. A failed job waiting to be tried
    // again does not count: see RetryAt().
    bool Idle() const {
        const std::lock_guard lock(m_mutex);
        return !m_running && !m_waiting;
    }

    // When the failed job is run again; empty while none waits to be (also
    // while it runs again).
    std::optional<QDateTime> RetryAt() const {
        const std::lock_guard lock(m_mutex);
        return m_retryAt;
    }

    // No further job starts; a waiting one is dropped. Waits for the running
    // one to end (the caller aborts its peer first when it must not wait).
    void Stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_waiting.reset();
            m_retryAt.reset();
        }
        m_wake.notify_one();
        if (!m_thread)
            return;
        {
            // Told through our own lock: everything the thread did is then
            // seen by the caller, also by the race detector, which cannot see
            // into Qt's own wait for the thread.
            std::unique_lock lock(m_mutex);
            m_ended.wait(lock, [this] { return m_loopEnded; });
        }
        m_thread->wait();
    }

private:
    void Loop() {
        if (m_hooks.begin)
            m_hooks.begin();
        // The job that failed and waits to be tried again, when it is due, and
        // the delay that led there (zero: no failure since the last new job).
        std::optional<Job> failed;
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds delay{0};
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_running = false;
                const auto woken = [this] { return m_stopping || m_waiting.has_value(); };
                if (failed)
                    m_wake.wait_until(lock, due, woken);
                else
                    m_wake.wait(lock, woken);
                if (m_stopping)
                    break;
                m_retryAt.reset();
                if (m_waiting) {
                    // A newer job replaces the failed one and starts the
                    // delays afresh.
                    job = std::move(*m_waiting);
                    m_waiting.reset();
                    delay = std::chrono::milliseconds(0);
                } else {
                    job = std::move(*failed);
                }
                failed.reset();
                m_running = true;
            }
            if (!m_hooks.attempt) {
                m_hooks.run(job);
                continue;
            }
            if (m_hooks.attempt(job) == OutletJobEnd::Done) {
                delay = std::chrono::milliseconds(0);
                continue;
            }
            OutletRetry retry;
            {
                const std::lock_guard lock(m_mutex);
                // A job already waiting replaces this one at once.
                if (m_stopping || m_waiting)
                    continue;
                delay = m_delays.After(delay);
                retry = {QDateTime::currentDateTime().addMSecs(delay.count()), delay};
                due = std::chrono::steady_clock::now() + delay;
                m_retryAt = retry.at;
            }
            failed = std::move(job);
            if (m_hooks.retrying)
                m_hooks.retrying(*failed, retry);
        }
        // Let go before the end is told: its texts may share their data with
        // the caller's, who frees them once the end is told.
        failed.reset();
        if (m_hooks.end)
            m_hooks.end();
        // Told under the lock: the one waiting cannot go on, and destroy
        // what is told through, before this thread is done with it.
        const std::lock_guard lock(m_mutex);
        m_loopEnded = true;
        m_ended.notify_all();
    }

    Hooks m_hooks;
    mutable std::mutex m_mutex;
    RetryDelays m_delays; // under m_mutex
    std::condition_variable m_wake;
    std::optional<Job> m_waiting;
    std::optional<QDateTime> m_retryAt;
    bool m_running = false;
    bool m_stopping = false;
    std::condition_variable m_ended;
    bool m_loopEnded = false;
    std::unique_ptr<QThread> m_thread;
};
