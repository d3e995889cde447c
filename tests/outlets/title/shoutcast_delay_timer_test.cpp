// The Shoutcast delay timer: interval from the Delay field, switching, firing
// once. When it fires is decided by a clock the test moves; one case shows the
// timer firing by itself on the steady clock.
#include "ManualClock.h"
#include "OravineError.h"
#include "ShoutcastDelayTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Bounds a wait for a signal that is due; how long it takes is not checked.
constexpr int Generous = 10'000;

TEST(ShoutcastDelayTimer, IntervalFromTheDelayText) {
    ShoutcastDelayTimer timer;
    EXPECT_EQ(timer.Interval(), 60000);
    EXPECT_FALSE(timer.IsEnabled());

    const struct {
        const char *text;
        int interval; // -1: rejected, interval unchanged
    } cases[] = {
        {"10", 10000},
        {"0", 0},
        {"007", 7000},
        {"2147483", 2147483000},
        {"", -1},
        {"abc", -1},
        {"-5", -1},
        {"+5", -1},
        {" 5", -1},
        {"5 ", -1},
        {"1.5", -1},
        {"2147484", -1},
        {"99999999999999999999", -1},
        {"５", -1},
    };
    int expected = timer.Interval();
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.interval >= 0) {
            EXPECT_NO_THROW(timer.SetDelayText(text)) << c.text;
            expected = c.interval;
        } else {
            try {
                timer.SetDelayText(text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const OravineError &error) {
                EXPECT_EQ(error.Message(), QLatin1Char('\'') + text +
                                               QStringLiteral("' is not a valid integer value"));
            }
        }
        EXPECT_EQ(timer.Interval(), expected) << c.text;
    }
}

TEST(ShoutcastDelayTimer, FiresWhenItsSecondsHavePassedAndNotBefore) {
    const struct {
        const char *delay;
        milliseconds interval;
    } cases[] = {{"1", seconds(1)}, {"10", seconds(10)}, {"2147483", seconds(2147483)}};
    for (const auto &c : cases) {
        ManualClock clock;
        ShoutcastDelayTimer timer(nullptr, &clock);
        QSignalSpy fired(&timer, &ShoutcastDelayTimer::Fired);
        timer.SetDelayText(QString::fromLatin1(c.delay));
        timer.SetEnabled(true);
        clock.Advance(c.interval - milliseconds(1));
        EXPECT_EQ(fired.size(), 0) << c.delay;
        EXPECT_TRUE(timer.IsEnabled()) << c.delay;
        clock.Advance(milliseconds(1));
        EXPECT_EQ(fired.size(), 1) << c.delay;
        EXPECT_FALSE(timer.IsEnabled()) << c.delay;
    }
}

TEST(ShoutcastDelayTimer, FiresOncePerSwitchingOnAndIsOffAfterwards) {
    ManualClock clock;
    ShoutcastDelayTimer timer(nullptr, &clock);
    QSignalSpy fired(&timer, &ShoutcastDelayTimer::Fired);
    bool enabledDuringHandler = false;
    QObject::connect(&timer, &ShoutcastDelayTimer::Fired,
                     [&] { enabledDuringHandler = timer.IsEnabled(); });

    // Delay 0 sends at once on switching on (from the event loop), and only once.
    timer.SetDelayText(QStringLiteral("0"));
    timer.SetEnabled(true);
    ASSERT_TRUE(fired.wait(Generous));
    EXPECT_TRUE(enabledDuringHandler);
    EXPECT_FALSE(timer.IsEnabled());
    clock.Advance(std::chrono::hours(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(fired.size(), 1);

    // Switching on again fires again; switching off before the end cancels.
    timer.SetEnabled(true);
    ASSERT_TRUE(fired.wait(Generous));
    EXPECT_EQ(fired.size(), 2);
    timer.SetDelayText(QStringLiteral("1"));
    timer.SetEnabled(true);
    clock.Advance(milliseconds(300));
    timer.SetEnabled(false);
    clock.Advance(milliseconds(1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(fired.size(), 2);
}

TEST(ShoutcastDelayTimer, SwitchingOnOrSameIntervalDoesNotPostponeButNewIntervalRestarts) {
    ManualClock clock;
    ShoutcastDelayTimer timer(nullptr, &clock);
    QSignalSpy fired(&timer, &ShoutcastDelayTimer::Fired);
    timer.SetDelayText(QStringLiteral("1"));

    // A later change while counting (on again, same delay) does not move the tick.
    timer.SetEnabled(true);
    clock.Advance(milliseconds(600));
    timer.SetEnabled(true);
    timer.SetDelayText(QStringLiteral("1"));
    clock.Advance(milliseconds(400)); // 1 s after switching on; postponed would be 1.6 s
    EXPECT_EQ(fired.size(), 1);

    // A new interval restarts the count from the moment it is set.
    timer.SetEnabled(true);
    clock.Advance(milliseconds(600));
    timer.SetDelayText(QStringLiteral("2"));
    timer.SetDelayText(QStringLiteral("1"));
    clock.Advance(milliseconds(700)); // 1.3 s after switching on, 0.7 s after the restart
    EXPECT_EQ(fired.size(), 1);
    clock.Advance(milliseconds(299));
    EXPECT_EQ(fired.size(), 1);
    clock.Advance(milliseconds(1)); // 1 s after the restart
    EXPECT_EQ(fired.size(), 2);
}

// Without a clock of the test's own the timer counts on the steady clock and
// fires by itself, from the event loop, never before its delay.
TEST(ShoutcastDelayTimer, FiresByItselfOnTheSteadyClock) {
    ShoutcastDelayTimer timer;
    QSignalSpy fired(&timer, &ShoutcastDelayTimer::Fired);
    timer.SetDelayText(QStringLiteral("1"));
    QElapsedTimer elapsed;
    elapsed.start();
    timer.SetEnabled(true);
    ASSERT_TRUE(fired.wait(Generous));
    EXPECT_GE(elapsed.elapsed(), 1000);
    EXPECT_FALSE(timer.IsEnabled());
}

} // namespace
