// The outlets' health without a window: the history's order and cap, each
// light and its times, the history file (rotation, lines, restart), and how
// the outlets' messages are sorted.
#include "HealthClassify.h"
#include "HealthLogFile.h"
#include "OutletHealth.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Light = OutletStatus::Light;

// A clock that moves one second at each reading.
struct SteppingClock {
    // The first reading returns the start plus one second, so in a test each call that reads the
    // clock is stamped one second later than the previous one.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 0), Qt::UTC);
    QDateTime operator()() { return now = now.addSecs(1); }
};

// Gives each test a temporary folder, one shared stepping clock, and a way to build OutletHealth
// either in memory only or backed by a history file in that folder.
class HealthTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Folder() const { return m_dir.filePath(QStringLiteral("state/oravine")); }
    // Each call makes a fresh OutletHealth over the same folder, which is how the tests act out a
    // restart. The file keeps three files in rotation, and the clock is passed by std::ref so that
    // readings move the fixture's member.
    std::unique_ptr<OutletHealth> Health(qint64 maxBytes = HealthLogFile::DefaultMaxBytes) {
        return std::make_unique<OutletHealth>(
            std::make_unique<HealthLogFile>(Folder(), maxBytes, 3), std::ref(clock));
    }
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // This clock is shared by every OutletHealth the test builds, so times keep rising across a
    // simulated restart instead of starting over.
    SteppingClock clock;

private:
    // The folder and every history file in it are removed when the test ends.
    QTemporaryDir m_dir;
};

} // namespace

// A null file keeps the history in memory only. Capacity plus five records drop the five oldest:
// with the thousand kept, event 1005 is first and event 6 is last.
TEST_F(HealthTest, HistoryIsNewestFirstAndKeepsTheLatestThousand) {
    OutletHealth health(nullptr, std::ref(clock));
    QSignalSpy recorded(&health, &OutletHealth::Recorded);
    for (int i = 1; i <= OutletHealth::Capacity + 5; ++i)
        health.Record(Outlet::Ftp, Outcome::Success, QStringLiteral("FTP update, ok! %1").arg(i));
    ASSERT_EQ(health.History().size(), std::size_t(OutletHealth::Capacity));
    EXPECT_EQ(health.History().front().text, QStringLiteral("FTP update, ok! 1005"));
    EXPECT_EQ(health.History().back().text, QStringLiteral("FTP update, ok! 6"));
    // The stepping clock gives each event its own second, so newest-first order shows up as
    // strictly falling times.
    EXPECT_GT(health.History().front().when, health.History().at(1).when);
    // Recorded fires for every call, including the events later pushed out by the cap.
    EXPECT_EQ(recorded.count(), OutletHealth::Capacity + 5);
}

// No outlet is lit until it has a result, so each light in LitOutlets starts Off.
TEST_F(HealthTest, EachLightFollowsItsOutletsLastResult) {
    OutletHealth health(nullptr, std::ref(clock));
    for (Outlet outlet : LitOutlets)
        EXPECT_EQ(health.Status(outlet).light, Light::Off);

    health.Record(Outlet::Ftp, Outcome::Success, QStringLiteral("FTP update, ok!"));
    const QDateTime success = clock.now;
    health.Record(Outlet::Database, Outcome::Note,
                  QStringLiteral("Try connect to DataBase Server"));
    // Only a success or a failure sets a light; a note is added to the history but leaves the
    // Database light Off.
    EXPECT_EQ(health.Status(Outlet::Database).light, Light::Off) << "a note lights nothing";
    health.Record(Outlet::Ftp, Outcome::Failure, QStringLiteral("Can't connect to FTP server!"));
    const QDateTime failure = clock.now;

    OutletStatus ftp = health.Status(Outlet::Ftp);
    EXPECT_EQ(ftp.light, Light::Failed);
    EXPECT_EQ(ftp.lastSuccess, success) << "the last success stays known";
    EXPECT_EQ(ftp.lastFailure, failure);
    EXPECT_EQ(ftp.failureText, QStringLiteral("Can't connect to FTP server!"));
    EXPECT_EQ(health.Status(Outlet::TitleUpdate).light, Light::Off);

    health.Record(Outlet::Ftp, Outcome::Success, QStringLiteral("FTP update, ok!"));
    ftp = health.Status(Outlet::Ftp);
    EXPECT_EQ(ftp.light, Light::Ok);
    EXPECT_EQ(ftp.lastFailure, failure) << "the last failure stays known";

    // Setting the same queued-row count twice emits StatusChanged once, and the signal names
    // Database as the outlet whose status changed.
    QSignalSpy changed(&health, &OutletHealth::StatusChanged);
    health.SetQueuedRows(3);
    health.SetQueuedRows(3);
    EXPECT_EQ(health.QueuedRows(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<Outlet>(), Outlet::Database);
}

// Each row first records a failure and then sets a retry time. Notes and skipped jobs keep that
// pending retry, while a success or a failure clears it.
TEST_F(HealthTest, AWaitingRetryIsKnownUntilTheOutletsNextResult) {
    OutletHealth health(nullptr, std::ref(clock));
    QSignalSpy changed(&health, &OutletHealth::StatusChanged);
    const QDateTime at(QDate(2026, 3, 2), QTime(0, 0, 10), Qt::UTC);
    const struct {
        const char *name;
        Outcome outcome;
        bool kept;
    } cases[] = {
        {"a note", Outcome::Note, true},
        {"a skipped job", Outcome::Skipped, true},
        {"a success", Outcome::Success, false},
        {"a failure", Outcome::Failure, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        health.Record(Outlet::Ftp, Outcome::Failure, u"Can't connect to FTP server!"_s);
        changed.clear();
        health.SetRetryAt(Outlet::Ftp, at);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(health.Status(Outlet::Ftp).retryAt, at);
        // A retry time belongs to one outlet; setting it for FTP leaves the other outlets' retry
        // times invalid.
        EXPECT_FALSE(health.Status(Outlet::TitleUpdate).retryAt.isValid());
        health.Record(Outlet::Ftp, row.outcome, u"next"_s);
        EXPECT_EQ(health.Status(Outlet::Ftp).retryAt.isValid(), row.kept);
    }
}

// With repeats not wanted (the last argument is false), a failure whose text matches the outlet's
// standing failure is dropped. A new text, or the same text after a success, is recorded. The
// history sizes run 1, 1, 2, 2, 3, 4.
TEST_F(HealthTest, AStandingFailureIsNotRecordedAgainWhenRepeatsAreNotWanted) {
    OutletHealth health(nullptr, std::ref(clock));
    const struct {
        Outcome outcome;
        const char16_t *text;
        bool recorded;
    } steps[] = {
        {Outcome::Failure, u"not found", true},   {Outcome::Failure, u"not found", false},
        {Outcome::Failure, u"is a folder", true}, {Outcome::Failure, u"is a folder", false},
        {Outcome::Success, u"read", true},        {Outcome::Failure, u"is a folder", true},
    };
    // Running count of the events that should be in the history after each step.
    std::size_t size = 0;
    for (const auto &step : steps) {
        health.Record(Outlet::PlayoutLog, step.outcome, QString::fromUtf16(step.text), false);
        size += step.recorded ? 1 : 0;
        EXPECT_EQ(health.History().size(), size) << QString::fromUtf16(step.text).toStdString();
    }
}

// The first instance is destroyed at the end of this block, before the second one reads the file
// back. The four records are stamped at +1 s through +4 s, so the Database failure sits at +3 s.
TEST_F(HealthTest, ARestartBringsBackTheLightsTimesAndHistoryFromTheFile) {
    {
        const auto health = Health();
        health->Record(Outlet::Ftp, Outcome::Success, QStringLiteral("FTP update, ok!00:00:01"));
        health->Record(
            Outlet::TitleUpdate, Outcome::Failure,
            QStringLiteral("Error, can't connect to Shoutcast server! Connection refused"));
        health->Record(Outlet::Database, Outcome::Failure,
                       QStringLiteral("Access denied\r\nfor\tuser \\x"));
        health->Record(Outlet::Database, Outcome::Success, QStringLiteral("Record saved to DB"));
    }
    const auto again = Health();
    ASSERT_EQ(again->History().size(), 4u);
    // The restored history is newest first as well, and text with CR, LF, a tab and a backslash
    // comes back unchanged.
    EXPECT_EQ(again->History().front().text, QStringLiteral("Record saved to DB"));
    EXPECT_EQ(again->History().at(1).text, QStringLiteral("Access denied\r\nfor\tuser \\x"));
    EXPECT_EQ(again->Status(Outlet::Ftp).light, Light::Ok);
    EXPECT_EQ(again->Status(Outlet::Ftp).lastSuccess,
              QDateTime(QDate(2026, 3, 1), QTime(23, 59, 1), Qt::UTC));
    EXPECT_EQ(again->Status(Outlet::TitleUpdate).light, Light::Failed);
    EXPECT_EQ(again->Status(Outlet::TitleUpdate).failureText,
              QStringLiteral("Error, can't connect to Shoutcast server! Connection refused"));
    EXPECT_EQ(again->Status(Outlet::Database).light, Light::Ok);
    EXPECT_EQ(again->Status(Outlet::Database).lastFailure,
              QDateTime(QDate(2026, 3, 1), QTime(23, 59, 3), Qt::UTC));
    // PlayoutLog never had a result, so after the restart its light stays Off.
    EXPECT_EQ(again->Status(Outlet::PlayoutLog).light, Light::Off);
}

// A 400-byte cap with sixty records forces several rotations, and only the current file plus two
// older ones are kept.
TEST_F(HealthTest, TheFileRotatesBySizeAndKeepsThreeFiles) {
    const qint64 maxBytes = 400;
    {
        const auto health = Health(maxBytes);
        for (int i = 1; i <= 60; ++i)
            health->Record(Outlet::Ftp, Outcome::Success,
                           QStringLiteral("FTP update, ok! %1").arg(i));
    }
    const QDir folder(Folder());
    EXPECT_EQ(folder.entryList(QDir::Files),
              (QStringList{u"history.log"_qs, u"history.log.1"_qs, u"history.log.2"_qs}));
    for (const QString &name : folder.entryList(QDir::Files))
        EXPECT_LE(QFileInfo(folder.filePath(name)).size(), maxBytes) << name.toStdString();

    // What is left is the latest run of events, in order, with none missing.
    const QList<HealthEvent> kept = HealthLogFile(Folder(), maxBytes, 3).ReadAll();
    ASSERT_GT(kept.size(), 10);
    EXPECT_EQ(kept.constLast().text, QStringLiteral("FTP update, ok! 60"));
    // The kept events are an unbroken run ending at 60. With 12 kept, for example, index 0 must be
    // event 49 (60 − 12 + 1).
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].text, QStringLiteral("FTP update, ok! %1").arg(60 - kept.size() + 1 + i));
    // Restored after a restart too.
    EXPECT_EQ(Health(maxBytes)->History().size(), std::size_t(kept.size()));
}

// A line starts with an ISO time carrying milliseconds and an offset: 5 ms becomes ".005" and a
// 3600 s offset becomes "+01:00", 29 characters in all. Tabs, CR, LF and backslashes in the text
// are escaped, so a line never holds a newline.
TEST_F(HealthTest, LinesReadBackExactlyAndDamagedLinesAreSkipped) {
    const HealthEvent event{
        QDateTime(QDate(2026, 12, 17), QTime(8, 16, 7, 5), Qt::OffsetFromUTC, 3600),
        Outlet::TitleUpdate, Outcome::Failure, QStringLiteral("a\\tb\tc\r\nd\\ e\\")};
    const QString line = HealthLogFile::LineOf(event);
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_EQ(line.left(29), QStringLiteral("2026-12-17T08:16:07.005+01:00"));
    HealthEvent back;
    ASSERT_TRUE(HealthLogFile::ParseLine(line, back));
    EXPECT_EQ(back, event);

    // The program's own events are in local time: the same moment reads back.
    const HealthEvent local{QDateTime(QDate(2026, 7, 1), QTime(23, 30, 0, 250)), Outlet::Ftp,
                            Outcome::Success, QStringLiteral("FTP update, ok!23:30:00")};
    ASSERT_TRUE(HealthLogFile::ParseLine(HealthLogFile::LineOf(local), back));
    EXPECT_EQ(back, local) << HealthLogFile::LineOf(local).toStdString();
    // Beyond plain equality, this also checks that the instant in milliseconds since the epoch is
    // the same after the round trip.
    EXPECT_EQ(back.when.toMSecsSinceEpoch(), local.when.toMSecsSinceEpoch());

    // Each of these is refused: an empty line, one with only three fields, an unreadable time, an
    // unknown outlet name and an unknown outcome name.
    for (const char16_t *damaged :
         {u"", u"2026-12-17T08:16:07\tFTP\tok", u"yesterday\tFTP\tok\tx",
          u"2026-12-17T08:16:07\tGopher\tok\tx", u"2026-12-17T08:16:07\tFTP\tmaybe\tx"})
        EXPECT_FALSE(HealthLogFile::ParseLine(QString::fromUtf16(damaged), back))
            << QString::fromUtf16(damaged).toStdString();
}

// Control characters, C0, DEL and C1 alike, are written as a backslash, an x and two lowercase hex
// digits. A literal backslash is doubled so that a written "\x41" stays text. Characters that are
// not controls, such as é or U+2028, are kept as they are.
TEST_F(HealthTest, ControlCharactersAreEscapedInTheFileAndReadBack) {
    // A server's text may carry what a terminal acts on: `cat history.log`
    // must show it, not obey it.
    const struct {
        const char *name;
        QString text;
        QString written; // the text as the line holds it
    } cases[] = {
        {"escape sequence", u"a\x1b[2Jb"_s, u"a\\x1b[2Jb"_s},
        {"BEL, backspace, DEL", u"\x07\x08\x7f"_s, u"\\x07\\x08\\x7f"_s},
        {"C1 control", u"x\u009by"_s, u"x\\x9by"_s},
        {"a written escape stays text", u"\\x41"_s, u"\\\\x41"_s},
        {"not a control character", u"\u00e9\u2028"_s, u"\u00e9\u2028"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HealthEvent event{QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC), Outlet::Ftp,
                                Outcome::Failure, c.text};
        const QString line = HealthLogFile::LineOf(event);
        // section(u'\t', 3) takes everything from the fourth tab-separated field on, which is the
        // text.
        EXPECT_EQ(line.section(u'\t', 3), c.written);
        HealthEvent back;
        ASSERT_TRUE(HealthLogFile::ParseLine(line, back));
        EXPECT_EQ(back, event);
    }
    // Through the file as well.
    HealthLogFile file(Folder());
    const HealthEvent event{QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC), Outlet::Ftp,
                            Outcome::Failure, u"\x1b]0;owned\x07 \x08\x7f"_s};
    ASSERT_TRUE(file.Append(event)) << file.ErrorText().toStdString();
    QFile written(file.Path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The file bytes are checked directly: only tab, newline and bytes from 0x20 up, other than
    // DEL, may appear.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\t' || byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << int(byte);
    }
    EXPECT_EQ(file.ReadAll(), QList<HealthEvent>{event});
}

// Here the history folder's path is an ordinary file, so every append fails.
TEST_F(HealthTest, AHistoryFileThatCannotBeWrittenIsSaidOnceAndTheLightsGoOn) {
    // A file where the folder should be.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Folder()).path()));
    WriteAll(Folder(), "not a folder");
    const auto health = Health();
    health->Record(Outlet::Ftp, Outcome::Failure, QStringLiteral("Can't connect to FTP server!"));
    health->Record(Outlet::Ftp, Outcome::Success, QStringLiteral("FTP update, ok!"));
    // The two records plus one Window notice, added by the first failed write only. Newest first,
    // the order is success, notice, failure, which puts the notice at index 1.
    ASSERT_EQ(health->History().size(), 3u);
    EXPECT_EQ(health->History().at(1).outlet, Outlet::Window);
    EXPECT_TRUE(health->History().at(1).text.startsWith(u"The history file cannot be written"));
    // The failure to write the file does not stop the FTP light from following its latest result.
    EXPECT_EQ(health->Status(Outlet::Ftp).light, Light::Ok);
}

// An absolute XDG_STATE_HOME gets "/oravine" appended. An empty or relative value falls back to
// ~/.local/state/oravine. The saved value is put back at the end so later tests see the original
// environment.
TEST(HealthLogFolder, StateHomeOrTheLocalStateFolder) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(HealthLogFile::DefaultFolder(), QStringLiteral("/srv/state/oravine"));
    for (const char *unusable : {"", "relative/state"}) {
        qputenv("XDG_STATE_HOME", unusable);
        EXPECT_EQ(HealthLogFile::DefaultFolder(), QDir::homePath() + u"/.local/state/oravine"_qs);
    }
    qputenv("XDG_STATE_HOME", saved);
}

// Each row pairs a classifier function with a message and the outlet and outcome it must map to.
// Saved records are successes, progress and queue messages are notes, and a lock held by another
// process or an access refusal is a failure.
TEST(HealthClassify, DatabaseMessages) {
    const struct {
        Classified (*classify)(const QString &);
        const char16_t *text;
        Outlet outlet;
        Outcome outcome;
    } cases[] = {
        {ClassifyDataBaseMessage, u"Record saved to DB", Outlet::Database, Outcome::Success},
        {ClassifyDataBaseMessage, u"12 records saved to DB", Outlet::Database, Outcome::Success},
        {ClassifyDataBaseMessage, u"Rows waiting for the database: 3", Outlet::Database,
         Outcome::Note},
        {ClassifyDataBaseMessage, u"Same airing as the last row: no second row", Outlet::Database,
         Outcome::Note},
        {ClassifyDataBaseMessage,
         u"The song queue /x/songs-queue.sqlite can be written again: the rows held in memory "
         u"are in it",
         Outlet::Database, Outcome::Note},
        {ClassifyDataBaseMessage,
         u"The song queue /x/songs.sqlite is in use by another Oravine (process 7)",
         Outlet::Database, Outcome::Failure},
        {ClassifyDataBaseMessage, u"Try connect to DataBase Server", Outlet::Database,
         Outcome::Note},
        {ClassifyDataBaseMessage, u"Try Check DB structure", Outlet::Database, Outcome::Note},
        {ClassifyDataBaseMessage, u"Start test", Outlet::Database, Outcome::Note},
        {ClassifyDataBaseMessage, u"Connection parameter is changed", Outlet::Database,
         Outcome::Note},
        {ClassifyDataBaseMessage, u"Access denied for user 'radio'@'localhost'", Outlet::Database,
         Outcome::Failure},
    };
    // The message is repeated in each failure so that the row at fault can be told apart.
    for (const auto &c : cases) {
        const Classified got = c.classify(QString::fromUtf16(c.text));
        EXPECT_EQ(got.outlet, c.outlet) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(got.outcome, c.outcome) << QString::fromUtf16(c.text).toStdString();
    }
}
