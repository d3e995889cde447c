// The resend timer that keeps the title fresh. When it is due is decided by a
// clock the test moves; one case shows it resending by itself on the steady
// clock, with a minute shortened to 50 ms.
#include "ManualClock.h"
#include "ShoutcastResendTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Bounds a wait for a signal that is due; how long it takes is not checked.
constexpr int Generous = 10'000;

QString SongOf(const QSignalSpy &spy, qsizetype index) {
    return spy.at(index).at(0).toString();
}

class ShoutcastResendTimerTest : public ::testing::Test {
protected:
    ManualClock clock;
    ShoutcastResendTimer timer{nullptr, minutes(1), &clock};
    QSignalSpy due{&timer, &ShoutcastResendTimer::Due};
};

TEST_F(ShoutcastResendTimerTest, ResendsTheLastSongEveryIntervalUntilTheNextUpdate) {
    timer.SetMinutes(3);

    timer.Sent(QStringLiteral("A - One"));
    clock.Advance(minutes(3) - milliseconds(1));
    EXPECT_EQ(due.size(), 0); // not before its minutes are up
    clock.Advance(milliseconds(1));
    ASSERT_EQ(due.size(), 1);
    clock.Advance(minutes(3));
    ASSERT_EQ(due.size(), 2);
    EXPECT_EQ(SongOf(due, 0), QStringLiteral("A - One"));
    EXPECT_EQ(SongOf(due, 1), QStringLiteral("A - One"));

    // A new update replaces the song and counts from now.
    clock.Advance(minutes(2));
    timer.Sent(QStringLiteral("B - Two"));
    clock.Advance(minutes(2));
    EXPECT_EQ(due.size(), 2);
    clock.Advance(minutes(1));
    ASSERT_EQ(due.size(), 3);
    EXPECT_EQ(SongOf(due, 2), QStringLiteral("B - Two"));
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
        {"stopped while the update was under way",
         [](ShoutcastResendTimer &t) {
             t.SetMinutes(2);
             t.Sent(QStringLiteral("A"));
             t.Stop();
             t.Ended(QStringLiteral("A"));
         }},
    };
    for (const auto &c : cases) {
        ManualClock clock;
        ShoutcastResendTimer timer(nullptr, minutes(1), &clock);
        QSignalSpy due(&timer, &ShoutcastResendTimer::Due);
        c.act(timer);
        EXPECT_FALSE(timer.IsCounting()) << c.name;
        clock.Advance(minutes(5));
        EXPECT_EQ(due.size(), 0) << c.name;
    }
}

TEST_F(ShoutcastResendTimerTest, SwitchedOnAgainItResendsTheRememberedSong) {
    timer.Sent(QStringLiteral("Kept"));
    EXPECT_FALSE(timer.IsCounting());
    clock.Advance(minutes(10));
    timer.SetMinutes(2);
    EXPECT_TRUE(timer.IsCounting());
    clock.Advance(minutes(2));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(SongOf(due, 0), QStringLiteral("Kept"));
}

TEST_F(ShoutcastResendTimerTest, AHandlerThatSendsOrStopsIsRespected) {
    timer.SetMinutes(2);
    int calls = 0;
    QObject::connect(&timer, &ShoutcastResendTimer::Due, [&](const QString &) {
        // The first resend's update takes half a minute and brings a new
        // song; the second finds the song gone from the air.
        if (++calls == 1) {
            clock.Advance(seconds(30));
            timer.Sent(QStringLiteral("B"));
        } else {
            timer.Stop();
        }
    });
    timer.Sent(QStringLiteral("A"));
    clock.Advance(minutes(2));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(SongOf(due, 0), QStringLiteral("A"));
    // Counted from the handler's Sent(), half a minute after the resend.
    clock.Advance(minutes(2) - milliseconds(1));
    EXPECT_EQ(due.size(), 1);
    clock.Advance(milliseconds(1));
    ASSERT_EQ(due.size(), 2);
    EXPECT_EQ(SongOf(due, 1), QStringLiteral("B"));
    EXPECT_FALSE(timer.IsCounting());
    clock.Advance(minutes(10));
    EXPECT_EQ(due.size(), 2);
}

// The count starts again once the handlers have returned, so a slow update
// does not bring the next one closer.
TEST_F(ShoutcastResendTimerTest, TheNextCountStartsAfterTheHandlersReturn) {
    timer.SetMinutes(2);
    QObject::connect(&timer, &ShoutcastResendTimer::Due,
                     [&](const QString &) { clock.Advance(seconds(30)); });
    timer.Sent(QStringLiteral("A"));
    clock.Advance(minutes(2));
    ASSERT_EQ(due.size(), 1);
    EXPECT_TRUE(timer.IsCounting());
    clock.Advance(minutes(2) - milliseconds(1));
    EXPECT_EQ(due.size(), 1);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(due.size(), 2);
}

// The update runs on a thread of its own: the count starts again when the
// update of its song ends, so a slow update does not bring the next resend
// closer; the end of an update of another song changes nothing.
TEST_F(ShoutcastResendTimerTest, TheCountStartsAgainWhenTheUpdateOfItsSongEnds) {
    timer.SetMinutes(2);
    timer.Sent(QStringLiteral("A"));
    clock.Advance(seconds(30));
    timer.Ended(QStringLiteral("A"));
    clock.Advance(minutes(2) - milliseconds(1));
    EXPECT_EQ(due.size(), 0);
    clock.Advance(milliseconds(1));
    ASSERT_EQ(due.size(), 1);

    clock.Advance(seconds(30));
    timer.Ended(QStringLiteral("Old"));
    clock.Advance(minutes(1) + seconds(30));
    EXPECT_EQ(due.size(), 2);
    EXPECT_EQ(SongOf(due, 1), QStringLiteral("A"));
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

// Without a clock of the test's own it counts on the steady clock and resends
// by itself, from the event loop, never before its minutes.
TEST(ShoutcastResendTimer, ResendsByItselfOnTheSteadyClock) {
    ShoutcastResendTimer timer(nullptr, milliseconds(50));
    QSignalSpy due(&timer, &ShoutcastResendTimer::Due);
    timer.SetMinutes(2);
    QElapsedTimer elapsed;
    elapsed.start();
    timer.Sent(QStringLiteral("A - One"));
    ASSERT_TRUE(due.wait(Generous));
    EXPECT_GE(elapsed.elapsed(), 100);
    EXPECT_EQ(SongOf(due, 0), QStringLiteral("A - One"));
    ASSERT_TRUE(due.wait(Generous)); // and again
    EXPECT_GE(elapsed.elapsed(), 200);
}

} // namespace
