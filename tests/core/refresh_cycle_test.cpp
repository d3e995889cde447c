/*
 * Exercises RefreshPlaylist, the cycle that reads a playout log, renders its playlist and hands
 * the result to a host, along with the helpers CurrentSongText, RemoteFileName and the error
 * details the cycle and the log reader report. RecordingHost implements CycleHost: its public
 * fields answer the setting queries, and each callback appends one line to calls, so a test checks
 * a cycle by comparing that list in order. The fixture keeps the log and the preview file in a
 * temporary folder and stamps the log with a fixed modification time. It drives the cycle through
 * three triggers: a timer tick with adjustable size limits, the upload button and the Test HTML
 * button. Callbacks run at each pump or upload let a test nest a second cycle or throw from inside
 * the first.
 */
#include "JsonFeed.h"
#include "LocalTime.h"
#include "OravineError.h"
#include "PlayoutLogReader.h"
#include "QtPrinters.h"
#include "RefreshCycle.h"
#include "TestFiles.h"
#include "TestPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// An allocation the machine cannot give fails as it does without the
// sanitizer, with std::bad_alloc, instead of stopping the test program.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

using namespace Qt::Literals::StringLiterals;

// Records every call the cycle makes of its host, in order, as one line each.
class RecordingHost : public CycleHost {
public:
    // Handed out by reference from State(), so what the cycle writes here stays for the next call
    // and for the test's checks: the stored log time, the song on air, the preview flag and the
    // preview path.
    CycleState state;
    QString logFilePath;
    QTime minimumDuration{0, 0, 0};
    // Zero is the format whose output the first test expects as one line per song, "artist - title
    // - duration"; FormatHtml and FormatJson select the other outputs.
    int format = 0;
    bool onlyFirst = false;
    QString replaceList;
    RenderTemplates templates = DefaultTemplates();
    bool autoSave = false;
    bool saveResult = true;
    QList<qint64> savedDurations; // milliseconds, one per save
    bool activeShoutcast = false;
    bool ftpUpload = false;
    // The remote name is derived from this; in format 0 it is used unchanged, so the default shows
    // up in the calls as "upload playing1_A.log".
    QString logFile = u"playing1_A.log"_s;
    CodePage codePage;

    // One entry per callback, in call order; tests compare whole lists or their tails against it.
    QStringList calls;
    // Starts with a sentinel line so a test can tell whether SetMessageArea ran at all.
    QStringList messageArea{u"previous output"_s};
    // Holds the last output passed to either upload method, so a test can compare it with the
    // message area.
    QStringList uploaded;
    // Runs at each pump; the number says which pump of the whole test it is.
    std::function<void(int)> onPump;
    std::function<void()> onUpload;
    // Incremented before onPump runs, so the first pump of a test is number 1, and the count
    // carries across cycles and nested cycles.
    int pumps = 0;

    CycleState &State() override { return state; }
    QString LogFilePath() const override { return logFilePath; }
    QTime MinimumDuration() const override { return minimumDuration; }
    int Format() const override { return format; }
    bool OnlyCurrentPlayingSong() const override { return onlyFirst; }
    QString ReplaceList() const override { return replaceList; }
    RenderTemplates Templates() const override { return templates; }
    bool AutoSaveToDataBase() const override { return autoSave; }
    bool ActiveShoutcast() const override { return activeShoutcast; }
    bool FTPUpload() const override { return ftpUpload; }
    QString LogFile() const override { return logFile; }
    CodePage TextCodePage() const override { return codePage; }

    void SetUploadButtonEnabled(bool enabled) override {
        calls << (enabled ? u"button on"_s : u"button off"_s);
    }
    // The pump is recorded before the callback runs, so any calls a nested cycle makes appear
    // right after this "pump" line.
    void ProcessPendingMessages() override {
        calls << u"pump"_s;
        if (onPump)
            onPump(++pumps);
    }
    void SetCurrentSongLabel(const QString &text) override { calls << u"label "_s + text; }
    // Returning saveResult lets a test make the database save fail; the duration is kept in
    // milliseconds, so 03:25 from the log records 205000.
    bool SaveCurrentSong(const QString &artist, const QString &title,
                         std::chrono::milliseconds duration) override {
        calls << u"save "_s + artist + u"|"_s + title;
        savedDurations << duration.count();
        return saveResult;
    }
    void SetMessageArea(const QStringList &output) override {
        calls << u"memo"_s;
        messageArea = output;
    }
    void SetShoutcastTimerEnabled(bool enabled) override {
        calls << (enabled ? u"timer on"_s : u"timer off"_s);
    }
    void UploadToFTP(const QString &remoteName, const QStringList &output) override {
        calls << u"upload "_s + remoteName;
        uploaded = output;
        // onUpload fires only after the call and its output are recorded, so a throw from it still
        // leaves the upload visible in calls.
        if (onUpload)
            onUpload();
    }
    void UploadFeedToFTP(const QString &remoteName, const QStringList &output) override {
        calls << u"upload feed "_s + remoteName;
        uploaded = output;
    }
    void OpenPreview(const QString &path) override { calls << u"open "_s + path; }
};

// The calls of a cycle that publishes nothing: the button goes off, messages are let through once,
// and the button comes back on. A missing log, an unchanged log and several of the error cases all
// end this way.
const QStringList Quiet = {u"button off"_s, u"pump"_s, u"button on"_s};

class RefreshCycleTest : public ::testing::Test {
protected:
    // An invalid temporary folder stops the test here. Each test writes the log itself, so a test
    // that writes none sees a missing log.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        host.logFilePath = m_dir.filePath(u"playing1_A.log"_s);
        host.state.tmpHTMLFile = m_dir.filePath(u"TestHTML.html"_s);
    }

    // Writes the log and gives it a fixed last-write time.
    void WriteLog(const QByteArray &bytes, const QDateTime &written = Written()) {
        QFile file(host.logFilePath);
        // Truncate makes a shorter log fully replace a longer one, which matters where a test
        // rewrites the log for each case.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        // Flushing before setting the time keeps the buffered bytes from being written later at
        // close, where they could move the modification time again.
        ASSERT_TRUE(file.flush());
        // The fixed time makes the stored day count predictable, so tests can compare
        // LastModifiedDate with WrittenDays().
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }

    // The 250 milliseconds give the time a fraction of a second, so the gate's comparison is
    // exercised below whole seconds.
    static QDateTime Written() { return QDateTime(QDate(2024, 5, 17), QTime(14, 5, 9, 250)); }
    // The log's time as the gate stores it: at the settings file's precision.
    static double WrittenDays() {
        // ToDayCount turns the time into a day count held in a double; printing it with 15
        // significant digits and parsing it back gives what a settings file hands back, which can
        // differ from the raw count in its last bits.
        return QString::number(ToDayCount(Written()), 'g', 15).toDouble();
    }

    // Only the timer trigger passes the fixture's limits, so the size-limit cases lower a field of
    // limits and run a tick; the buttons run with the default limits.
    void TimerTick() { RefreshPlaylist(host, false, limits); }
    // The true argument marks an upload cycle, which the tests show skips the modification-time
    // gate.
    void UploadButton() { RefreshPlaylist(host, true); }
    void TestHtmlButton() {
        // The preview is requested through the state's flag rather than an argument; the tests
        // expect the cycle to clear it whether it succeeds, fails or finds no log.
        host.state.isTestHTML = true;
        RefreshPlaylist(host, false);
    }

    QByteArray PreviewBytes() const { return ReadAll(host.state.tmpHTMLFile); }

    // Only OravineError is caught, so any other exception passes through to the test; a run
    // without an error gives a marker text that keeps a failed comparison readable.
    static QString OravineMessage(const std::function<void()> &run) {
        try {
            run();
        } catch (const OravineError &error) {
            return error.Message();
        }
        return u"<no error>"_s;
    }

    QTemporaryDir m_dir;
    RecordingHost host;
    // Default-constructed to the real limits; cases lower one field, and the table loops reset it
    // before each case.
    SizeLimits limits;
};

// Two entries of 14 bytes each, 28 in all, which the log size case relies on; 03:25 is 205
// seconds, the duration the first test expects saved.
const QByteArray TwoSongs = "|03:25| A, B\r\n|04:00| C, D\r\n";

TEST_F(RefreshCycleTest, TimerCycleRunsEveryStepInOrder) {
    WriteLog(TwoSongs);
    // With every outlet on, the expected list shows the full order: label, save, message area, the
    // Shoutcast timer and then the upload, before the button comes back on.
    host.autoSave = true;
    host.activeShoutcast = true;
    host.ftpUpload = true;
    TimerTick();

    EXPECT_EQ(host.calls,
              (QStringList{u"button off"_s, u"pump"_s, u"label A - B"_s, u"save A|B"_s, u"memo"_s,
                           u"timer on"_s, u"upload playing1_A.log"_s, u"button on"_s}))
        << host.calls.join(u'\n').toStdString();
    EXPECT_EQ(host.messageArea, (QStringList{u"A - B - 03:25"_s, u"C - D - 04:00"_s}));
    // The upload receives the same lines that the message area shows.
    EXPECT_EQ(host.uploaded, host.messageArea);
    EXPECT_EQ(host.state.ShoutcastSong, u"A - B"_s);
    // The song on air is saved with its length from the log.
    EXPECT_EQ(host.savedDurations, QList<qint64>{205000});
    EXPECT_DOUBLE_EQ(host.state.LastModifiedDate, WrittenDays());
}

TEST_F(RefreshCycleTest, UnchangedOrOlderLogKeepsTimerCyclesQuiet) {
    WriteLog(TwoSongs);
    host.autoSave = host.activeShoutcast = host.ftpUpload = true;
    host.state.ShoutcastSong = u"old"_s;
    // The first value equals the log's time, the second is one second, 1/86400 of a day, newer;
    // neither counts as a change, and the stored value stays as it was.
    for (const double stored : {WrittenDays(), WrittenDays() + 1.0 / 86400}) {
        host.state.LastModifiedDate = stored;
        host.calls.clear();
        TimerTick();
        EXPECT_EQ(host.calls, Quiet);
        EXPECT_EQ(host.state.LastModifiedDate, stored);
    }
    // After both quiet ticks nothing has been shown and the song on air is untouched.
    EXPECT_EQ(host.messageArea, QStringList{u"previous output"_s});
    EXPECT_EQ(host.state.ShoutcastSong, u"old"_s);

    // Just after the stored time passes, and the time is stored.
    host.state.LastModifiedDate = WrittenDays() - 0.5 / 86400;
    // Half a second older than the log's time is enough to pass the gate; the tick then stores the
    // log's own time, so the following tick is quiet again.
    TimerTick();
    EXPECT_TRUE(host.calls.contains(u"upload playing1_A.log"_s));
    EXPECT_DOUBLE_EQ(host.state.LastModifiedDate, WrittenDays());
    host.calls.clear();
    TimerTick();
    EXPECT_EQ(host.calls, Quiet);
}

// The settings file keeps 15 significant digits; a time read back from it must
// still count as seen, or every restart publishes the unchanged log again.
TEST_F(RefreshCycleTest, StoredTimeSurvivesTheSettingsFileRoundTrip) {
    int notExact = 0;
    // Steps of 7 ms give 143 times spread over one second, so many different fractional day counts
    // are tried.
    for (int ms = 0; ms < 1000; ms += 7) {
        const QDateTime written(QDate(2026, 12, 17), QTime(3, 16, 40, ms));
        // Counts the times whose day count changes on the round trip; the closing check needs at
        // least one, which proves the loop really exercises rounding.
        notExact += QString::number(ToDayCount(written), 'g', 15).toDouble() != ToDayCount(written);
        WriteLog(TwoSongs, written);
        // Zero makes the first tick publish and store the log's time.
        host.state.LastModifiedDate = 0;
        TimerTick();
        ASSERT_GT(host.state.LastModifiedDate, 0.0);
        // The stored value goes through the same 15-digit round trip as the settings file before
        // the second tick, which must then be quiet.
        host.state.LastModifiedDate =
            QString::number(host.state.LastModifiedDate, 'g', 15).toDouble();
        host.calls.clear();
        TimerTick();
        ASSERT_EQ(host.calls, Quiet) << "ms " << ms;
    }
    // The table holds times whose raw day count does not survive the file.
    EXPECT_GT(notExact, 0);
}

TEST_F(RefreshCycleTest, UploadButtonSkipsTheGateAndAlwaysUploads) {
    WriteLog(TwoSongs);
    // A stored time ten days newer than the log would keep a timer tick quiet; the upload button
    // ignores it.
    host.state.LastModifiedDate = WrittenDays() + 10; // log older than last seen
    host.autoSave = true;
    // FTP upload is off, yet the button still uploads; with Shoutcast off, the timer is switched
    // off just before.
    host.ftpUpload = false;
    UploadButton();
    EXPECT_TRUE(host.calls.contains(u"save A|B"_s));
    EXPECT_EQ(host.calls.mid(host.calls.size() - 3),
              (QStringList{u"timer off"_s, u"upload playing1_A.log"_s, u"button on"_s}));
    // The upload button leaves the stored time as it was.
    EXPECT_EQ(host.state.LastModifiedDate, WrittenDays() + 10);
}

TEST_F(RefreshCycleTest, PreviewWritesAndOpensTheFileInsteadOfPublishing) {
    WriteLog(TwoSongs);
    host.state.LastModifiedDate = WrittenDays();
    host.autoSave = host.activeShoutcast = host.ftpUpload = true;
    // A longer stale preview has to be replaced, not appended to or partly overwritten: the check
    // below expects exactly the two rendered lines.
    QFile stale(host.state.tmpHTMLFile);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(500, 'x'));
    stale.close();

    TestHtmlButton();
    EXPECT_TRUE(host.calls.contains(u"label A - B"_s));
    EXPECT_TRUE(host.calls.contains(u"save A|B"_s));
    // A preview shows the label and saves the song, but it neither starts the Shoutcast timer nor
    // uploads, even with every outlet on; it fills the message area, opens the file and ends.
    EXPECT_EQ(host.calls.mid(host.calls.size() - 3),
              (QStringList{u"memo"_s, u"open "_s + host.state.tmpHTMLFile, u"button on"_s}));
    // The lines in the file end in CR LF.
    EXPECT_EQ(PreviewBytes(), QByteArray("A - B - 03:25\r\nC - D - 04:00\r\n"));
    EXPECT_FALSE(host.state.isTestHTML);
    // The gate is not applied: the stored time equals the log's, yet the preview ran, and the
    // preview leaves the stored time unchanged.
    EXPECT_EQ(host.state.LastModifiedDate, WrittenDays());
}

TEST_F(RefreshCycleTest, MissingLogEndsEveryCycleSilently) {
    host.ftpUpload = true;
    const QString dirPath = m_dir.filePath(u"folder.log"_s);
    ASSERT_TRUE(QDir().mkpath(dirPath));
    // A file that does not exist, a folder with a log-like name and an empty path; each is tried
    // with all three triggers.
    for (const QString &path : {m_dir.filePath(u"absent.log"_s), dirPath, QString()}) {
        host.logFilePath = path;
        for (int trigger = 0; trigger < 3; ++trigger) {
            host.calls.clear();
            if (trigger == 0)
                TimerTick();
            else if (trigger == 1)
                UploadButton();
            else
                TestHtmlButton();
            EXPECT_EQ(host.calls, Quiet) << path.toStdString() << " trigger " << trigger;
            // The preview flag is cleared even when the Test HTML button finds no log.
            EXPECT_FALSE(host.state.isTestHTML);
        }
    }
    EXPECT_EQ(host.state.LastModifiedDate, 0.0);
    // None of those cycles created a preview file.
    EXPECT_FALSE(QFile::exists(host.state.tmpHTMLFile));

    // After a fruitless "Test HTML" the next tick is an ordinary timer cycle.
    host.logFilePath = m_dir.filePath(u"playing1_A.log"_s);
    WriteLog(TwoSongs);
    host.calls.clear();
    // The tick after the failed previews uploads and writes no preview, so the flag really was
    // cleared.
    TimerTick();
    EXPECT_TRUE(host.calls.contains(u"upload playing1_A.log"_s));
    EXPECT_FALSE(QFile::exists(host.state.tmpHTMLFile));
}

// All or nothing: a bad line below the song on air gives that song to no
// outlet, the database included, so none publishes a state the others lack.
TEST_F(RefreshCycleTest, ABadLineBelowTheCurrentSongGivesItToNoOutlet) {
    // The second line's duration "3m" does not read, though the first song, the one on air, is
    // valid.
    WriteLog("|03:25| A, B\r\n|3m| C, D\r\n|04:00| E, F\r\n");
    host.autoSave = host.activeShoutcast = host.ftpUpload = true;
    // Only the quiet calls: no label, save, message area, timer or upload runs for the first song.
    EXPECT_EQ(OravineMessage([&] { TimerTick(); }), u"Invalid Timespan format"_s);
    EXPECT_EQ(host.calls, (QStringList{u"button off"_s, u"pump"_s, u"button on"_s}))
        << host.calls.join(u'\n').toStdString();
    EXPECT_EQ(host.state.ShoutcastSong, QString());
    EXPECT_EQ(host.messageArea, QStringList{u"previous output"_s});
    // The log's time is stored even though the cycle failed, so the next tick below is quiet
    // instead of raising the same error again.
    EXPECT_DOUBLE_EQ(host.state.LastModifiedDate, WrittenDays());

    host.calls.clear();
    TimerTick();
    EXPECT_EQ(host.calls, Quiet);
}

TEST_F(RefreshCycleTest, ErrorsLeaveThePreviousStateAndRunTheLastActs) {
    // Each case gives the expected message (none for an exception foreign to the cycle) and the
    // calls the cycle must end with; limit, when set, lowers one size limit first.
    struct Case {
        const char *name;
        QByteArray log;
        std::function<void(RecordingHost &)> setUp;
        bool preview;
        QString message; // empty: a foreign exception from the upload
        QStringList tail;
        std::function<void(SizeLimits &)> limit = nullptr;
    };
    // A preview path whose folders do not exist, so writing it fails.
    const QString noFolder = m_dir.filePath(u"no/such/folder/TestHTML.html"_s);
    const QList<Case> cases = {
        {"unreadable first line",
         "|75:00| A, B\r\n",
         nullptr,
         false,
         u"Timespan element too long"_s,
         {u"pump"_s, u"button on"_s}},
        {"broken UTF-8",
         "\xEF\xBB\xBF|03:25| A\xC3, B\r\n",
         nullptr,
         true,
         u"No mapping for the Unicode character exists in the target multi-byte code page"_s,
         {u"pump"_s, u"button on"_s}},
        {"preview not writable",
         TwoSongs,
         [&](RecordingHost &h) { h.state.tmpHTMLFile = noFolder; },
         true,
         u"Cannot create file \""_s + noFolder + u"\". No such file or directory"_s,
         {u"memo"_s, u"button on"_s}},
        {"invalid remote name",
         TwoSongs,
         [](RecordingHost &h) {
             // HTML format makes the remote name get checked; in format 0 the same name would pass
             // unchanged.
             h.format = FormatHtml;
             h.logFile = u"play|list.log"_s;
         },
         false,
         u"Invalid characters in path"_s,
         {u"memo"_s, u"timer on"_s, u"button on"_s}},
        {"upload lets an error escape",
         TwoSongs,
         [](RecordingHost &h) { h.onUpload = [] { throw std::runtime_error("socket"); }; },
         false,
         QString(),
         {u"timer on"_s, u"upload playing1_A.log"_s, u"button on"_s}},
        // The size limits, lowered: each ends the cycle like any other error.
        {"log above its size limit",
         TwoSongs,
         nullptr,
         false,
         u"The playout log \""_s + host.logFilePath +
             u"\" is too large: 28 bytes, above the "
             u"limit of 27 bytes"_s,
         {u"pump"_s, u"button on"_s},
         [](SizeLimits &l) { l.logBytes = 27; }},
        {"rules grow a field past its limit",
         TwoSongs,
         [](RecordingHost &h) { h.replaceList = u"B||BB\nB||BB\nB||BB"_s; },
         false,
         u"The replacement rules in \"Replace:\" make the title on line 1 longer than 4 "
         u"characters, the limit for one field"_s,
         {u"pump"_s, u"button on"_s},
         [](SizeLimits &l) { l.fieldChars = 4; }},
        {"an entry past its limit",
         "|03:25| %title%title, 12345\r\n",
         nullptr,
         true,
         u"The playlist entry for the song \"%title%title - 12345\" would be longer than 20 "
         u"characters, the limit for one entry"_s,
         {u"pump"_s, u"button on"_s},
         [](SizeLimits &l) { l.entryChars = 20; }},
        {"the output past its limit",
         TwoSongs,
         nullptr,
         false,
         u"The playlist would be longer than 20 characters, the limit for the whole output"_s,
         {u"button off"_s, u"pump"_s, u"button on"_s},
         [](SizeLimits &l) { l.outputChars = 20; }},
    };
    for (const Case &c : cases) {
        // A fresh host is copied in so the previous case's calls, flags and callbacks are gone,
        // while the paths inside the temporary folder stay.
        RecordingHost fresh;
        fresh.logFilePath = host.logFilePath;
        fresh.state.tmpHTMLFile = host.state.tmpHTMLFile;
        fresh.activeShoutcast = fresh.ftpUpload = true;
        host = fresh;
        // Limits go back to the real values before a case lowers one.
        limits = SizeLimits();
        // In the rules case, three rules that each turn B into BB make the title B grow to 2, 4
        // and then 8 characters, past the lowered limit of 4.
        if (c.limit)
            c.limit(limits);
        if (c.setUp)
            c.setUp(host);
        WriteLog(c.log);
        host.state.isTestHTML = c.preview;
        // An empty message marks the case whose upload throws std::runtime_error; that exception
        // must leave the cycle as it is rather than turn into an OravineError.
        if (c.message.isEmpty()) {
            EXPECT_THROW(TimerTick(), std::runtime_error) << c.name;
        } else {
            EXPECT_EQ(OravineMessage([&] { TimerTick(); }), c.message) << c.name;
        }
        // Only the tail is compared: it shows how far the cycle got and that the button comes back
        // on after every error, the foreign one included; a remote name with a pipe, for one,
        // fails after the timer goes on, ending "memo, timer on, button on".
        EXPECT_EQ(host.calls.mid(host.calls.size() - c.tail.size()), c.tail)
            << c.name << ": " << host.calls.join(u", "_s).toStdString();
        // No case may open a preview, not even one that asked for it.
        EXPECT_FALSE(host.calls.contains(u"open "_s + host.state.tmpHTMLFile)) << c.name;
        EXPECT_FALSE(host.state.isTestHTML) << c.name;
    }
}

// With the limits at their real values the issue's cases end with their
// message at once, not after seconds and gigabytes.
TEST_F(RefreshCycleTest, RealLimitsStopHostileLogsAndRules) {
    // The upload button bypasses the gate; ftpUpload lets the last check show that no upload
    // happened.
    host.ftpUpload = true;
    // A 4 KB line of "%title" and a 4 KB title: 2.8 million characters.
    WriteLog("|03:25| " + QByteArray("%title").repeated(700) + ", " + QByteArray(4000, 't'));
    EXPECT_TRUE(
        OravineMessage([&] {
            UploadButton();
        }).endsWith(u" would be longer than 1048576 characters, the limit for one entry"_s));

    // 27 rules that each double the text: 134 million characters.
    WriteLog(TwoSongs);
    // Each rule doubles every A, so one A would reach 2 to the 27th, 134217728 characters; it is
    // past 65536 once 17 rules have run, since 2 to the 16th is exactly 65536.
    host.replaceList = u"A||AA\n"_s.repeated(27);
    EXPECT_EQ(OravineMessage([&] { UploadButton(); }),
              u"The replacement rules in \"Replace:\" make the artist on line 1 longer than "
              u"65536 characters, the limit for one field"_s);
    // Neither of those logs reached the upload.
    EXPECT_FALSE(host.calls.contains(u"upload playing1_A.log"_s));
}

// What is left when the machine itself runs short: the allocation fails, and
// the cycle says so in its own words instead of "std::bad_alloc". A sparse
// file of 4 TiB with the log limit lifted makes the reader ask for more than
// the machine can give.
TEST_F(RefreshCycleTest, FailedAllocationBecomesAClearMessage) {
    // With overcommit mode 1 the kernel grants any allocation, so the read would really try to
    // fill memory; the test runs only where an oversized request fails.
    QFile overcommit(u"/proc/sys/vm/overcommit_memory"_s);
    if (overcommit.open(QIODevice::ReadOnly) && overcommit.readAll().trimmed() == "1")
        GTEST_SKIP() << "the kernel grants any allocation; the read would fill the memory";
    WriteLog(TwoSongs);
    QFile log(host.logFilePath);
    // 4 << 40 bytes is 4 TiB; a file grown by resizing is typically sparse, so little disk is
    // used.
    ASSERT_TRUE(log.resize(4LL << 40));
    // Lifting the log limit lets the read reach the allocation instead of failing the size check.
    limits.logBytes = std::numeric_limits<qint64>::max();
    host.ftpUpload = true;
    EXPECT_EQ(OravineMessage([&] { TimerTick(); }),
              u"Not enough memory to read the playout log \""_s + host.logFilePath +
                  u"\" and publish its playlist"_s);
    // A failed allocation ends like the other errors: quiet calls and the message area as it was.
    EXPECT_EQ(host.calls, (QStringList{u"button off"_s, u"pump"_s, u"button on"_s}));
    EXPECT_EQ(host.messageArea, QStringList{u"previous output"_s});
}

// The host's code page reads the log and writes the preview.
TEST_F(RefreshCycleTest, CodePageReadsTheLogAndWritesThePreview) {
    const QByteArray privet = QByteArray::fromHex("f0d2c9d7c5d4"); // KOI8-R
    WriteLog("|03:25| " + privet + ", " + privet + "\r\n");
    // The host's code page is switched away from the default so the test can tell whether it is
    // used.
    host.codePage = *CodePage::FromName(u"KOI8-R"_s);
    TestHtmlButton();
    EXPECT_TRUE(host.calls.contains(u"label \u041f\u0440\u0438\u0432\u0435\u0442 - "
                                    u"\u041f\u0440\u0438\u0432\u0435\u0442"_s))
        << host.calls.join(u", "_s).toStdString();
    // The preview holds the original bytes again, so the code page was used for writing as well as
    // for reading.
    EXPECT_EQ(PreviewBytes(), privet + " - " + privet + " - 03:25\r\n");
}

TEST_F(RefreshCycleTest, LogWithoutSongsKeepsTheCurrentSongButStillPublishes) {
    // One minute is under the two-minute minimum, so no song passes the filter.
    WriteLog("|01:00| Short, One\r\n");
    host.minimumDuration = QTime(0, 2, 0);
    host.format = FormatHtml;
    host.autoSave = host.activeShoutcast = host.ftpUpload = true;
    host.state.ShoutcastSong = u"Old - Song"_s;
    TimerTick();
    // Without a song there is no label and no save, but the message area, timer and upload still
    // run; in HTML format the remote name ends in .html.
    EXPECT_EQ(host.calls, (QStringList{u"button off"_s, u"pump"_s, u"memo"_s, u"timer on"_s,
                                       u"upload playing1_A.html"_s, u"button on"_s}));
    EXPECT_EQ(host.state.ShoutcastSong, u"Old - Song"_s);
    // An HTML playlist without songs is just the default header and bottom templates.
    EXPECT_EQ(host.uploaded, (QStringList{host.templates.Header, host.templates.Bottom}));
}

TEST_F(RefreshCycleTest, CurrentSongIsTheFirstEntryWhateverItsRole) {
    struct Case {
        QByteArray log;
        QTime minimum;
        QString label;
        QString firstSong; // rendered with the template of its role
    };
    // In the first case the one-minute entry is dropped and Band - Song becomes the current song
    // while rendered with the played template; in the second an entry after a blank line, with an
    // empty title, is current yet rendered as upcoming; the last two have an empty artist or both
    // fields empty.
    const QList<Case> cases = {
        {"|01:00| Short, One\r\n|03:00| Band, Song\r\n|03:00| X, Y\r\n", QTime(0, 2, 0),
         u"Band - Song"_s, u"p:Band"_s},
        {"\r\n|03:00| Band, \r\n|03:00| X, Y\r\n", QTime(0, 0, 0), u"Band"_s, u"u:Band"_s},
        {"|00:00| , Intro\r\n", QTime(0, 0, 0), u"Intro"_s, u"c:"_s},
        {"|00:00| , \r\n|03:00| X, Y\r\n", QTime(0, 0, 0), QString(), u"c:"_s},
    };
    host.format = FormatHtml;
    // Each role's template starts with its own letter before the artist, so a message area line
    // shows which template rendered an entry.
    host.templates.CurrentBody = u"c:%artist"_s;
    host.templates.PlayedBody = u"p:%artist"_s;
    host.templates.UpcomingBody = u"u:%artist"_s;
    host.autoSave = true;
    for (const Case &c : cases) {
        host.calls.clear();
        host.minimumDuration = c.minimum;
        // Resetting the song on air each time shows that even an empty label replaces it, as in
        // the last case.
        host.state.ShoutcastSong = u"old"_s;
        WriteLog(c.log);
        UploadButton();
        EXPECT_TRUE(host.calls.contains(u"label "_s + c.label)) << c.log.constData();
        // Each case takes one pump and saves exactly one current song.
        EXPECT_EQ(host.calls.count(u"pump"_s), 1) << c.log.constData();
        EXPECT_EQ(host.calls.filter(u"save "_s).size(), 1) << c.log.constData();
        EXPECT_EQ(host.state.ShoutcastSong, c.label) << c.log.constData();
        EXPECT_TRUE(host.messageArea.contains(c.firstSong)) << c.log.constData();
    }
}

TEST_F(RefreshCycleTest, FailedSaveDoesNotStopTheUpload) {
    WriteLog(TwoSongs);
    host.autoSave = true;
    // A save that returns false does not end the cycle; the upload still follows.
    host.saveResult = false;
    UploadButton();
    EXPECT_TRUE(host.calls.contains(u"save A|B"_s));
    EXPECT_TRUE(host.calls.contains(u"upload playing1_A.log"_s));
}

TEST_F(RefreshCycleTest, ReaderGetsTheSettings) {
    // In the default code page, windows-1252 per the JSON test, byte E9 reads as é, which the
    // replace rule below turns into e.
    WriteLog("|01:59| Too, Short\r\n|02:00| Caf\xe9, Song\r\n|05:00| Other, Song\r\n");
    // 1:59 is dropped while 2:00 is kept, so a song exactly at the minimum counts as long enough.
    host.minimumDuration = QTime(0, 2, 0);
    host.replaceList = u"\u00e9||e"_s;
    // Only the first remaining entry is kept, so Other - Song is not shown.
    host.onlyFirst = true;
    UploadButton();
    EXPECT_EQ(host.messageArea, QStringList{u"Cafe - Song - 02:00"_s});
}

// The cycle lets messages through once, before it looks at the log: once it
// reads, nothing runs in between (the outlets work on threads of their own),
// so no other cycle can start inside it.
TEST_F(RefreshCycleTest, NoCycleRunsInsideAnotherOnceTheLogIsRead) {
    WriteLog(TwoSongs);
    host.ftpUpload = true;
    // The nested cycle would start at a second pump; the expected calls hold one pump only, so the
    // tick let messages through once and no cycle ran inside it. With Shoutcast off the timer goes
    // off.
    host.onPump = [&](int pump) {
        if (pump == 2)
            RefreshPlaylist(host, false);
    };
    TimerTick();
    EXPECT_EQ(host.calls,
              (QStringList{u"button off"_s, u"pump"_s, u"label A - B"_s, u"memo"_s, u"timer off"_s,
                           u"upload playing1_A.log"_s, u"button on"_s}));
}

TEST_F(RefreshCycleTest, NestedCycleDoesNotTurnAPreviewIntoAnUpload) {
    WriteLog(TwoSongs);
    host.state.LastModifiedDate = WrittenDays();
    host.activeShoutcast = host.ftpUpload = true;
    // As above, a second pump never comes, so the preview stays a preview: no upload, no timer,
    // and the file is opened.
    host.onPump = [&](int pump) {
        if (pump == 2)
            TimerTick(); // a tick due while the current song is saved
    };
    TestHtmlButton();
    EXPECT_FALSE(host.calls.contains(u"upload playing1_A.log"_s));
    EXPECT_FALSE(host.calls.contains(u"timer on"_s));
    EXPECT_TRUE(host.calls.contains(u"open "_s + host.state.tmpHTMLFile));
    EXPECT_FALSE(host.state.isTestHTML);
}

TEST_F(RefreshCycleTest, NestedUploadAtTheFirstPumpRunsToCompletionFirst) {
    WriteLog(TwoSongs);
    host.ftpUpload = true;
    // At the first pump the whole upload cycle runs inside the tick, before the tick looks at the
    // log.
    host.onPump = [&](int pump) {
        if (pump == 1)
            UploadButton();
    };
    TimerTick();
    // Upload cycle inside, then the outer timer cycle passes the gate itself.
    EXPECT_EQ(host.calls.filter(u"upload"_s).size(), 2);
    EXPECT_EQ(host.calls.count(u"button on"_s), 2);
    // The outer cycle is the last to finish.
    EXPECT_EQ(host.calls.last(), u"button on"_s);
    EXPECT_DOUBLE_EQ(host.state.LastModifiedDate, WrittenDays());
}

TEST(CurrentSongTextTest, JoinsWhatIsThere) {
    EXPECT_EQ(CurrentSongText(u"Band"_s, u"Song"_s), u"Band - Song"_s);
    // Artist and title are joined with " - " when both are there; an empty one is left out along
    // with the separator.
    EXPECT_EQ(CurrentSongText(u"Band"_s, {}), u"Band"_s);
    EXPECT_EQ(CurrentSongText({}, u"Intro"_s), u"Intro"_s);
    EXPECT_EQ(CurrentSongText({}, {}), QString());
    // Spaces count as text, so two single spaces are joined as well.
    EXPECT_EQ(CurrentSongText(u" "_s, u" "_s), u"  -  "_s);
}

TEST(RemoteFileNameTest, HtmlModeUsesTheBaseName) {
    // The base name is taken after the last slash, backslash or drive colon, and its last
    // extension is replaced with .html, or .html is appended when it has none; a name that is only
    // ".log" gives ".html", and a dot in a folder name is ignored.
    const QList<std::pair<QString, QString>> cases = {
        {u"playing1_A.log"_s, u"playing1_A.html"_s},
        {u"list"_s, u"list.html"_s},
        {u"sub/x.y.log"_s, u"x.y.html"_s},
        {u"C:\\web\\now.txt"_s, u"now.html"_s},
        {u"c:now.txt"_s, u"now.html"_s},
        {u"dir.d/name"_s, u"name.html"_s},
        {u".log"_s, u".html"_s},
        {u"a b.LOG"_s, u"a b.html"_s},
    };
    for (const auto &[logFile, remote] : cases)
        EXPECT_EQ(RemoteFileName(logFile, FormatHtml), remote) << logFile.toStdString();
}

TEST(RemoteFileNameTest, InvalidCharactersOnlyMatterInHtmlMode) {
    // Quote, angle brackets, a pipe even in the folder part, a tab, CR LF followed by a command,
    // and DEL: each is refused in HTML format.
    for (const QString &bad : {u"a\"b.log"_s, u"a<b"_s, u"a>b"_s, u"dir|x/a.log"_s, u"a\tb.log"_s,
                               u"a\r\nDELE x"_s, u"a\x7f"_s}) {
        // In format 0 the name is passed on as it is.
        EXPECT_EQ(RemoteFileName(bad, 0), bad);
        try {
            RemoteFileName(bad, FormatHtml);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const OravineError &error) {
            EXPECT_EQ(error.Message(), u"Invalid characters in path"_s);
        }
    }
    EXPECT_EQ(RemoteFileName(u"playing1_A.log"_s, 0), u"playing1_A.log"_s);
    // Format 7 also leaves the name as it is.
    EXPECT_EQ(RemoteFileName(u"list"_s, 7), u"list"_s);
}

TEST(RemoteFileNameTest, JsonFeedUsesTheBaseNameWithJson) {
    for (const auto &[logFile, remote] : {std::pair{u"playing1_A.log"_s, u"playing1_A.json"_s},
                                          {u"list"_s, u"list.json"_s},
                                          {u"sub/x.y.log"_s, u"x.y.json"_s},
                                          {u"C:\\web\\now.txt"_s, u"now.json"_s}})
        EXPECT_EQ(RemoteFileName(logFile, FormatJson), remote) << logFile.toStdString();
    // The JSON name is checked for invalid characters the same way.
    EXPECT_THROW(RemoteFileName(u"a\r\nDELE x"_s, FormatJson), OravineError);
}

// The JSON feed goes the way of the HTML page: shown, uploaded under the log's
// base name, previewed; always as UTF-8, whatever the logs' code page.
TEST_F(RefreshCycleTest, JsonFeedIsShownUploadedAndPreviewedAsUtf8) {
    // Byte E9 in windows-1252, a quotation mark in the title, and a blank line before E, F.
    WriteLog("|03:25| Caf\xe9, B\"\r\n|04:00| C, D\r\n\r\n|01:00| E, F\r\n");
    host.format = FormatJson;
    host.ftpUpload = true;
    host.codePage = CodePage(); // windows-1252: the log is read in it
    TimerTick();
    // With Shoutcast off the timer goes off, and the feed goes through UploadFeedToFTP under the
    // .json name.
    EXPECT_EQ(
        host.calls.mid(host.calls.size() - 4),
        (QStringList{u"memo"_s, u"timer off"_s, u"upload feed playing1_A.json"_s, u"button on"_s}));
    EXPECT_EQ(host.state.ShoutcastSong, u"Caf\u00e9 - B\""_s);
    EXPECT_EQ(host.uploaded, host.messageArea);
    // OutputText encodes the lines; with JsonCodePage, é becomes the two UTF-8 bytes C3 A9, and
    // the quote in the title is escaped with a backslash.
    const QByteArray bytes = OutputText(host.uploaded, JsonCodePage());
    // "seconds" is 03:25 counted in seconds, 205.
    EXPECT_TRUE(bytes.contains("\"current\": {\"artist\": \"Caf\xc3\xa9\", \"title\": \"B\\\"\", "
                               "\"duration\": \"03:25\", \"seconds\": 205},"))
        << bytes.toStdString();
    // In this log C, D lands in played, and E, F, after the blank line, in upcoming.
    EXPECT_TRUE(bytes.contains("\"played\": [\r\n    {\"artist\": \"C\""));
    EXPECT_TRUE(bytes.contains("\"upcoming\": [\r\n    {\"artist\": \"E\""));

    // The preview is a .json file beside the HTML preview, in the same bytes
    // but for the time it was made.
    host.calls.clear();
    TestHtmlButton();
    // The JSON preview swaps the HTML preview's .html for .json in the same folder.
    const QString preview = JsonPreviewPath(host.state.tmpHTMLFile);
    EXPECT_EQ(preview, m_dir.filePath(u"TestHTML.json"_s));
    EXPECT_TRUE(host.calls.contains(u"open "_s + preview)) << host.calls.join(u',').toStdString();
    QFile file(preview);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray previewBytes = file.readAll();
    EXPECT_TRUE(previewBytes.startsWith("{\r\n  \"made\": \""));
    EXPECT_TRUE(previewBytes.contains("Caf\xc3\xa9")) << previewBytes.toStdString();
    // No HTML preview file is written in JSON format.
    EXPECT_FALSE(QFile::exists(host.state.tmpHTMLFile));

    // Only the current playing: the song on air and empty lists.
    host.onlyFirst = true;
    UploadButton();
    // After the first three lines the feed holds just the empty played and upcoming lists and the
    // closing brace.
    EXPECT_EQ(host.uploaded.mid(3),
              (QStringList{u"  \"played\": [],"_s, u"  \"upcoming\": []"_s, u"}"_s}));
}

// Golden files: tests/data/render/<case>.log read with the default templates in
// each format, compared byte for byte with <case>.<text|html>.expected.
TEST_F(RefreshCycleTest, GoldenPreviewFiles) {
    const QDir render(testpaths::DataFile(u"render"_s));
    const QStringList logs = render.entryList({u"*.log"_s}, QDir::Files, QDir::Name);
    // An empty folder would pass without checking anything, so at least one log is required.
    ASSERT_FALSE(logs.isEmpty());
    for (const QString &log : logs) {
        QFile input(render.filePath(log));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        WriteLog(input.readAll());
        // Format 0 is compared with .text.expected and FormatHtml with .html.expected.
        for (const auto &[format, suffix] : {std::pair{0, u"text"_s}, {FormatHtml, u"html"_s}}) {
            // chopped(4) drops ".log" from the log's name.
            const QString expectedName = log.chopped(4) + u'.' + suffix + u".expected"_s;
            QFile expected(render.filePath(expectedName));
            ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << expectedName.toStdString();
            host.format = format;
            host.minimumDuration = QTime(0, 2, 0);
            // Every file gets the same settings: a two-minute minimum and a rule that escapes & as
            // &amp;.
            host.replaceList = u"&||&amp;"_s;
            TestHtmlButton();
            EXPECT_EQ(PreviewBytes().toStdString(), expected.readAll().toStdString())
                << expectedName.toStdString();
        }
    }
}

} // namespace

// Every error a cycle ends with says whose failure it is and, for the playout
// log, the few words its light shows: nothing reads that back from the text.
TEST_F(RefreshCycleTest, ACycleErrorSaysWhoseFailureItIs) {
    const QByteArray badLine4 = "|03:25| Band, Song\r\n|04:10| Other, Tune\r\n\r\n|0x:00| Next, "
                                "Up\r\n|02:00| Last, One\r\n";
    // where is the outlet blamed, brief the short text for its light, and line the log line named,
    // or 0 for none.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<void()> run;
        bool fails;
        Outlet where;
        QString brief;
        qsizetype line;
    };
    const auto tick = [this] { TimerTick(); };
    const auto upload = [this] { UploadButton(); };
    const std::vector<Case> cases = {
        {"a duration that does not read names its line", [&] { WriteLog(badLine4); }, upload, true,
         Outlet::PlayoutLog, u"line 4: Invalid Timespan format"_s, 4},
        {"with the rule the line reads",
         [&] {
             WriteLog(badLine4);
             // The rule replaces x with 0 before the duration is read, turning "0x:00" into
             // "00:00", so the log reads and no error is raised.
             host.replaceList = u"x||0\r\n"_s;
         },
         upload, false, Outlet::Window, QString(), 0},
        {"too large",
         [&] {
             WriteLog("|03:25| Band, Song\r\n");
             // The 20-byte log is above the lowered limit of 8 bytes.
             limits.logBytes = 8;
         },
         tick, true, Outlet::PlayoutLog, u"too large"_s, 0},
        {"broken UTF-8", [&] { WriteLog("\xEF\xBB\xBF|03:25| Caf\xC3, Song\r\n"); }, upload, true,
         Outlet::PlayoutLog, QString(), 0},
        {"a remote name with invalid characters",
         [&] {
             WriteLog("|03:25| Band, Song\r\n");
             host.format = FormatHtml;
             host.ftpUpload = true;
             // With FTP on in HTML format, the pipe in the name is blamed on the FTP outlet.
             host.logFile = u"a|b.log"_s;
         },
         upload, true, Outlet::Ftp, QString(), 0},
        {"a preview that cannot be written is the window's",
         [&] {
             WriteLog("|03:25| Band, Song\r\n");
             // A preview that cannot be written is the window's failure, not the log's.
             host.state.tmpHTMLFile = m_dir.filePath(u"no/such/TestHTML.html"_s);
         },
         [this] { TestHtmlButton(); }, true, Outlet::Window, QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh host and the real limits so settings from earlier cases do
        // not carry over.
        host = RecordingHost();
        host.logFilePath = m_dir.filePath(u"playing1_A.log"_s);
        host.state.tmpHTMLFile = m_dir.filePath(u"TestHTML.html"_s);
        limits = SizeLimits();
        c.arrange();
        try {
            c.run();
            // A case that is not meant to fail must return normally.
            EXPECT_FALSE(c.fails) << "no error";
        } catch (const OravineError &error) {
            EXPECT_TRUE(c.fails) << error.Message().toStdString();
            EXPECT_EQ(error.Where(), c.where) << error.Message().toStdString();
            EXPECT_EQ(error.Brief(), c.brief);
            EXPECT_EQ(error.Line(), c.line);
        }
    }

    // A log the reader cannot open: the light says why in a few words.
    const QString folder = m_dir.filePath(u"folder.log"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &[path, brief] : {std::pair{m_dir.filePath(u"gone.log"_s), u"not found"_s},
                                      std::pair{folder, u"is a folder"_s}}) {
        // A reader built on its own reports the same briefs when Load cannot open the path.
        PlayoutLogReader reader(QString(), 0, false);
        try {
            reader.Load(path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const OravineError &error) {
            EXPECT_EQ(error.Where(), Outlet::PlayoutLog);
            EXPECT_EQ(error.Brief(), brief);
        }
    }
    // LogPathProblem gives no text for the existing log and "not found" for an empty path.
    EXPECT_EQ(LogPathProblem(host.logFilePath), QString());
    EXPECT_EQ(LogPathProblem(QString()), u"not found"_s);
}
