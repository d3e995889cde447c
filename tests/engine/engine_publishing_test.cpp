// The engine on its own, as the program without a window runs it: a
// QCoreApplication, no widget library linked, the three real servers.

#include "CodePage.h"
#include "DataBaseWorker.h"
#include "Engine.h"
#include "EngineOutput.h"
#include "FtpServer.h"
#include "LogWatcher.h"
#include "MariaDbSuite.h"
#include "PlaylistRenderer.h"
#include "PlayoutLog.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "SettingsKeys.h"
#include "SettingsLocation.h"
#include "SettingsStore.h"
#include "ShoutcastDelayTimer.h"
#include "ShoutcastResendTimer.h"
#include "StationSettings.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Keeps what the engine reports.
class RecordingOutput final : public EngineOutput {
public:
    // Sorts each outlet result by its inBox flag: a flagged result goes to errors and any other to
    // lines. If StatusPanelOf yields an index of 0 or more, the panel text is also stored there,
    // so a result can be both a line and a panel update.
    void Report(const OutletResult &result) override {
        (result.inBox ? errors : lines) << result.text;
        if (const int panel = StatusPanelOf(result); panel >= 0)
            panels[panel] = StatusPanelText(result);
    }
    // Each override only records what it is given, so a test can check what the engine reported
    // after the fact.
    void ReportError(const QString &message) override { errors << message; }
    void DataBaseMessage(const QString &message) override { database << message; }
    void SetCurrentSong(const QString &text) override { song = text; }
    void SetStatusPanel(int index, const QString &text) override { panels[index] = text; }
    void SetDataBaseWaiting(qint64 rows) override { waiting = rows; }

    // Keyed by panel index. An index the engine never set stays absent, which lets a test tell an
    // untouched panel from one set to empty text.
    QMap<int, QString> panels;
    // Starts at -1, a count no report gives, so a wait for 0 cannot pass before the first report
    // arrives.
    qint64 waiting = -1;
    // Results without the inBox flag, in arrival order; tests filter these for lines such as "FTP
    // update, ok!".
    QStringList lines;
    QStringList errors;
    QStringList database;
    // The last song text set; tests compare it or clear it to see whether a later call sets it
    // again.
    QString song;
};

// Each test gets a fresh temporary folder holding the settings, the log and the config home. The
// database server comes from MariaDbSuite through s_db.
class EnginePublishing : public MariaDbSuite {
protected:
    void SetUp() override {
        // The base setup runs first. If it failed fatally, nothing here is prepared and the test
        // body is skipped by gtest.
        MariaDbSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        // Points the config home into the temporary folder, so a settings path that falls back to
        // the config folder cannot reach the user's real one.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        // The log's base name, playing1_A, is what the uploads are named after: playing1_A.log,
        // playing1_A.json and playing1_A.html on the FTP server.
        m_log.SetPath(Path(QStringLiteral("playing1_A.log")));
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }
    QString LogPath() const { return m_log.Path(); }

    // Settings.ini from `settings`; its path.
    QString WriteSettings(const StationSettings &settings) const {
        const QString path = Path(QStringLiteral("Settings.ini"));
        WriteAll(path, settings.Ini());
        return path;
    }

    // Settings that save each song on air to `radio` on the test server, and
    // refresh only when the test says the log changed.
    QString DataBaseSettings(const QString &extra = QString()) const {
        // A thirty-minute refresh never fires while a test runs, so only LogChanged or the watcher
        // starts a cycle.
        return WriteSettings(StationSettings(LogPath(), QStringLiteral("00:30:00"))
                                 .DataBase(s_db->Port(), QStringLiteral("radio"), extra));
    }

    void WriteLog(const QByteArray &bytes) { m_log.Write(bytes); }

    // Each row comes back as "artist<TAB>title", in the order of the save date and hour.
    static QStringList Rows() {
        return s_db->Exec(
            QStringLiteral("SELECT artist, title FROM `radio`.`playlist` ORDER BY date, hour"));
    }

    QTemporaryDir m_dir;
    PlayoutLog m_log;
};

// Runs all three outlets together and checks that no GUI application object is needed.
TEST_F(EnginePublishing, PublishesAChangedLogThroughAllThreeOutletsWithoutAWindow) {
    ASSERT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
    FtpServer ftp({.password = QStringLiteral("ftp-pw")});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    // A refresh interval of one second, which TimerRefresh must report as 1000 ms. FTPUpload=1
    // switches the FTP upload on.
    const QString settings = WriteSettings(
        StationSettings(LogPath(), QStringLiteral("00:00:01"))
            .Ftp(ftp.Port(), QStringLiteral("ftp-pw"), QStringLiteral("FTPUpload=1\r\n"))
            .Shoutcast(http.Port(), QStringLiteral("sc-pw"), 0)
            .DataBase(s_db->Port()));

    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    EXPECT_EQ(engine.TimerRefresh().interval(), 1000);
    // Two lines, of which only the first is the song on air. The list shows both lines as "artist
    // - title - time", but Shoutcast, the database and the current song use only the first.
    WriteLog("|03:25| Band, Song\r\n|04:00| Old One, Past\r\n");

    const QString list = ftp.PathOf(QStringLiteral("playing1_A.log"));
    // Fifteen seconds covers the one-second timer plus the upload. On failure the test prints the
    // uploaded file and the errors.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(list) == "Band - Song - 03:25\nOld One - Past - 04:00\n"; }, 15000))
        << ReadAll(list).toStdString() << output.errors.join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() == 1; }, 10000));
    // The title goes out URL-encoded, with each space as %20.
    EXPECT_TRUE(http.Requests().value(0).raw.contains("song=Band%20-%20Song"));
    // Exactly one row, for the song on air. The older line below it is not saved.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 1; }, 10000));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Band\tSong")});
    EXPECT_EQ(output.song, QStringLiteral("Band - Song"));
    // The outlets report from their own threads: the lines may follow the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 10000));
    // Reports from outlet threads arrive as queued events. Processing them here lets the line
    // check below see them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(output.lines.filter(QStringLiteral("FTP update, ok!")).size() == 1)
        << output.lines.join(u'\n').toStdString();
    // The worker reports from its own thread: the line may follow the row.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return output.database.contains(QStringLiteral("Record saved to DB")); }, 5000))
        << output.database.join(u'\n').toStdString();
    // The outlets must add nothing to errors.
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
    // The queue lives beside the settings file.
    EXPECT_EQ(QFileInfo(engine.DataBaseWorker()->QueueFilePath()).absolutePath(),
              QFileInfo(settings).absolutePath());

    // Saved like the window saves: every password protected, the window's place
    // and size (which the file did not hold) left out.
    EXPECT_TRUE(engine.SaveSettings().isEmpty());
    // The saved file is read back from disk to check what SaveSettings wrote.
    const QString ini = QString::fromUtf8(ReadAll(settings));
    // Neither password appears in clear text.
    EXPECT_FALSE(ini.contains(QStringLiteral("ftp-pw")) || ini.contains(QStringLiteral("sc-pw")));
    EXPECT_FALSE(ini.contains(QStringLiteral("[Form]")));
    // WatchLog is written as 1, CRLF-delimited, in the saved file.
    EXPECT_TRUE(ini.contains(QStringLiteral("\r\nWatchLog=1\r\n")));
}

// A broken Delay value and a broken log time are each reported as an error, and the refresh timer
// keeps running.
TEST_F(EnginePublishing, ErrorsOfItsOwnHandlersAreReportedAndItGoesOn) {
    const QString settings = Path(QStringLiteral("Settings.ini"));
    // Delay=abc is not a number. It must give exactly one error at Start.
    WriteAll(settings, QStringLiteral("[Shoutcast]\r\nDelay=abc\r\n[Settings]\r\nRefreshInterval="
                                      "00:00:01\r\nLogFilePath=%1\r\n")
                           .arg(LogPath())
                           .toUtf8());
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    EXPECT_EQ(output.errors, QStringList{QStringLiteral("'abc' is not a valid integer value")});

    // "3:2x" is not a valid time, so the cycle that reads it reports the second error.
    WriteLog("|3:2x| A, B\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.errors.size() == 2; }, 5000));
    EXPECT_EQ(output.errors.value(1), QStringLiteral("Invalid Timespan format"));
    // A valid log afterwards is still taken up: the earlier error stopped neither the timer nor
    // the cycle.
    WriteLog("|03:25| Band, Song\r\n");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return output.song == QStringLiteral("Band - Song"); }, 5000));
    EXPECT_TRUE(engine.TimerRefresh().isActive());
}

TEST_F(EnginePublishing, AChangeOfTheLogIsTakenUpAtOnceButNeverWithRefreshOff) {
    // 00:00:00 means refresh off. 00:05:00 is a refresh far beyond the test, so the LogChanged
    // call alone must do the work.
    for (const char *interval : {"00:00:00", "00:05:00"}) {
        SCOPED_TRACE(interval);
        const QString settings =
            WriteSettings(StationSettings(LogPath(), QString::fromLatin1(interval)));
        RecordingOutput output;
        Engine engine(settings, output);
        engine.Start();
        WriteLog("|03:25| Band, Song\r\n");
        // Called directly rather than through the watcher. With refresh off it reads nothing, so
        // the song stays empty.
        engine.LogChanged();
        const bool refreshOff = QLatin1String(interval) == QLatin1String("00:00:00");
        // Example: with "00:05:00", refreshOff is false, so the expected song is "Band - Song".
        EXPECT_EQ(output.song, refreshOff ? QString() : QStringLiteral("Band - Song"));
        // The modification-time gate still decides: an unchanged log is not read again.
        output.song.clear();
        // The log's modification time has not moved since the first call, so nothing is read and
        // the cleared song stays empty.
        engine.LogChanged();
        EXPECT_TRUE(output.song.isEmpty());
    }
}

TEST_F(EnginePublishing, TheWatcherPublishesEachFinishedWriteOfTheLogOnce) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const QString log = LogPath();
    // A refresh interval far beyond the test: only the watcher can start a cycle.
    const QString settings = WriteSettings(
        StationSettings(log, QStringLiteral("00:30:00"))
            .Ftp(ftp.Port(), QStringLiteral("secret"), QStringLiteral("FTPUpload=1\r\n")));
    // The log exists before Start, so its first content is published only through the explicit
    // LogChanged below.
    WriteLog("|03:25| First, Song\r\n");
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    engine.LogChanged(); // takes up the log as it stands
    const QString list = ftp.PathOf(QStringLiteral("playing1_A.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(list) == "First - Song - 03:25\n"; }, 10000));
    // Counts STOR commands on the FTP server. Each upload of the list adds exactly one.
    auto stores = [&] { return ftp.Commands().filter(QStringLiteral("STOR")).size(); };
    ASSERT_EQ(stores(), 1);

    // Replaced by rename, as many playout systems write it.
    const QString temp = Path(QStringLiteral("playing1_A.log.new"));
    WriteAll(temp, "|04:00| Second, Song\r\n");
    // rename swaps a new file in under the log's name. The watcher must still notice the replaced
    // file and publish it.
    ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(log).constData()),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadAll(list) == "Second - Song - 04:00\n"; }, 10000))
        << ReadAll(list).toStdString() << output.errors.join(u'\n').toStdString();
    // Four settle times pass after the upload, so a second upload caused by the same rename would
    // have shown by now; the count must be exactly 2.
    QTest::qWait(LogWatcher::DefaultSettleMs * 4);
    EXPECT_EQ(stores(), 2);

    // Written in three parts: one cycle, after the last part. The quiet the
    // watcher waits for is far beyond the test, so however slowly the parts
    // come, only closing the log ends the burst.
    engine.Watcher().SetSettleTime(600'000);
    {
        // Truncate, then write the content in three flushed parts, each of which the watcher sees
        // as a separate change.
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const char *part : {"|03:00| Third, ", "Song\r\n|02:00| Next, ", "Up\r\n"}) {
            file.write(part);
            file.flush();
            QTest::qWait(30); // each part reaches the watcher on its own
        }
    }
    // Only the whole content may arrive. A cycle taken after the first part would upload a half
    // line.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(list) == "Third - Song - 03:00\nNext - Up - 02:00\n"; }, 10000))
        << ReadAll(list).toStdString();
    // The default settle time is restored before the next steps. Four settle times later the count
    // must be 3, one upload for the three parts.
    engine.Watcher().SetSettleTime(LogWatcher::DefaultSettleMs);
    QTest::qWait(LogWatcher::DefaultSettleMs * 4);
    EXPECT_EQ(stores(), 3);

    // WatchLog off, or refresh off: a change waits for the timer (or for nothing).
    for (const auto &[key, value] :
         {std::pair{SettingKey::WatchLog, QVariant(false)},
          std::pair{SettingKey::RefreshInterval, QVariant(QTime(0, 0))}}) {
        // First pass: WatchLog is set false. Second pass: WatchLog is set back to true and the
        // refresh interval is set to zero, so each pass switches off exactly one of the two.
        engine.Settings().SetValue(SettingKey::WatchLog,
                                   key == SettingKey::WatchLog ? value : true);
        engine.Settings().SetValue(key, value);
        // A changed log that neither pass may publish. After five settle times the STOR count must
        // still be 3.
        WriteAll(log, "|05:00| Not, Yet\r\n");
        QTest::qWait(LogWatcher::DefaultSettleMs * 5);
        EXPECT_EQ(stores(), 3);
    }
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

// An old settings file without the new FTP keys must upload in active mode with PORT. Passive=1
// must switch to EPSV.
TEST_F(EnginePublishing, FtpKeysChooseHowTheUploadTalksAndAnOldFileUploadsAsBefore) {
    const QString settings = Path(QStringLiteral("Settings.ini"));
    // The four commands every login sends before the upload.
    const QStringList login{QStringLiteral("USER radio"), QStringLiteral("PASS secret"),
                            QStringLiteral("FEAT"), QStringLiteral("TYPE A")};
    struct Case {
        const char *name;
        QString extra; // more keys of [FTP]
        QString dataCommand;
    };
    // Each case gives extra [FTP] keys and the command expected before each data transfer.
    const Case cases[] = {
        {"a file from before the keys: active mode, as before", QString(), QStringLiteral("PORT")},
        {"Passive=1", QStringLiteral("Passive=1\r\n"), QStringLiteral("EPSV")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer ftp;
        ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
        WriteSettings(StationSettings(LogPath(), QStringLiteral("00:30:00"))
                          .Ftp(ftp.Port(), QStringLiteral("secret"), c.extra));
        WriteLog("|03:25| Band, Song\r\n");
        RecordingOutput output;
        Engine engine(settings, output);
        engine.Start();
        // Only for the file without the keys: each of the four FTP keys must read as its design
        // value, so the missing keys fall back to the design values.
        if (c.extra.isEmpty()) {
            for (SettingKey key : {SettingKey::FtpPassive, SettingKey::FtpEncryption,
                                   SettingKey::FtpCertificateSha256, SettingKey::FtpSafeReplace})
                EXPECT_EQ(engine.Settings().Value(key), DesignValue(key))
                    << SettingDisplayName(key).toStdString();
        }
        // Starts a cycle at once instead of waiting for the thirty-minute timer.
        engine.RunCycle(true);
        // The upload runs on the outlet's thread.
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 70000));
        QCoreApplication::processEvents();
        // Four login commands plus five upload commands make nine, which is the length of the
        // expected list below.
        QStringList commands = ftp.Commands(9);
        // A PORT command keeps only its first word, since its address changes each run; every
        // other command is kept whole. Example: "PORT 127,0,0,1,x,y" becomes "PORT" and "STOR
        // playing1_A.log" stays as it is.
        for (QString &command : commands) // without the data addresses
            command = command.section(u' ', 0, command.startsWith(u"PORT") ? 0 : -1);
        // The folder is listed with MLSD before the STOR, and each transfer is preceded by its own
        // data command.
        const QStringList upload{c.dataCommand, QStringLiteral("MLSD"), c.dataCommand,
                                 QStringLiteral("STOR playing1_A.log"), QStringLiteral("QUIT")};
        EXPECT_EQ(commands, login + upload);
        EXPECT_EQ(ReadAll(ftp.PathOf(QStringLiteral("playing1_A.log"))), "Band - Song - 03:25\n");
        EXPECT_EQ(output.lines.filter(QStringLiteral("FTP update, ok!")).size(), 1)
            << output.lines.join(u'\n').toStdString();
        EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
    }
}

// Settings for the title update to `http`, a refresh that never comes by
// itself, and `extra` keys of [Shoutcast].
StationSettings TitleSettings(const RecordingHttpServer &http, const QString &log,
                              const QString &extra) {
    // A thirty-minute refresh, so only LogChanged starts a cycle in the title tests.
    return StationSettings(log, QStringLiteral("00:30:00"))
        .Shoutcast(http.Port(), QStringLiteral("sc-pw"), 0, extra);
}

// ServerType=1 must send an Icecast metadata request to each listed mount, with basic
// authentication.
TEST_F(EnginePublishing, ServerTypeIcecastSendsTheIcecastUpdateToEachMount) {
    RecordingHttpServer http;
    const QByteArray body = "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata update "
                            "successful</message><return>1</return></iceresponse>\n";
    // Every request gets the same XML success answer, and the connection stays open.
    // Content-Length is computed from the body so the reply is complete.
    http.SetDefaultAnswer({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body,
                           RecordingHttpServer::Answer::Then::KeepOpen});
    const QString settings = WriteSettings(
        TitleSettings(http, LogPath(),
                      QStringLiteral("ServerType=1\r\nMount=/live, /live.aac\r\nUser=admin\r\n")));
    WriteLog("|03:25| Band, Song\r\n");
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    engine.LogChanged();

    // The delay timer sends it, from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() >= 2; }, 10000))
        << output.errors.join(u'\n').toStdString();
    // Basic authentication is the base64 of "user:password", with admin and the Shoutcast
    // password.
    const QByteArray auth =
        "\r\nAuthorization: Basic " + QByteArray("admin:sc-pw").toBase64() + "\r\n";
    // Request 0 must carry the first mount and request 1 the second. The slash of each mount is
    // URL-encoded as %2F.
    for (const auto &[index, mount] : {std::pair{0, "%2Flive"}, std::pair{1, "%2Flive.aac"}}) {
        const QByteArray raw = http.Requests().at(index).raw;
        EXPECT_TRUE(raw.startsWith(
            QByteArray("GET /admin/metadata?mount=" + QByteArray(mount) +
                       "&mode=updinfo&song=Band%20-%20Song&charset=UTF-8 HTTP/1.1\r\n")))
            << raw.toStdString();
        EXPECT_TRUE(raw.contains(auth)) << raw.toStdString();
    }
    // The update runs on the title's thread; its results come back as events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 20000));
    QCoreApplication::processEvents();
    // One ok line per mount makes two.
    EXPECT_EQ(output.lines.filter(QStringLiteral("Shoutcast update, ok!")).size(), 2)
        << output.lines.join(u'\n').toStdString();
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

TEST_F(EnginePublishing, TheSongOnAirIsResentAtTheIntervalUntilShoutcastIsSwitchedOff) {
    RecordingHttpServer http;
    const QString settings =
        WriteSettings(TitleSettings(http, LogPath(), QStringLiteral("ResendMinutes=2\r\n")));
    WriteLog("|03:25| Band, Song\r\n");
    RecordingOutput output;
    // A minute of 50 ms: a resend every 100 ms.
    Engine engine(settings, output, nullptr, std::chrono::milliseconds(50));
    engine.Start();
    // The resend timer takes its minutes from ResendMinutes.
    EXPECT_EQ(engine.TimerResend().Minutes(), 2);
    engine.LogChanged();

    // The update, then resends of the same song without another cycle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() >= 3; }, 10000))
        << output.errors.join(u'\n').toStdString();
    // Each request, resends included, is the same admin.cgi update with the password and the same
    // song.
    for (const auto &request : http.Requests())
        EXPECT_TRUE(request.raw.startsWith(
            "GET /admin.cgi?pass=sc-pw&mode=updinfo&song=Band%20-%20Song HTTP/1.1\r\n"))
            << request.raw.toStdString();

    // Active switched off: nothing more goes out.
    engine.Settings().SetValue(SettingKey::ShoutcastActive, false);
    // Counted after the switch-off. 500 ms is five resend periods, so a resend that was still
    // running would raise the count.
    const qsizetype sent = http.Requests().size();
    QTest::qWait(500);
    EXPECT_EQ(http.Requests().size(), sent);
    // Switching Shoutcast off also stops the resend timer.
    EXPECT_FALSE(engine.TimerResend().IsCounting());
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

// A save while the server is down waits in the queue and moves no status time;
// once the server is back the row arrives, and only then does the time move.
TEST_F(EnginePublishing, AQueuedRowMovesTheStatusTimeOnlyWhenItReachesTheTable) {
    const QString settings = DataBaseSettings();
    RecordingOutput output;
    Engine engine(settings, output);
    engine.SetDataBaseTiming(FlushTiming{1000, 200, 400});
    engine.Start();

    // The server is down before the log changes, so the save cannot reach the table and has to
    // wait in the queue.
    s_db->Kill();
    WriteLog("|03:25| Band, Song\r\n");
    engine.LogChanged();
    // The current song is shown at once; showing it does not wait for the database.
    EXPECT_EQ(output.song, QStringLiteral("Band - Song"));
    // One row is in the queue, and the waiting count reports it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.waiting == 1; }, 15000)) << output.waiting;
    EXPECT_TRUE(output.database.contains(QStringLiteral("Rows waiting for the database: 1")))
        << output.database.join(u'\n').toStdString();
    // Panel 5 is the status time. It must not appear while the row only waits.
    EXPECT_FALSE(output.panels.contains(5)) << output.panels.value(5).toStdString();

    QString error;
    ASSERT_TRUE(s_db->Restart(&error)) << error.toStdString();
    // Once the server is back the queued row is written, and only then is panel 5 set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.panels.contains(5); }, 15000));
    // The status time reads as hours:minutes:seconds, with one or two digits for the hour, for
    // example 3:07:45 or 13:07:45.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d"))
                    .match(output.panels.value(5))
                    .hasMatch())
        << output.panels.value(5).toStdString();
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Band\tSong")});
    // The queue is empty again once the row has reached the table.
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.waiting == 0; }, 5000)) << output.waiting;
}

TEST_F(EnginePublishing, OneRowPerAiringStoresASongStillOnAirOnce) {
    // OneRowPerAiring=1 is read as the flag checked below.
    const QString settings = DataBaseSettings(QStringLiteral("OneRowPerAiring=1\r\n"));
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    EXPECT_TRUE(engine.Settings().Flag(SettingKey::DbOneRowPerAiring));

    WriteLog("|03:25| Band, Song\r\n|04:00| Old One, Past\r\n");
    engine.LogChanged();
    // One row for "Band - Song", the first line and so the song on air.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 1; }, 10000));
    // The log changes below the song on air: no second row for it.
    WriteLog("|03:25| Band, Song\r\n|02:00| Next, Up\r\n");
    engine.LogChanged();
    // "Next - Up" is now the first line, so it is on air and gets one row. "Band - Song" is not
    // stored again.
    WriteLog("|02:00| Next, Up\r\n|03:25| Band, Song\r\n");
    engine.LogChanged();
    // Rows arrive in order, so the next song's row shows the earlier save done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 2; }, 10000));
    // Three hundred more milliseconds let any late third row arrive before the exact check of two
    // rows.
    QTest::qWait(300);
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("Band\tSong"), QStringLiteral("Next\tUp")}));
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

TEST_F(EnginePublishing, CodePageUtf8ReadsALogWithoutMarkAndPublishesUtf8) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    // WatchLog=0, so only the explicit LogChanged starts a cycle. CodePage=UTF-8 tells the engine
    // how to read the log.
    const QString settings = WriteSettings(
        StationSettings(LogPath(), QStringLiteral("00:30:00"),
                        QStringLiteral("WatchLog=0\r\nCodePage=UTF-8\r\n"))
            .Ftp(ftp.Port(), QStringLiteral("secret"), QStringLiteral("FTPUpload=1\r\n")));
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    // No byte-order mark: only the setting says the bytes are UTF-8.
    WriteLog(
        QStringLiteral("|04:45| \u041a\u0438\u043d\u043e, \u0413\u0440\u0443\u043f\u043f\u0430 "
                       "\u043a\u0440\u043e\u0432\u0438\r\n")
            .toUtf8());
    engine.LogChanged();
    const QString list = ftp.PathOf(QStringLiteral("playing1_A.log"));
    // The upload must hold the same text as UTF-8 bytes, formatted "artist - title - 04:45". On
    // failure the bytes are printed in hex so wrong encodings show.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ReadAll(list) == QStringLiteral("\u041a\u0438\u043d\u043e - "
                                                   "\u0413\u0440\u0443\u043f\u043f\u0430 "
                                                   "\u043a\u0440\u043e\u0432\u0438 - 04:45\n")
                                        .toUtf8();
        },
        10000))
        << ReadAll(list).toHex(' ').toStdString() << output.errors.join(u'\n').toStdString();
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

// The JSON feed goes out as UTF-8 under the log's base name with ".json",
// while the log is read in the code page (windows-1252 here).
TEST_F(EnginePublishing, FormatJsonUploadsTheFeedAsUtf8WhateverTheCodePage) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const QString settings = Path(QStringLiteral("Settings.ini"));
    // The raw file is written here without StationSettings. Format=2 selects the JSON feed, and no
    // CodePage key is given.
    WriteAll(settings,
             QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\nUserName=radio\r\n"
                            "Password=secret\r\nFTPUpload=1\r\n"
                            "[Settings]\r\nRefreshInterval=00:30:00\r\nLogFilePath=%2\r\n"
                            "WatchLog=0\r\nFormat=2\r\n")
                 .arg(ftp.Port())
                 .arg(Path(QStringLiteral("playing1_A.log")))
                 .toUtf8());
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    // A single-byte character of the code page. The check below expects it as its two-byte UTF-8
    // form.
    WriteLog("|03:25| Gar\xe7on, \"Q\"\r\n");
    engine.LogChanged();
    const QString feed = ftp.PathOf(QStringLiteral("playing1_A.json"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The quotes of the title are escaped in JSON. The duration 03:25 also goes out as
            // seconds: 3 × 60 + 25 = 205.
            return ReadAll(feed).contains("\"current\": {\"artist\": \"Gar\xc3\xa7on\", "
                                          "\"title\": \"\\\"Q\\\"\", \"duration\": \"03:25\", "
                                          "\"seconds\": 205},");
        },
        10000))
        << ReadAll(feed).toStdString() << output.errors.join(u'\n').toStdString();
    // In JSON format only the feed is uploaded, not the list under the log's name.
    EXPECT_FALSE(QFile::exists(ftp.PathOf(QStringLiteral("playing1_A.log"))));
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

// Right after start the song on air is shown; the log is published at once
// only when it changed since the last publish, so a restart does not send an
// unchanged log again.
TEST_F(EnginePublishing, AtStartTheSongIsShownAndOnlyAChangedLogPublished) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    // The log is written once before both cases, so its modification time is the same for each.
    WriteLog("|03:25| Band, Song\r\n");
    const struct {
        const char *name;
        const char *lastModified; // the last publish, as the settings keep it
        bool published;
    } cases[] = {
        {"changed while the program was not running", "0", true},
        {"unchanged since the last publish", "99999", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString settings = Path(QStringLiteral("Settings.ini"));
        WriteAll(settings,
                 QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\n"
                                "UserName=radio\r\nPassword=secret\r\nFTPUpload=1\r\n"
                                "[Settings]\r\nRefreshInterval=00:30:00\r\nLogFilePath=%2\r\n"
                                "WatchLog=0\r\nLastModified=%3\r\n")
                     .arg(ftp.Port())
                     .arg(Path(QStringLiteral("playing1_A.log")), QLatin1String(c.lastModified))
                     .toUtf8());
        const QString uploaded = ftp.PathOf(QStringLiteral("playing1_A.log"));
        // Removes the upload of the previous case, so the exists check sees only this run.
        QFile::remove(uploaded);
        RecordingOutput output;
        Engine engine(settings, output);
        engine.Start();
        // No tick, no log change: only the start.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return output.song == QStringLiteral("Band - Song"); }, 10000));
        // Waiting until the outlets are idle makes "not uploaded" a real result, not an upload
        // still on its way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 20000));
        EXPECT_EQ(QFile::exists(uploaded), c.published);
        EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
    }
}

// A station that upgrades publishes the same page, byte for byte, until it
// ticks "Escape HTML"; one that starts without a Settings.ini has it ticked.
TEST_F(EnginePublishing, EscapeHtmlOnlyForANewSettingsFileAnOlderOneUploadsAsBefore) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    // The expected page with %1 for the artist and %2 for the title, each replaced in its own copy
    // below.
    const QByteArray page = "<head><title>Oravine List</title></head><body>\n"
                            "<table cellpadding='4' cellspacing='0'>\n\n"
                            "<tr><td><b>%1 </td><td><b> %2 </td><td><b>03:25</td>\n\n"
                            "</table>\n</body>\n\n";
    // The old output, with < and & left as they are.
    const QByteArray asBefore =
        QByteArray(page).replace("%1", "AC<DC").replace("%2", "Rock & Roll");
    // With the HTML escaping, < becomes &lt; and & becomes &amp;.
    const QByteArray escaped =
        QByteArray(page).replace("%1", "AC&lt;DC").replace("%2", "Rock &amp; Roll");
    struct Case {
        const char *name;
        bool file;
        QString escapeKey;
        QByteArray uploaded;
    };
    // An old file without the key uploads as before. A file with the key, or no file at all,
    // uploads escaped.
    const Case cases[] = {
        {"a file from before the key", true, QString(), asBefore},
        {"the key ticked", true, QStringLiteral("[HTML Template]\r\nEscapeHtml=1\r\n"), escaped},
        {"no file yet", false, QString(), escaped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString settings = Path(QStringLiteral("Settings.ini"));
        // The file is removed first, so the "no file yet" case really starts without one and the
        // file saved by the previous case cannot carry over.
        QFile::remove(settings);
        if (c.file)
            WriteAll(settings,
                     QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\n"
                                    "UserName=radio\r\nPassword=secret\r\n"
                                    "[Settings]\r\nFormat=1\r\nRefreshInterval=00:30:00\r\n"
                                    "LogFilePath=%2\r\nWatchLog=0\r\n%3")
                         .arg(ftp.Port())
                         .arg(Path(QStringLiteral("playing1_A.log")), c.escapeKey)
                         .toUtf8());
        RecordingOutput output;
        Engine engine(settings, output);
        engine.Start();
        if (!c.file) {
            // What the user types into the window of a new station.
            SettingsStore &store = engine.Settings();
            store.SetValue(SettingKey::FtpHost, QStringLiteral("127.0.0.1"));
            store.SetValue(SettingKey::FtpFolder, QString());
            store.SetValue(SettingKey::FtpPort, QString::number(ftp.Port()));
            store.SetValue(SettingKey::FtpUserName, QStringLiteral("radio"));
            store.SetValue(SettingKey::FtpPassword, QStringLiteral("secret"));
            store.SetValue(SettingKey::Format, FormatHtml);
            store.SetValue(SettingKey::LogFilePath, Path(QStringLiteral("playing1_A.log")));
        }
        WriteLog("|03:25| AC<DC, Rock & Roll\r\n");
        // Removes the page of the previous case, so the check below reads only this cycle's
        // upload.
        QFile::remove(ftp.PathOf(QStringLiteral("playing1_A.html")));
        engine.RunCycle(true);
        // The upload runs on the FTP outlet's thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 20000));
        EXPECT_EQ(ReadAll(ftp.PathOf(QStringLiteral("playing1_A.html"))).toStdString(),
                  c.uploaded.toStdString());
        // The song shown is never escaped, whichever case runs.
        EXPECT_EQ(output.song, QStringLiteral("AC<DC - Rock & Roll"));
        EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
        // What was read is written back, so the file keeps saying it.
        EXPECT_TRUE(engine.SaveSettings().isEmpty());
        // The saved key follows what was used: EscapeHtml=0 for the old file, and 1 for the ticked
        // key or the new station.
        EXPECT_TRUE(ReadAll(settings).contains(c.uploaded == escaped ? "\r\nEscapeHtml=1\r\n"
                                                                     : "\r\nEscapeHtml=0\r\n"))
            << ReadAll(settings).toStdString();
    }
}

TEST_F(EnginePublishing, AnUnknownCodePageIsReportedAndKeptAsStored) {
    const QString settings = Path(QStringLiteral("Settings.ini"));
    // A code page name the engine does not know.
    WriteAll(settings, "[Settings]\r\nCodePage=x-mac-cyrillic\r\n");
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    // Exactly one error, the one UnknownCodePageMessage builds for that name.
    EXPECT_EQ(output.errors, QStringList{UnknownCodePageMessage(QStringLiteral("x-mac-cyrillic"))});
    EXPECT_TRUE(engine.SaveSettings().isEmpty());
    // Saving writes the unknown name back unchanged rather than replacing it.
    EXPECT_TRUE(ReadAll(settings).contains("\r\nCodePage=x-mac-cyrillic\r\n"))
        << ReadAll(settings).toStdString();
}

// A plain test without the database fixture. It changes XDG_CONFIG_HOME and restores it at the
// end.
TEST(SettingsLocation, BesideAWritableProgramElseInTheUsersConfigFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The current value is kept so the last line can restore it for later tests.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/home/dj/.cfg");
    // A writable existing folder keeps Settings.ini beside the program.
    EXPECT_EQ(SettingsPathFor(dir.path()), dir.filePath(QStringLiteral("Settings.ini")));
    // A folder the test expects to be unwritable falls back to a folder under XDG_CONFIG_HOME.
    EXPECT_EQ(SettingsPathFor(QStringLiteral("/usr/bin")),
              QStringLiteral("/home/dj/.cfg/oravine/Settings.ini"));
    // A folder that does not exist falls back the same way.
    EXPECT_EQ(SettingsPathFor(dir.filePath(QStringLiteral("missing"))),
              QStringLiteral("/home/dj/.cfg/oravine/Settings.ini"));
    qunsetenv("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME the fallback is .config under the home folder.
    EXPECT_EQ(SettingsPathFor(QStringLiteral("/usr/bin")),
              QDir::homePath() + QStringLiteral("/.config/oravine/Settings.ini"));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace

TEST_F(EnginePublishing, TheWebHookCallsAfterItsDelayWithTheSongAndKeepsItsHeaderProtected) {
    RecordingHttpServer http;
    const QString settings = Path(QStringLiteral("Settings.ini"));
    // The [WebHook] section is appended to the station's ini. QString::arg replaces only %1 with
    // the port, so %artist reaches the engine as written.
    WriteAll(
        settings,
        StationSettings(LogPath(), QStringLiteral("00:30:00")).Ini() +
            QStringLiteral("[WebHook]\r\nActive=1\r\nURL=http://127.0.0.1:%1/np?a=%artist\r\n"
                           "Method=POST\r\nContentType=application/json\r\nHeader=Authorization:"
                           " Bearer hook-t0ken\r\nDelay=0\r\n")
                .arg(http.Port())
                .toUtf8());
    // The artist holds double quotes, to check both URL and JSON escaping.
    WriteLog("|03:25| Band \"X\", Song\r\n");
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    engine.LogChanged();

    // The delay timer calls it, from the event loop, with the design body.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() == 1; }, 10000))
        << output.errors.join(u'\n').toStdString();
    const QByteArray raw = http.Requests().at(0).raw;
    // %artist is replaced by the artist URL-encoded: each space becomes %20 and each quote %22.
    EXPECT_TRUE(raw.startsWith("POST /np?a=Band%20%22X%22 HTTP/1.1\r\n")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("\r\nAuthorization: Bearer hook-t0ken\r\n")) << raw.toStdString();
    // The body escapes the quotes for JSON, and seconds is the string "205", from 3 × 60 + 25.
    EXPECT_TRUE(raw.endsWith(
        "\r\n\r\n{\"artist\": \"Band \\\"X\\\"\", \"title\": \"Song\", \"seconds\": \"205\"}"))
        << raw.toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !output.lines.filter(QStringLiteral("Web hook, ok!")).isEmpty(); }, 2000))
        << output.lines.join(u'\n').toStdString();

    // Switched off, a change calls nothing; the Test still calls it, and a
    // refusal is a line that never shows the header.
    engine.Settings().SetValue(SettingKey::WebHookActive, false);
    // With the hook switched off, a log change must not call it. After 300 ms there is still one
    // request.
    engine.LogChanged();
    QTest::qWait(300);
    EXPECT_EQ(http.Requests().size(), 1);
    // The next reply is a refusal whose body repeats the token, to check that the reported line
    // hides it.
    http.Queue({"HTTP/1.1 403 Forbidden\r\nContent-Length: 27\r\n\r\nbad token Bearer hook-t0ken"});
    // The manual send calls the hook even though it is switched off.
    engine.SendWebHookNow();
    // The call runs on the web hook's thread; its result comes back as an event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(http.Requests().size(), 2);
    // The body's token is replaced by ***** in the reported line.
    EXPECT_EQ(output.lines.last(),
              QStringLiteral("Error, web hook failed! HTTP/1.1 403 Forbidden: bad token *****"));
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();

    // Saved protected, like a password.
    EXPECT_TRUE(engine.SaveSettings().isEmpty());
    const QString ini = QString::fromUtf8(ReadAll(settings));
    // The saved file keeps the switch-off, and the header token does not appear in clear text.
    EXPECT_TRUE(ini.contains(QStringLiteral("[WebHook]\r\nActive=0\r\n"))) << ini.toStdString();
    EXPECT_FALSE(ini.contains(QStringLiteral("hook-t0ken"))) << ini.toStdString();
    RecordingOutput again;
    // A second engine reading the saved file gets the full header back, so the protected form is
    // decoded on load.
    Engine reloaded(settings, again);
    reloaded.Start();
    EXPECT_EQ(reloaded.Settings().Text(SettingKey::WebHookHeader),
              QStringLiteral("Authorization: Bearer hook-t0ken"));
}
