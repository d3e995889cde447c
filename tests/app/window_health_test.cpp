// The outlets' lights and the history in the real window, as outlets succeed
// and fail against real servers (the FTP server, the recording HTTP server, a
// refused port) and as the playout log goes missing or turns bad.
#include "WindowTestSupport.h"

#include "DataBaseWorker.h"
#include "FtpServer.h"
#include "HealthStrip.h"
#include "HistoryDialog.h"
#include "LocalTime.h"
#include "LoopbackPort.h"
#include "OutletHealth.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Matches the start of each history line: a four-digit year, month and day, a space, hh:mm:ss,
// then two spaces, which is how the history separates its columns (the lines[0..2] checks below
// rely on the same double-space separator).
const QRegularExpression Stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  "));

// Builds on LogWindowTest, which supplies m_log (the playout log the window reads) and Path()
// (files in the test's own folder).
class WindowHealthTest : public LogWindowTest {
protected:
    std::unique_ptr<TFormMain> Window() { return MakeLogWindow(); }
    // The memo split on '\n' and its last piece; if the memo text ended with a newline this would
    // be an empty string, so the checks below assume the window writes no trailing newline.
    static QString LastLine(const TFormMain &window) {
        return Find<QPlainTextEdit>(window, "Memo")->toPlainText().split(u'\n').constLast();
    }
    // A light's tooltip spans several lines, so the tests match its start, a substring or its end
    // rather than the whole text.
    static QString Tip(const TFormMain &window, const char *light) {
        return Find<QWidget>(window, light)->toolTip();
    }
    // Clicks, then waits with WaitForOutlets, so the callers check the lights, the memo and the
    // history straight after this returns.
    static void Click(const TFormMain &window, const char *button) {
        Find<QPushButton>(window, button)->click();
        WaitForOutlets(window);
    }
};

} // namespace

// One outlet walked through success, failure with a pending retry, and success again, checking
// that the light, caption, tooltip, memo and history agree at each step.
TEST_F(WindowHealthTest, FtpLightFollowsUploadsToARealServerAndARefusedPort) {
    FtpServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    const auto window = Window();
    const HealthStrip &lights = window->Lights();
    // Before any upload has run, the FTP light shows "off", not "failed".
    EXPECT_EQ(lights.LightState(Outlet::Ftp), QStringLiteral("off"));
    FillFtpPage(*window, server);

    Click(*window, "btnFillTable");
    // Kept for the status bar check: StatusPanel1 must show this line without its 15-character
    // prefix "FTP update, ok!", hence ok.mid(15).
    const QString ok = LastLine(*window);
    ASSERT_TRUE(ok.startsWith(u"FTP update, ok!")) << ok.toStdString();
    EXPECT_EQ(lights.LightState(Outlet::Ftp), QStringLiteral("ok"));
    // The same click also reads the playout log, so that light turns green as well.
    EXPECT_EQ(lights.LightState(Outlet::PlayoutLog), QStringLiteral("ok"));
    // "Last success: 20" checks only that a time starting with the century digits follows, so the
    // check does not depend on the clock.
    EXPECT_TRUE(Tip(*window, "HealthLightFtp").contains(u"FTP: working\nLast success: 20"));
    EXPECT_TRUE(Tip(*window, "HealthLightFtp").contains(u"Last failure: never"));

    // A loopback port with nothing listening, so the upload's connect is refused.
    Edit(*window, "edPort")->setText(QString::number(FreeLoopbackPort()));
    Click(*window, "btnFillTable");
    // The failure's line, then the note of its retry (ten seconds on, as
    // the station runs; the test is over by then).
    const QStringList lines = Find<QPlainTextEdit>(*window, "Memo")->toPlainText().split(u'\n');
    // After a failure the memo ends with two new lines: the failure itself and then the retry
    // note, so the failure is second from last.
    ASSERT_GE(lines.size(), 2);
    const QString failed = lines.at(lines.size() - 2);
    EXPECT_TRUE(failed.contains(u"can't connect to FTP server!", Qt::CaseInsensitive))
        << failed.toStdString();
    EXPECT_EQ(lights.LightState(Outlet::Ftp), QStringLiteral("failed"));
    // A failure must set a retry time; its LongTimeText form must read the same in the memo, the
    // tooltip and the caption.
    const QDateTime retryAt = window->Health().Status(Outlet::Ftp).retryAt;
    ASSERT_TRUE(retryAt.isValid());
    const QString again = LongTimeText(retryAt.time());
    EXPECT_EQ(LastLine(*window), u"FTP: trying again at " + again);
    const QString tip = Tip(*window, "HealthLightFtp");
    EXPECT_TRUE(tip.startsWith(u"FTP: failing\nLast success: 20")) << tip.toStdString();
    EXPECT_FALSE(tip.contains(u"Last failure: never")) << tip.toStdString();
    // The tooltip ends with the failure's own memo line followed by the retry time.
    EXPECT_TRUE(tip.endsWith(u'\n' + failed + u"\nTrying again at " + again)) << tip.toStdString();
    EXPECT_EQ(lights.LightCaption(Outlet::Ftp), u"FTP (again at " + again + u')');
    // The status bar keeps the time of the last success, the message area its lines.
    EXPECT_EQ(Find<QLabel>(*window, "StatusPanel1")->text(), ok.mid(15));
    // History is newest first: front() is the retry note and at(1) is the failure before it.
    EXPECT_EQ(window->Health().History().at(1).text, failed);
    EXPECT_EQ(window->Health().History().front().text, LastLine(*window));
    // FTP failures go to the light and the memo only; no dialog box appears.
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // The next result ends the wait's mention.
    Edit(*window, "edPort")->setText(QString::number(server.Port()));
    // Back on the server's real port, the next upload succeeds and clears the "again at" part of
    // the caption and the tooltip.
    Click(*window, "btnFillTable");
    EXPECT_TRUE(LastLine(*window).startsWith(u"FTP update, ok!"))
        << LastLine(*window).toStdString();
    EXPECT_EQ(lights.LightCaption(Outlet::Ftp), QStringLiteral("FTP"));
    EXPECT_FALSE(Tip(*window, "HealthLightFtp").contains(u"Trying again"));
}

// The same success-then-refusal check for the title update outlet, with a local recording HTTP
// server standing in for the stream server.
TEST_F(WindowHealthTest, TitleUpdateLightFollowsTheRecordingServerAndARefusedPort) {
    RecordingHttpServer server;
    const auto window = Window();
    Edit(*window, "edURLShoutcast")->setText(QStringLiteral("127.0.0.1"));
    Edit(*window, "edPortShoutcast")->setText(QString::number(server.Port()));
    Edit(*window, "edTestSend")->setText(QStringLiteral("Live"));
    Click(*window, "btnTest");
    // Waits up to 3 s for the server to have received at least one request.
    ASSERT_TRUE(server.WaitForRequests(1, 3000));
    EXPECT_EQ(window->Lights().LightState(Outlet::TitleUpdate), QStringLiteral("ok"));

    Edit(*window, "edPortShoutcast")->setText(QString::number(FreeLoopbackPort()));
    Click(*window, "btnTest");
    EXPECT_EQ(window->Lights().LightState(Outlet::TitleUpdate), QStringLiteral("failed"));
    // The tooltip's last line is the failure line the memo shows last.
    EXPECT_TRUE(Tip(*window, "HealthLightTitleUpdate").endsWith(u'\n' + LastLine(*window)));
    // Each outlet keeps its own light: FTP was never used here, so it stays "off".
    EXPECT_EQ(window->Lights().LightState(Outlet::Ftp), QStringLiteral("off"));
}

// Playout log problems (missing file, folder, bad line) each show on the light, with the first two
// showing no box, and each problem is recorded once in the history.
TEST_F(WindowHealthTest, PlayoutLogLightNamesWhatIsWrongOncePerProblem) {
    const auto window = Window();
    const HealthStrip &lights = window->Lights();
    QLineEdit *path = Edit(*window, "edLogFilePath");
    // A file name in the test folder that is never created.
    const QString missing = Path(QStringLiteral("playing1_B.log"));
    const QString folder = Path(QStringLiteral("logs"));
    // This folder is created so that the path exists but is a directory.
    ASSERT_TRUE(QDir().mkpath(folder));

    // A mistyped path: no box, the light says so, once however often it ticks.
    path->setText(missing);
    Click(*window, "btnFillTable");
    // The spy counts the refresh timer's ticks; restarting the timer at 10 ms gives at least five
    // read cycles quickly, and stopping it keeps it from running during the checks.
    QSignalSpy ticks(&window->TimerRefresh(), &QTimer::timeout);
    window->TimerRefresh().start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, 10000));
    window->TimerRefresh().stop();
    EXPECT_EQ(lights.LightState(Outlet::PlayoutLog), QStringLiteral("failed"));
    // The caption shows the path with the platform's native separators, so the expected text is
    // converted the same way.
    EXPECT_EQ(lights.LightCaption(Outlet::PlayoutLog),
              QStringLiteral("Playout log: not found (%1)").arg(QDir::toNativeSeparators(missing)));
    // Counts history events of one outlet; used at the end to show the bad-log box is not recorded
    // against the window.
    const auto count = [&](Outlet outlet) {
        return std::count_if(window->Health().History().cbegin(), window->Health().History().cend(),
                             [outlet](const HealthEvent &e) { return e.outlet == outlet; });
    };
    // One record of this path's problem (the cycle at start told of the
    // settings' own path before it was typed).
    EXPECT_EQ(std::count_if(window->Health().History().cbegin(), window->Health().History().cend(),
                            [&](const HealthEvent &e) {
                                // Exactly one event mentions the missing path, even though the
                                // click and at least five timer ticks all met the same problem.
                                return e.outlet == Outlet::PlayoutLog &&
                                       e.text.contains(QDir::toNativeSeparators(missing));
                            }),
              1);

    path->setText(folder);
    Click(*window, "btnFillTable");
    // Only the prefix is checked, since the folder path in parentheses follows.
    EXPECT_TRUE(lights.LightCaption(Outlet::PlayoutLog).startsWith(u"Playout log: is a folder ("));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Back to a good log: green again.
    path->setText(m_log.Path());
    Click(*window, "btnFillTable");
    EXPECT_EQ(lights.LightState(Outlet::PlayoutLog), QStringLiteral("ok"));
    EXPECT_EQ(lights.LightCaption(Outlet::PlayoutLog), QStringLiteral("Playout log"));

    // A bad duration keeps its box and names its line; the box is one failure
    // of the log, not a second one of the window.
    m_log.Write("|03:25| Band, Song\r\n\r\n|4:1x| Other, Tune\r\n");
    Click(*window, "btnFillTable");
    // Unlike a missing file, a bad duration still shows a box, exactly one.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Invalid Timespan format."));
    EXPECT_EQ(lights.LightCaption(Outlet::PlayoutLog),
              QStringLiteral("Playout log: line 3: Invalid Timespan format (%1)")
                  .arg(QDir::toNativeSeparators(m_log.Path())));
    // Zero Window events: the box is counted only as a failure of the playout log.
    EXPECT_EQ(count(Outlet::Window), 0);
}

// Queued database saves against an unreachable server, shown on the Database light as a failure
// plus a count of rows waiting.
TEST_F(WindowHealthTest, DatabaseLightShowsAFailedSaveAndTheRowsWaiting) {
    {
        // The window lives in its own block, so it is destroyed before the fixture tears down.
        const auto window = Window();
        // A free loopback port makes every connection fail, and with auto-save on, the upload
        // click hands a row to the database worker, which then has to queue it.
        Edit(*window, "edDBServer")->setText(QStringLiteral("127.0.0.1"));
        Edit(*window, "edDBPort")->setText(QString::number(FreeLoopbackPort()));
        Edit(*window, "edDBDataBase")->setText(QStringLiteral("radio"));
        Find<QCheckBox>(*window, "chbAutoSave")->setChecked(true);
        Click(*window, "btnFillTable");
        // The row waits in the queue while the server cannot be reached.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->Lights().LightState(Outlet::Database) == u"failed"; }, 15000));
        // Waits separately for the count in the caption, which may appear after the light has
        // turned red.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return window->Lights().LightCaption(Outlet::Database) ==
                       QStringLiteral("Database (1 waiting)");
            },
            15000))
            << window->Lights().LightCaption(Outlet::Database).toStdString();
        // The failure text in the outlet's status must be non-empty and must also appear in the
        // tooltip.
        const OutletStatus status = window->Health().Status(Outlet::Database);
        EXPECT_FALSE(status.failureText.isEmpty());
        const QString tip = Tip(*window, "HealthLightDatabase");
        EXPECT_TRUE(tip.contains(status.failureText)) << tip.toStdString();
        // The tooltip's last line holds the waiting count.
        EXPECT_TRUE(tip.endsWith(u"Rows waiting: 1")) << tip.toStdString();
        EXPECT_TRUE(dialogs.boxes.isEmpty());

        // The row waits beside Settings.ini, not in a folder every run shares.
        EXPECT_EQ(window->DataBaseWorker()->QueueFilePath(),
                  Path(QString::fromLatin1(SongQueue::FileName)));
        // The queue is written to disk, not only set as a path.
        EXPECT_TRUE(QFileInfo::exists(Path(QString::fromLatin1(SongQueue::FileName))));

        // With zero rows waiting, the caption drops the count and reads just "Database".
        window->Health().SetQueuedRows(0);
        EXPECT_EQ(window->Lights().LightCaption(Outlet::Database), QStringLiteral("Database"));
    }
}

// The history dialog lists window, FTP and playout log events newest first and updates while open;
// the history, lights and status panels are restored by a second window built from the same
// settings folder.
TEST_F(WindowHealthTest, HistoryListsEverythingNewestFirstAndComesBackAfterARestart) {
    FtpServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    QString okLine;
    QString uploadTime;
    {
        // The first window lives in its own block, so its close and destruction happen before the
        // second window reads what was saved.
        const auto window = Window();
        FillFtpPage(*window, server);
        Click(*window, "btnFillTable");
        // Both values are kept to compare against what the restarted window restores.
        okLine = LastLine(*window);
        uploadTime = Find<QLabel>(*window, "StatusPanel1")->text();
        // An error box of the window itself.
        Edit(*window, "edDelayShoutcast")->setText(QStringLiteral("x"));
        // setText alone, with no click, raises the window's own error box for a non-integer delay.
        ASSERT_EQ(dialogs.boxes.size(), 1);

        Click(*window, "btnHistory");
        // The dialog belongs to the light strip; the button's click above opened it.
        HistoryDialog *history = window->Lights().History();
        EXPECT_TRUE(history->isVisible());
        const QStringList lines = history->Text().split(u'\n');
        // At least three lines are expected: the window error, the FTP success, and the log read
        // from the start cycle.
        ASSERT_GE(lines.size(), 3);
        for (const QString &line : lines)
            EXPECT_TRUE(Stamp.match(line).hasMatch()) << line.toStdString();
        // lines[0] is newest: time, outlet name, outcome and text, separated by two spaces each.
        EXPECT_TRUE(lines[0].endsWith(u"  Window  failed  'x' is not a valid integer value"))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  FTP  ok  ") + okLine))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[2].contains(u"  Playout log  ok  read ("));
        // It follows new events while open.
        Edit(*window, "edDelayShoutcast")->setText(QStringLiteral("y"));
        // While the dialog is open, the new error becomes its first line without reopening it.
        EXPECT_TRUE(
            history->Text().section(u'\n', 0, 0).endsWith(u"'y' is not a valid integer value"));
        Edit(*window, "edDelayShoutcast")->setText(QStringLiteral("10"));
        ASSERT_TRUE(window->close());
    }
    // Built from the settings the first window left behind.
    const auto again = Window();
    EXPECT_EQ(again->Lights().LightState(Outlet::Ftp), QStringLiteral("ok"));
    EXPECT_EQ(again->Lights().LightState(Outlet::PlayoutLog), QStringLiteral("ok"));
    // The title update outlet was never used, so after the restart it is "off" rather than
    // restored.
    EXPECT_EQ(again->Lights().LightState(Outlet::TitleUpdate), QStringLiteral("off"));
    EXPECT_EQ(Find<QLabel>(*again, "StatusPanel1")->text(), uploadTime);
    EXPECT_EQ(Find<QLabel>(*again, "StatusPanel3")->text(), QStringLiteral("00:00"));
    const auto &history = again->Health().History();
    // Both earlier events come back in the history, matched by outlet, outcome and exact text.
    EXPECT_TRUE(std::any_of(history.cbegin(), history.cend(), [&](const HealthEvent &e) {
        return e.outlet == Outlet::Ftp && e.outcome == Outcome::Success && e.text == okLine;
    }));
    EXPECT_TRUE(std::any_of(history.cbegin(), history.cend(), [](const HealthEvent &e) {
        return e.outlet == Outlet::Window && e.text == u"'y' is not a valid integer value";
    }));
}

ORAVINE_WINDOW_TEST_MAIN
