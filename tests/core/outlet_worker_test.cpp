// One outlet's thread: jobs run one at a time, off the caller's thread, and
// while one runs the newest waiting job wins.
#include "OutletWorker.h"

#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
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

} // namespace
