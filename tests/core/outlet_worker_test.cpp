// One outlet's thread: jobs run one at a time, off the caller's thread, and
// while one runs the newest waiting job wins.
#include "OutletWorker.h"

#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A job that waits until the test lets it end, so that the test decides
// what arrives while it runs.
class Gate {
public:
    void Enter(int job) {
        std::unique_lock lock(m_mutex);
        m_ran.push_back(job);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitForRuns(std::size_t runs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_ran.size() >= runs; });
    }
    std::vector<int> Ran() {
        const std::lock_guard lock(m_mutex);
        return m_ran;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_ran;
    bool m_open = false;
};

TEST(OutletWorker, WhileAJobRunsTheNewestWaitingOneWinsAndTheRestAreHandedBack) {
    Gate gate;
    Qt::HANDLE caller = QThread::currentThreadId();
    Qt::HANDLE runner = nullptr;
    OutletWorker<int> worker({nullptr,
                              [&](const int &job) {
                                  runner = QThread::currentThreadId();
                                  gate.Enter(job);
                              },
                              nullptr});
    EXPECT_TRUE(worker.Idle());
    EXPECT_FALSE(worker.Submit(1).has_value());
    ASSERT_TRUE(gate.WaitForRuns(1));
    EXPECT_FALSE(worker.Idle());

    // Nine more while the first runs: each replaces the one waiting.
    std::vector<int> skipped;
    for (int job = 2; job <= 10; ++job) {
        if (const std::optional<int> replaced = worker.Submit(job))
            skipped.push_back(*replaced);
    }
    EXPECT_EQ(skipped, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    gate.Open();
    ASSERT_TRUE(gate.WaitForRuns(2));
    worker.Stop();
    EXPECT_EQ(gate.Ran(), (std::vector<int>{1, 10}));
    EXPECT_NE(runner, caller);
    EXPECT_TRUE(worker.Idle());
    // Once stopped nothing is taken.
    EXPECT_EQ(worker.Submit(11), std::optional<int>(11));
}

TEST(OutletWorker, BeginAndEndRunOnTheWorkersThread) {
    Qt::HANDLE begin = nullptr;
    Qt::HANDLE run = nullptr;
    Qt::HANDLE end = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    {
        OutletWorker<int> worker({[&] { begin = QThread::currentThreadId(); },
                                  [&](const int &) {
                                      const std::lock_guard lock(mutex);
                                      run = QThread::currentThreadId();
                                      ran = true;
                                      done.notify_all();
                                  },
                                  [&] { end = QThread::currentThreadId(); }});
        worker.Submit(1);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return ran; }));
    }
    EXPECT_NE(run, QThread::currentThreadId());
    EXPECT_EQ(begin, run);
    EXPECT_EQ(end, run);
}

using std::chrono::milliseconds;

TEST(RetryDelays, StartAtTheFirstAndDoubleUpToTheLongest) {
    const RetryDelays station;
    EXPECT_EQ(station.first, std::chrono::seconds(10));
    EXPECT_EQ(station.longest, std::chrono::minutes(5));
    const struct {
        RetryDelays delays;
        milliseconds previous;
        milliseconds next;
    } cases[] = {
        {station, milliseconds(0), std::chrono::seconds(10)},
        {station, std::chrono::seconds(10), std::chrono::seconds(20)},
        {station, std::chrono::seconds(20), std::chrono::seconds(40)},
        {station, std::chrono::seconds(160), std::chrono::minutes(5)},
        {station, std::chrono::minutes(5), std::chrono::minutes(5)},
        {{milliseconds(7), milliseconds(5)}, milliseconds(0), milliseconds(5)},
    };
    for (const auto &row : cases)
        EXPECT_EQ(row.delays.After(row.previous), row.next)
            << row.previous.count() << " ms after " << row.delays.first.count() << " ms";
}

// What a worker with the attempt hook did: the jobs in the order they ran and
// the waits it announced before each retry. Job n fails its first `fails[n]` runs.
class Attempts {
public:
    explicit Attempts(std::map<int, int> fails)
        : m_fails(std::move(fails)) {}

    OutletWorker<int>::Hooks Hooks() {
        return {.begin = nullptr,
                .run = nullptr,
                .end = nullptr,
                .attempt =
                    [this](const int &job) {
                        const std::lock_guard lock(m_mutex);
                        m_ran.push_back(job);
                        return m_fails[job]-- > 0 ? OutletJobEnd::TryAgain : OutletJobEnd::Done;
                    },
                .retrying =
                    [this](const int &job, const OutletRetry &retry) {
                        const std::lock_guard lock(m_mutex);
                        m_retries.push_back({job, retry.wait});
                    }};
    }
    std::vector<int> Ran() {
        const std::lock_guard lock(m_mutex);
        return m_ran;
    }
    std::vector<std::pair<int, milliseconds>> Retries() {
        const std::lock_guard lock(m_mutex);
        return m_retries;
    }

private:
    std::mutex m_mutex;
    std::map<int, int> m_fails;
    std::vector<int> m_ran;
    std::vector<std::pair<int, milliseconds>> m_retries;
};

// Waits until `worker` has nothing to do, not even a retry.
bool Settled(const OutletWorker<int> &worker) {
    return WaitUntil([&] { return worker.Idle() && !worker.RetryAt(); }, 10000);
}

TEST(OutletWorker, AFailedJobRunsAgainWithDoublingWaitsUntilItWorks) {
    Attempts attempts(std::map<int, int>{{1, 6}, {2, 1}});
    OutletWorker<int> worker(attempts.Hooks(), {milliseconds(1), milliseconds(8)});
    worker.Submit(1);
    ASSERT_TRUE(WaitUntil([&] { return attempts.Ran().size() == 7; }));
    ASSERT_TRUE(Settled(worker));
    EXPECT_EQ(attempts.Ran(), std::vector<int>(7, 1));
    using Retry = std::pair<int, milliseconds>;
    EXPECT_EQ(attempts.Retries(), (std::vector<Retry>{{1, milliseconds(1)},
                                                      {1, milliseconds(2)},
                                                      {1, milliseconds(4)},
                                                      {1, milliseconds(8)},
                                                      {1, milliseconds(8)},
                                                      {1, milliseconds(8)}}));

    // A new job's failure starts the waits afresh.
    worker.Submit(2);
    ASSERT_TRUE(WaitUntil([&] { return attempts.Ran().size() == 9; }));
    ASSERT_TRUE(Settled(worker));
    EXPECT_EQ(attempts.Retries().back(), Retry(2, milliseconds(1)));
    EXPECT_EQ(attempts.Ran(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 2}));
}

TEST(OutletWorker, ANewerJobReplacesTheFailedOneWaitingToRunAgain) {
    // Job 1 fails for ever; the wait would outlast the test.
    Attempts attempts(std::map<int, int>{{1, 1000}});
    OutletWorker<int> worker(attempts.Hooks(), {std::chrono::hours(1), std::chrono::hours(1)});
    worker.Submit(1);
    ASSERT_TRUE(WaitUntil([&] { return worker.RetryAt().has_value(); }));
    // Waiting to run again is not work in hand: a caller waiting for the
    // worker to be idle is not held for an hour.
    EXPECT_TRUE(worker.Idle());
    // The failed job already told its result: it is not handed back as skipped.
    EXPECT_FALSE(worker.Submit(2).has_value());
    ASSERT_TRUE(Settled(worker));
    EXPECT_EQ(attempts.Ran(), (std::vector<int>{1, 2}));
    EXPECT_EQ(attempts.Retries().size(), 1u);
}

TEST(OutletWorker, AFailedJobIsNotRunAgainWhenANewerOneWaitsAlready) {
    // Job 1 holds until job 2 waits, then fails.
    Gate gate;
    std::vector<int> retried;
    OutletWorker<int> worker(
        {.begin = nullptr,
         .run = nullptr,
         .end = nullptr,
         .attempt =
             [&](const int &job) {
                 gate.Enter(job);
                 return job == 1 ? OutletJobEnd::TryAgain : OutletJobEnd::Done;
             },
         .retrying = [&](const int &job, const OutletRetry &) { retried.push_back(job); }},
        {milliseconds(1), milliseconds(1)});
    worker.Submit(1);
    ASSERT_TRUE(gate.WaitForRuns(1));
    worker.Submit(2);
    gate.Open();
    ASSERT_TRUE(gate.WaitForRuns(2));
    ASSERT_TRUE(Settled(worker));
    EXPECT_EQ(gate.Ran(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(retried.empty());
}

TEST(OutletWorker, AStopEndsTheWaitForARetryAtOnce) {
    Attempts attempts(std::map<int, int>{{1, 1000}});
    OutletWorker<int> worker(attempts.Hooks(), {std::chrono::hours(1), std::chrono::hours(1)});
    worker.Submit(1);
    ASSERT_TRUE(WaitUntil([&] { return worker.RetryAt().has_value(); }));
    QElapsedTimer stop;
    stop.start();
    worker.Stop();
    // Not the hour the retry would have waited.
    EXPECT_LT(stop.elapsed(), 10000);
    EXPECT_FALSE(worker.RetryAt().has_value());
    EXPECT_EQ(attempts.Ran(), std::vector<int>{1});
}

} // namespace
