// Which signal does what: SIGTERM and SIGINT close; SIGHUP reads the settings
// again where the program can, and closes where it cannot or the window asks
// it to, instead of the default that kills it without saving; SIGUSR1 (sent by
// oravine --set) reads the settings again and never closes or kills.
#include "SignalCloser.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

constexpr auto Reloads = SignalCloser::HangUp::Reloads;
constexpr auto Closes = SignalCloser::HangUp::Closes;

struct Counts {
    int closes = 0;
    int reloads = 0;
};

TEST(SignalCloser, EachSignalRunsItsCallbackOnTheMainThread) {
    struct Case {
        const char *name;
        bool withReload;
        SignalCloser::HangUp hangUp;
        std::vector<int> raised;
        int closes;
        int reloads;
    };
    const Case cases[] = {
        {"terminate", true, Reloads, {SIGTERM}, 1, 0},
        {"interrupt", true, Reloads, {SIGINT}, 1, 0},
        {"hang-up reads the settings again", true, Reloads, {SIGHUP}, 0, 1},
        {"hang-up without a reload closes", false, Reloads, {SIGHUP}, 1, 0},
        {"hang-up closes where it is told to", true, Closes, {SIGHUP}, 1, 0},
        {"a close that comes with a hang-up wins", true, Reloads, {SIGHUP, SIGTERM}, 1, 0},
        {"user signal 1 reads the settings again", true, Reloads, {SIGUSR1}, 0, 1},
        {"user signal 1 reads again where hang-up closes", true, Closes, {SIGUSR1}, 0, 1},
        // Without a reload it is ignored, not fatal: the close after it is all that runs.
        {"user signal 1 without a reload does nothing", false, Reloads, {SIGUSR1, SIGTERM}, 1, 0},
    };
    for (const Case &c : cases) {
        Counts counts;
        {
            std::function<void()> reload;
            if (c.withReload)
                reload = [&counts] { ++counts.reloads; };
            const SignalCloser closer([&counts] { ++counts.closes; }, reload, c.hangUp);
            // Raised together: the handler only notes them, the loop runs them.
            for (const int signal : c.raised)
                ::raise(signal);
            EXPECT_EQ(counts.closes + counts.reloads, 0) << c.name;
            EXPECT_TRUE(QTest::qWaitFor([&] { return counts.closes + counts.reloads > 0; }, 5000))
                << c.name;
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(counts.closes, c.closes) << c.name;
        EXPECT_EQ(counts.reloads, c.reloads) << c.name;
    }
}

TEST(SignalCloser, RepeatedHangUpsEachReadAgain) {
    Counts counts;
    const SignalCloser closer([&counts] { ++counts.closes; }, [&counts] { ++counts.reloads; });
    for (int expected = 1; expected <= 3; ++expected) {
        ::raise(SIGHUP);
        EXPECT_TRUE(QTest::qWaitFor([&] { return counts.reloads == expected; }, 5000)) << expected;
    }
    EXPECT_EQ(counts.closes, 0);
}

TEST(SignalCloser, UserSignalOneAfterTheEndDoesNotKill) {
    {
        const SignalCloser closer([] {}, [] {});
    }
    // The copy is saving and ending: a late --set must not kill it.
    ::raise(SIGUSR1);
    struct sigaction now {};
    ::sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

} // namespace
