// One row per airing: when a save repeats the song of the last row while it is
// still on air, no second row is queued.
#include "DataBaseTestSupport.h"
#include "LoopbackPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(20, 0, 0));

// Each case's airing starts at this moment, and the new save comes secondsLater after it.
struct AiringCase {
    const char *name;
    bool hasLast;
    // A zero duration counts as unknown; the unknown_duration case expects a different airing even
    // one second later.
    std::chrono::milliseconds duration; // of the last row's song
    const char16_t *artist;
    const char16_t *title;
    qint64 secondsLater;
    bool same;
};

// Prints only the case name, so gtest reports name a failing case by it.
void PrintTo(const AiringCase &c, std::ostream *os) {
    *os << c.name;
}

class AiringRuleTest : public ::testing::TestWithParam<AiringCase> {};

TEST_P(AiringRuleTest, DecidesWhetherTheSongIsTheSameAiring) {
    const AiringCase &c = GetParam();
    std::optional<SongAiring> last;
    if (c.hasLast)
        last = SongAiring{u"Abba"_s, u"Waterloo"_s, kStart, c.duration};
    // The cases bound the window as [start, start + duration): with 165 s, offsets 0, 60 and 164
    // are the same airing, 165 and -30 are not; "ABBA" against "Abba" shows the match is
    // case-sensitive.
    EXPECT_EQ(IsSameAiring(last, QString::fromUtf16(c.artist), QString::fromUtf16(c.title),
                           kStart.addSecs(c.secondsLater)),
              c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AiringRuleTest,
    ::testing::Values(
        AiringCase{"log_rewritten_during_the_song", true, 165s, u"Abba", u"Waterloo", 60, true},
        AiringCase{"same_moment", true, 165s, u"Abba", u"Waterloo", 0, true},
        AiringCase{"one_second_before_the_end", true, 165s, u"Abba", u"Waterloo", 164, true},
        AiringCase{"played_again_after_its_end", true, 165s, u"Abba", u"Waterloo", 165, false},
        AiringCase{"another_title", true, 165s, u"Abba", u"SOS", 60, false},
        AiringCase{"another_artist", true, 165s, u"ABBA", u"Waterloo", 60, false},
        AiringCase{"unknown_duration", true, 0s, u"Abba", u"Waterloo", 1, false},
        AiringCase{"no_row_yet", false, 165s, u"Abba", u"Waterloo", 1, false},
        AiringCase{"clock_set_back", true, 165s, u"Abba", u"Waterloo", -30, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The worker applies the rule only when asked to, and times the airing from the
// song's first row, not from the repeats it skipped.
TEST(OneRowPerAiringTest, RepeatsOfTheSongOnAirQueueNoRowOnlyWhenOn) {
    // Runs the same four saves with the rule off, then on.
    for (const bool on : {false, true}) {
        WorkerSettings settings;
        settings.dataBase = u"radio"_s;
        settings.port = FreeLoopbackPort();
        QDateTime now = kStart;
        RecordedWorker worker(settings);
        worker->SetOneRowPerAiring(on);
        // The injected clock makes each save's time the `now` set just before it.
        worker->SetClock([&] { return now; });
        // With a 165 s song, saves at 60 and 120 fall within 0..165 of the first row and are
        // skipped. The save at 180 gets a row because timing stays at the first row; timed from
        // the repeat at 120, it would end at 285 and also be skipped.
        for (const int seconds : {0, 60, 120, 180}) {
            now = kStart.addSecs(seconds);
            EXPECT_TRUE(worker->SaveCurrentSong(u"Abba"_s, u"Waterloo"_s, 165s));
        }
        // The rows are checked in the worker's queue file.
        SongQueue queue(worker->QueueFilePath());
        ASSERT_TRUE(queue.Open(false));
        const auto rows = queue.Oldest(10);
        ASSERT_TRUE(rows);
        QStringList hours;
        for (const QueuedSongRow &row : *rows)
            hours.append(row.row.hour.toString(u"HH:mm:ss"_s));
        if (on)
            EXPECT_EQ(hours, (QStringList{u"20:00:00"_s, u"20:03:00"_s}));
        else
            EXPECT_EQ(hours,
                      (QStringList{u"20:00:00"_s, u"20:01:00"_s, u"20:02:00"_s, u"20:03:00"_s}));
        // One message for each of the two skipped saves.
        EXPECT_EQ(worker.messages.count(u"Same airing as the last row: no second row"_s),
                  on ? 2 : 0);
    }
}

} // namespace
