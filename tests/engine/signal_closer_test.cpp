// Which signal does what: SIGTERM and SIGINT close; SIGHUP reads the settings
// again where the program can, and closes where it cannot, instead of the
// default that kills it without saving.
#include "SignalCloser.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

struct Counts {
    int closes = 0;
    int reloads = 0;
};

TEST(SignalCloser, EachSignalRunsItsCallbackOnTheMainThread) {
    struct Case {
        const char *name;
        bool withReload;
        std::vector<int> raised;
        int closes;
        int reloads;
    };
    const Case cases[] = {
        {"terminate", true, {SIGTERM}, 1, 0},
        {"interrupt", true, {SIGINT}, 1, 0},
        {"hang-up reads the settings again", true, {SIGHUP}, 0, 1},
        {"hang-up without a reload closes", false, {SIGHUP}, 1, 0},
        {"a close that comes with a hang-up wins", true, {SIGHUP, SIGTERM}, 1, 0},
    };
    for (const Case &c : cases) {
        Counts counts;
        {
            std::function<void()> reload;
            if (c.withReload)
                reload = [&counts] { ++counts.reloads; };
            const SignalCloser closer([&counts] { ++counts.closes; }, reload);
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

} // namespace
