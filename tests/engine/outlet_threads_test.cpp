// The outlets never wait for each other: a silent FTP server holds neither
// the title update nor a stop, and a slow one gets the newest playlist rather
// than every one; a silent stream server or web hook holds neither the
// engine's thread nor a stop.

#include "ConsoleOutput.h"
#include "Engine.h"
#include "FtpServer.h"
#include "PlayoutLog.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "ResultLog.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "ShoutcastDelayTimer.h"
#include "ShoutcastResendTimer.h"
#include "StationSettings.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

class RecordingOutput final : public EngineOutput {
public:
    void Report(const OutletResult &result) override { results << result; }
    void ReportError(const QString &message) override { errors << message; }
    void DataBaseMessage(const QString &) override {}

    // The texts of `outlet`'s results, in the order they arrived.
    QStringList Texts(Outlet outlet) const {
        QStringList texts;
        for (const OutletResult &result : results)
            if (result.outlet == outlet)
                texts.append(result.text);
        return texts;
    }

    QList<OutletResult> results;
    QStringList errors;
};

class OutletThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(u"config"_s)));
        m_log.SetPath(m_dir.filePath(u"playing1_A.log"_s));
    }

    // The log watched, each change uploaded to `ftp` and its title sent to
    // `http` at once.
    QString Settings(const FtpServer &ftp, const RecordingHttpServer &http) {
        const QString path = m_dir.filePath(u"Settings.ini"_s);
        WriteAll(path, StationSettings(m_log.Path(), u"00:30:00"_s)
                           .Ftp(ftp.Port(), u"secret"_s, u"FTPUpload=1\r\n"_s)
                           .Shoutcast(http.Port(), u"sc-pw"_s, 0)
                           .Ini());
        return path;
    }

    // The log watched, each change's title sent to `title` at once; with
    // `hook`, its song announced there at once too.
    QString TitleSettings(const RecordingHttpServer &title, const QString &extra = {},
                          const RecordingHttpServer *hook = nullptr) {
        const QString path = m_dir.filePath(u"Settings.ini"_s);
        QByteArray ini = StationSettings(m_log.Path(), u"00:30:00"_s)
                             .Shoutcast(title.Port(), u"sc-pw"_s, 0, extra)
                             .Ini();
        if (hook)
            ini += u"[WebHook]\r\nActive=1\r\nURL=http://127.0.0.1:%1/np?t=%title\r\nDelay=0\r\n"_s
                       .arg(hook->Port())
                       .toUtf8();
        WriteAll(path, ini);
        return path;
    }

    QTemporaryDir m_dir;
    PlayoutLog m_log;
};

TEST_F(OutletThreads, ASilentFtpServerDelaysNoTitle) {
    FtpServer ftp({.silent = true});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;

    RecordingOutput output;
    auto engine = std::make_unique<Engine>(Settings(ftp, http), output);
    engine->Start();
    const int changes = 4;
    for (int i = 0; i < changes; ++i) {
        const auto written = std::chrono::steady_clock::now();
        m_log.Write(u"|03:25| Band, Song %1\r\n"_s.arg(i).toUtf8());
        ASSERT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() == i + 1; }, 5000))
            << "change " << i;
        const RecordingHttpServer::Request title = http.Requests().at(i);
        EXPECT_LT(title.arrived - written, std::chrono::seconds(1)) << "change " << i;
        const QByteArray song = QByteArray("Song%20").append(QByteArray::number(i));
        EXPECT_TRUE(title.raw.contains(song)) << title.raw.toStdString();
    }
    // The first upload still waits for the server; the later ones replaced
    // each other while they waited.
    EXPECT_FALSE(engine->OutletsIdle());
    const auto skipped = std::count_if(
        output.results.cbegin(), output.results.cend(), [](const OutletResult &result) {
            return result.outlet == Outlet::Ftp && result.outcome == Outcome::Skipped;
        });
    EXPECT_EQ(skipped, changes - 2);

    // And the stop does not wait for the server either.
    QElapsedTimer stop;
    stop.start();
    engine.reset();
    EXPECT_LT(stop.elapsed(), 5000);
}

TEST_F(OutletThreads, AStopEndsAnUploadTheServerNeverAnswers) {
    FtpServer ftp({.silent = true});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    RecordingOutput output;
    m_log.Write("|03:25| Band, Song\r\n");
    QElapsedTimer stop;
    {
        Engine engine(Settings(ftp, http), output);
        engine.Start();
        engine.RunCycle(true);
        ASSERT_FALSE(engine.OutletsIdle());
        stop.start();
    }
    // The server would hold each step for a minute.
    EXPECT_LT(stop.elapsed(), 5000);
}

// A web host that takes 2 s over each reply, and ten songs in a row: the
// first upload runs, the ones after it replace each other while they wait,
// and the last one follows; the server ends with the last playlist. Running
// every one would keep the server busy for minutes with outdated lists.
TEST_F(OutletThreads, TheNewestPlaylistWinsWhileTheFtpServerIsSlow) {
    FtpServer ftp({.replyDelayMs = 2000});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    RecordingOutput output;
    Engine engine(Settings(ftp, http), output);
    engine.Start();
    const int changes = 10;
    for (int i = 0; i < changes; ++i) {
        m_log.Write(u"|03:25| Band, Song %1\r\n"_s.arg(i).toUtf8());
        // Taken up by the engine (its title sent at once) before the next:
        // all ten within the first reply or two of the first upload.
        ASSERT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() == i + 1; }, 5000))
            << "change " << i;
    }
    // Two uploads of some ten replies (20 s) each; all ten uploads would take
    // over three minutes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 120000));
    const auto ftpResults = [&](Outcome outcome) {
        return std::count_if(output.results.cbegin(), output.results.cend(),
                             [&](const OutletResult &result) {
                                 return result.outlet == Outlet::Ftp && result.outcome == outcome;
                             });
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ftpResults(Outcome::Success) + ftpResults(Outcome::Skipped) == changes; },
        5000))
        << output.Texts(Outlet::Ftp).join(u'\n').toStdString();

    EXPECT_EQ(ReadAll(ftp.PathOf(u"playing1_A.log"_s)), "Band - Song 9 - 03:25\n");
    const QStringList stores = ftp.Commands().filter(QRegularExpression(u"^(STOR|APPE) "_s));
    EXPECT_LE(stores.size(), 3) << stores.join(u'\n').toStdString();
    EXPECT_EQ(ftpResults(Outcome::Success), stores.size());
    EXPECT_EQ(ftpResults(Outcome::Skipped), changes - stores.size());
    ASSERT_FALSE(output.Texts(Outlet::Ftp).isEmpty());
    EXPECT_TRUE(output.Texts(Outlet::Ftp).constLast().startsWith(u"FTP update, ok!"_s))
        << output.Texts(Outlet::Ftp).join(u'\n').toStdString();
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

// The FTP page's Test runs beside the engine: one at a time, and a stop ends
// it "Stopped" rather than at the silent server's one-minute step limit.
TEST_F(OutletThreads, TheFtpPageTestRunsAsideOneAtATimeAndAStopEndsIt) {
    FtpServer ftp({.silent = true});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    RecordingOutput output;
    QStringList lines;
    bool reported = false;
    Engine engine(Settings(ftp, http), output);
    engine.Start();
    ASSERT_TRUE(engine.CheckFtpConnectionInBackground([&](const FtpCheckReport &report) {
        lines = report.lines;
        reported = true;
    }));
    EXPECT_FALSE(engine.CheckFtpConnectionInBackground(
        [](const FtpCheckReport &) { ADD_FAILURE() << "a second test ran"; }));
    engine.StopOutlets();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reported; }, 5000));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.constLast().endsWith(u"Stopped"_s)) << lines.join(u'\n').toStdString();
}

// A stream server and a web hook that take the request and never answer:
// while both wait, the engine's thread goes on (the upload's result, an event
// like any other, arrives), and a stop ends both calls at once; without that
// each would end only at its 10 s limit, with "Read timed out" instead.
TEST_F(OutletThreads, SilentTitleAndWebHookServersHoldNeitherTheEngineNorAStop) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer title;
    title.SetDefaultAnswer({{}, RecordingHttpServer::Answer::Then::Hold});
    RecordingHttpServer hook;
    hook.SetDefaultAnswer({{}, RecordingHttpServer::Answer::Then::Hold});
    const QString path = m_dir.filePath(u"Settings.ini"_s);
    WriteAll(path, StationSettings(m_log.Path(), u"00:30:00"_s)
                           .Ftp(ftp.Port(), u"secret"_s, u"FTPUpload=1\r\n"_s)
                           .Shoutcast(title.Port(), u"sc-pw"_s, 0)
                           .Ini() +
                       u"[WebHook]\r\nActive=1\r\nURL=http://127.0.0.1:%1/np\r\nDelay=0\r\n"_s
                           .arg(hook.Port())
                           .toUtf8());

    RecordingOutput output;
    Engine engine(path, output);
    engine.Start();
    m_log.Write("|03:25| Band, Song\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return title.Requests().size() == 1 && hook.Requests().size() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !output.Texts(Outlet::Ftp).isEmpty(); }, 10000));
    EXPECT_TRUE(output.Texts(Outlet::Ftp).constFirst().startsWith(u"FTP update, ok!"_s))
        << output.Texts(Outlet::Ftp).join(u'\n').toStdString();
    EXPECT_TRUE(output.Texts(Outlet::TitleUpdate).isEmpty())
        << output.Texts(Outlet::TitleUpdate).join(u'\n').toStdString();
    EXPECT_TRUE(output.Texts(Outlet::WebHook).isEmpty())
        << output.Texts(Outlet::WebHook).join(u'\n').toStdString();
    EXPECT_FALSE(engine.OutletsIdle());

    engine.StopOutlets();
    EXPECT_TRUE(engine.OutletsIdle());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !output.Texts(Outlet::TitleUpdate).isEmpty() &&
                   !output.Texts(Outlet::WebHook).isEmpty();
        },
        5000));
    EXPECT_EQ(output.Texts(Outlet::TitleUpdate),
              QStringList{u"Error, can't connect to Shoutcast server! Stopped"_s});
    EXPECT_EQ(output.Texts(Outlet::WebHook), QStringList{u"Error, web hook failed! Stopped"_s});
    // Nothing is handed out after the stop: Manual update is not sent.
    engine.SendShoutcast(u"Live"_s);
    EXPECT_TRUE(engine.OutletsIdle());
    EXPECT_EQ(title.Requests().size(), 1);
}

// While one title update waits for its server, newer ones replace each other:
// the server gets the first and the last, the ones between are recorded as
// skipped.
TEST_F(OutletThreads, TheNewestTitleWinsWhileTheServerIsSlow) {
    RecordingHttpServer title;
    AnswerGate gate;
    title.SetResponder([&](const QByteArray &) {
        gate.Wait();
        return RecordingHttpServer::Ok();
    });
    RecordingOutput output;
    Engine engine(TitleSettings(title), output);
    engine.Start();
    m_log.Write("|03:25| Band, Song 0\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return title.Requests().size() == 1; }, 10000));
    for (int i = 1; i <= 3; ++i) {
        m_log.Write(u"|03:25| Band, Song %1\r\n"_s.arg(i).toUtf8());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return engine.State().ShoutcastSong == u"Band - Song %1"_s.arg(i); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.TimerShoutcast().IsEnabled(); }, 10000));
    }
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 20000));
    QCoreApplication::processEvents();

    const QList<RecordingHttpServer::Request> requests = title.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].raw.contains("&song=Band%20-%20Song%200 "))
        << requests[0].raw.toStdString();
    EXPECT_TRUE(requests[1].raw.contains("&song=Band%20-%20Song%203 "))
        << requests[1].raw.toStdString();
    QStringList skipped;
    for (const OutletResult &result : output.results)
        if (result.outlet == Outlet::TitleUpdate && result.outcome == Outcome::Skipped)
            skipped << result.text;
    EXPECT_EQ(skipped,
              (QStringList{u"Title update \"Band - Song 1\" skipped: a newer one replaced it"_s,
                           u"Title update \"Band - Song 2\" skipped: a newer one replaced it"_s}));
}

// The resend count starts when the update is handed out, in order with the
// switch that stops it: a title switched off while its update still waits
// for the server stays off once the update ends.
TEST_F(OutletThreads, ATitleSwitchedOffWhileItsUpdateWaitsIsNotResent) {
    RecordingHttpServer title;
    AnswerGate gate;
    title.SetResponder([&](const QByteArray &) {
        gate.Wait();
        return RecordingHttpServer::Ok();
    });
    RecordingOutput output;
    // A minute of 50 ms: a resend one second after the update.
    Engine engine(TitleSettings(title, u"ResendMinutes=20\r\n"_s), output, nullptr,
                  std::chrono::milliseconds(50));
    engine.Start();
    m_log.Write("|03:25| Band, Song\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return title.Requests().size() == 1; }, 10000));
    EXPECT_EQ(engine.TimerResend().Song(), u"Band - Song"_s);
    engine.Settings().SetValue(SettingKey::ShoutcastActive, false);
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.OutletsIdle(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        output.Texts(Outlet::TitleUpdate).constLast().startsWith(u"Shoutcast update, ok!"_s));
    EXPECT_FALSE(engine.TimerResend().IsCounting());
    EXPECT_TRUE(engine.TimerResend().Song().isEmpty());
}

} // namespace
