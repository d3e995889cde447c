// The Shoutcast delay timer: interval from the Delay field, switching, firing once.
#include "OravineError.h"
#include "ShoutcastDelayTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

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

TEST(ShoutcastDelayTimer, FiresOncePerSwitchingOnAndIsOffAfterwards) {
    ShoutcastDelayTimer timer;
    QSignalSpy fired(&timer, &ShoutcastDelayTimer::Fired);
    bool enabledDuringHandler = false;
    QObject::connect(&timer, &ShoutcastDelayTimer::Fired,
                     [&] { enabledDuringHandler = timer.IsEnabled(); });

    // Delay 0 sends at once on switching on, and only once.
    timer.SetDelayText(QStringLiteral("0"));
    timer.SetEnabled(true);
    ASSERT_TRUE(fired.wait(1000));
    EXPECT_TRUE(enabledDuringHandler);
    EXPECT_FALSE(timer.IsEnabled());
    QTest::qWait(100);
    EXPECT_EQ(fired.size(), 1);

    // Switching on again fires again; switching off before the end cancels.
    timer.SetEnabled(true);
    ASSERT_TRUE(fired.wait(1000));
    EXPECT_EQ(fired.size(), 2);
    timer.SetDelayText(QStringLiteral("1"));
    timer.SetEnabled(true);
    QTest::qWait(300);
    timer.SetEnabled(false);
    QTest::qWait(1000);
    EXPECT_EQ(fired.size(), 2);
}

TEST(ShoutcastDelayTimer, SwitchingOnOrSameIntervalDoesNotPostponeButNewIntervalRestarts) {
    ShoutcastDelayTimer timer;
    QSignalSpy fired(&timer, &ShoutcastDelayTimer::Fired);
    timer.SetDelayText(QStringLiteral("1"));

    // A later change while counting (on again, same delay) does not move the tick.
    QElapsedTimer clock;
    clock.start();
    timer.SetEnabled(true);
    QTest::qWait(600);
    timer.SetEnabled(true);
    timer.SetDelayText(QStringLiteral("1"));
    ASSERT_TRUE(fired.wait(2000));
    EXPECT_LT(clock.elapsed(), 1500); // postponed would be 1600

    // A new interval restarts the count from the moment it is set.
    clock.restart();
    timer.SetEnabled(true);
    QTest::qWait(600);
    timer.SetDelayText(QStringLiteral("2"));
    timer.SetDelayText(QStringLiteral("1"));
    QTest::qWait(700); // 1.3 s after switching on, 0.7 s after the restart
    EXPECT_EQ(fired.size(), 1);
    ASSERT_TRUE(fired.wait(2000));
    EXPECT_GE(clock.elapsed(), 1550);
}

} // namespace
