// The resend timer that keeps the title fresh, with a minute shortened to 40 ms.
#include "ShoutcastResendTimer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::chrono::milliseconds Minute{40};

QString SongOf(const QSignalSpy &spy, qsizetype index) {
    return spy.at(index).at(0).toString();
}

TEST(ShoutcastResendTimer, ResendsTheLastSongEveryIntervalUntilTheNextUpdate) {
    ShoutcastResendTimer timer(nullptr, Minute);
    QSignalSpy due(&timer, &ShoutcastResendTimer::Due);
    timer.SetMinutes(3);

    timer.Sent(QStringLiteral("A - One"));
    QTest::qWait(static_cast<int>(2 * Minute.count()));
    EXPECT_EQ(due.size(), 0); // not before its minutes are up
    ASSERT_TRUE(due.wait(2000));
    ASSERT_TRUE(due.wait(2000));
    EXPECT_EQ(SongOf(due, 0), QStringLiteral("A - One"));
    EXPECT_EQ(SongOf(due, 1), QStringLiteral("A - One"));

    // A new update replaces the song and counts from now.
    timer.Sent(QStringLiteral("B - Two"));
    ASSERT_TRUE(due.wait(2000));
    EXPECT_EQ(SongOf(due, due.size() - 1), QStringLiteral("B - Two"));
}

TEST(ShoutcastResendTimer, NothingIsResentWhenOffStoppedOrWithoutASong) {
    const struct {
        const char *name;
        void (*act)(ShoutcastResendTimer &);
    } cases[] = {
        {"off (0 minutes, the default)",
         [](ShoutcastResendTimer &t) { t.Sent(QStringLiteral("A")); }},
        {"negative minutes",
         [](ShoutcastResendTimer &t) {
             t.SetMinutes(-5);
             t.Sent(QStringLiteral("A"));
         }},
        {"stopped",
         [](ShoutcastResendTimer &t) {
             t.SetMinutes(2);
             t.Sent(QStringLiteral("A"));
             t.Stop();
         }},
        {"no song on air",
         [](ShoutcastResendTimer &t) {
             t.SetMinutes(2);
             t.Sent(QStringLiteral("A"));
             t.Sent(QString());
         }},
        {"switched off while counting",
         [](ShoutcastResendTimer &t) {
             t.SetMinutes(2);
             t.Sent(QStringLiteral("A"));
             t.SetMinutes(0);
         }},
    };
    for (const auto &c : cases) {
        ShoutcastResendTimer timer(nullptr, Minute);
        QSignalSpy due(&timer, &ShoutcastResendTimer::Due);
        c.act(timer);
        EXPECT_FALSE(timer.IsCounting()) << c.name;
        QTest::qWait(static_cast<int>(5 * Minute.count()));
        EXPECT_EQ(due.size(), 0) << c.name;
    }
}

TEST(ShoutcastResendTimer, SwitchedOnAgainItResendsTheRememberedSong) {
    ShoutcastResendTimer timer(nullptr, Minute);
    QSignalSpy due(&timer, &ShoutcastResendTimer::Due);
    timer.Sent(QStringLiteral("Kept"));
    EXPECT_FALSE(timer.IsCounting());
    timer.SetMinutes(2);
    EXPECT_TRUE(timer.IsCounting());
    ASSERT_TRUE(due.wait(2000));
    EXPECT_EQ(SongOf(due, 0), QStringLiteral("Kept"));
}

TEST(ShoutcastResendTimer, AHandlerThatSendsOrStopsIsRespected) {
    ShoutcastResendTimer timer(nullptr, Minute);
    timer.SetMinutes(2);
    QSignalSpy due(&timer, &ShoutcastResendTimer::Due);
    int calls = 0;
    QObject::connect(&timer, &ShoutcastResendTimer::Due, [&](const QString &) {
        // The second resend's update finds the song gone from the air.
        if (++calls == 2)
            timer.Stop();
    });
    timer.Sent(QStringLiteral("A"));
    ASSERT_TRUE(due.wait(2000));
    ASSERT_TRUE(due.wait(2000));
    EXPECT_FALSE(timer.IsCounting());
    QTest::qWait(static_cast<int>(5 * Minute.count()));
    EXPECT_EQ(due.size(), 2);
}

TEST(ShoutcastResendTimer, MinutesAreHeldWithinTheTimersLimit) {
    ShoutcastResendTimer timer; // real minutes
    const struct {
        int minutes;
        int held;
    } cases[] = {{0, 0},
                 {-1, 0},
                 {1, 1},
                 {1440, 1440},
                 {35791, 35791},
                 {35792, 35791},
                 {std::numeric_limits<int>::max(), 35791}};
    for (const auto &c : cases) {
        timer.SetMinutes(c.minutes);
        EXPECT_EQ(timer.Minutes(), c.held) << c.minutes;
    }
}

} // namespace
