// The outlets never wait for each other: a silent FTP server holds neither
// the title update nor a stop.

#include "ConsoleOutput.h"
#include "Engine.h"
#include "FtpServer.h"
#include "PlayoutLog.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "StationSettings.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace Qt::StringLiterals;

class RecordingOutput final : public EngineOutput {
public:
    void Report(const OutletResult &result) override { results << result; }
    void ReportError(const QString &message) override { errors << message; }
    void DataBaseMessage(const QString &) override {}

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

    QTemporaryDir m_dir;
    PlayoutLog m_log;
};

TEST_F(OutletThreads, ASilentFtpServerDelaysNoTitle) {
    FtpServer ftp({.silent = true});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    // When each title arrives, taken on the server's own thread.
    QElapsedTimer clock;
    clock.start();
    std::mutex lock;
    QList<qint64> arrivals;
    http.SetResponder([&](const QByteArray &) {
        const std::lock_guard guard(lock);
        arrivals << clock.elapsed();
        return RecordingHttpServer::Ok();
    });

    RecordingOutput output;
    auto engine = std::make_unique<Engine>(Settings(ftp, http), output);
    engine->Start();
    const int changes = 4;
    for (int i = 0; i < changes; ++i) {
        const qint64 written = clock.elapsed();
        m_log.Write(u"|03:25| Band, Song %1\r\n"_s.arg(i).toUtf8());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::lock_guard guard(lock);
                return arrivals.size() == i + 1;
            },
            5000))
            << "change " << i;
        const std::lock_guard guard(lock);
        EXPECT_LT(arrivals.at(i) - written, 1000) << "change " << i;
        const QByteArray song = QByteArray("Song%20").append(QByteArray::number(i));
        EXPECT_TRUE(http.Requests().at(i).raw.contains(song))
            << http.Requests().at(i).raw.toStdString();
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

} // namespace
