// Without a window the engine keeps the same health history as the window:
// the same file in the same folder, the same lines, the lights and last
// results back after a restart.

#include "ConsoleOutput.h"
#include "Engine.h"
#include "FtpServer.h"
#include "HealthLogFile.h"
#include "LocalTime.h"
#include "OutletWorker.h"
#include "PlayoutLog.h"
#include "QtPrinters.h"
#include "StationSettings.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

// A loopback port nobody listens on.
quint16 RefusedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    return server.serverPort();
}

class HeadlessHistory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path(u"config"_s)));
        m_log.SetPath(Path(u"playing1_A.log"_s));
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }
    QString History() const { return Path(u"history"_s); }

    // Settings that upload to `ftpPort` on request only.
    QString Settings(quint16 ftpPort) const {
        const QString path = Path(u"Settings.ini"_s);
        WriteAll(path, StationSettings(m_log.Path(), u"00:30:00"_s)
                           .Ftp(ftpPort, u"secret"_s, u"FTPUpload=1\r\n"_s)
                           .Ini());
        return path;
    }

    QTemporaryDir m_dir;
    PlayoutLog m_log;
};

// The events of the history file, oldest first, as "outlet outcome text".
QStringList FileEvents(const QString &folder) {
    QStringList events;
    for (const HealthEvent &event : HealthLogFile(folder).ReadAll())
        events << OutletName(event.outlet) + u' ' + OutcomeName(event.outcome) + u' ' + event.text;
    return events;
}

TEST_F(HeadlessHistory, KeepsTheWindowsFileInTheWindowsFolder) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(Path(u"state"_s)));
    {
        ConsoleOutput output;
        output.ReportError(u"Something of the program's own"_s);
    }
    qputenv("XDG_STATE_HOME", saved);
    const QString folder = Path(u"state/oravine"_s);
    EXPECT_EQ(FileEvents(folder), QStringList{u"Window failed Something of the program's own"_s});
}

TEST_F(HeadlessHistory, RecordsEachOutletsResultAndBringsItBackAfterARestart) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const struct {
        const char *name;
        quint16 port;
        Outcome ftpOutcome;
        QString ftpText; // the start of the FTP event's text
    } cases[] = {
        {"a server that takes the upload", ftp.Port(), Outcome::Success, u"FTP update, ok!"_s},
        {"a port that refuses", RefusedPort(), Outcome::Failure,
         u"Error, can't connect to FTP server! "_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(History()).removeRecursively();
        m_log.Write("|03:25| Band, Song\r\n");
        {
            ConsoleOutput output(History());
            Engine engine(Settings(c.port), output);
            engine.Start();
            engine.RunCycle(true);
            // The upload runs on the outlet's thread; its result comes back.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return output.Health().Status(Outlet::Ftp).light != OutletStatus::Light::Off;
                },
                10000));

            const OutletStatus ftpStatus = output.Health().Status(Outlet::Ftp);
            EXPECT_EQ(ftpStatus.light, c.ftpOutcome == Outcome::Success
                                           ? OutletStatus::Light::Ok
                                           : OutletStatus::Light::Failed);
            EXPECT_EQ(output.Health().Status(Outlet::PlayoutLog).light, OutletStatus::Light::Ok);
        }

        const QList<HealthEvent> events = HealthLogFile(History()).ReadAll();
        const auto logRead = std::find_if(events.cbegin(), events.cend(), [](const HealthEvent &e) {
            return e.outlet == Outlet::PlayoutLog;
        });
        ASSERT_NE(logRead, events.cend()) << FileEvents(History()).join(u'\n').toStdString();
        EXPECT_EQ(logRead->outcome, Outcome::Success);
        EXPECT_EQ(logRead->text, u"read (%1)"_s.arg(QDir::toNativeSeparators(
                                     QFileInfo(m_log.Path()).absoluteFilePath())));
        // The last upload's result (not a note of a retry): the cycle at
        // start may hand out an upload of its own, which the forced one
        // replaces or follows.
        const auto upload =
            std::find_if(events.crbegin(), events.crend(), [](const HealthEvent &e) {
                return e.outlet == Outlet::Ftp &&
                       (e.outcome == Outcome::Success || e.outcome == Outcome::Failure);
            });
        ASSERT_NE(upload, events.crend()) << FileEvents(History()).join(u'\n').toStdString();
        EXPECT_EQ(upload->outcome, c.ftpOutcome);
        EXPECT_TRUE(upload->text.startsWith(c.ftpText)) << upload->text.toStdString();

        // A second run reads the lights and the last results back.
        ConsoleOutput again(History());
        const OutletStatus back = again.Health().Status(Outlet::Ftp);
        EXPECT_EQ(c.ftpOutcome == Outcome::Success ? back.lastSuccess : back.lastFailure,
                  upload->when);
        EXPECT_EQ(again.Health().History().size(), static_cast<std::size_t>(events.size()));
    }
}

// A failed upload is tried again with no new log change; the line and the
// history say when, and the light keeps it until the next result.
TEST_F(HeadlessHistory, AFailedUploadIsTriedAgainAndTheHistorySaysWhen) {
    const quint16 port = RefusedPort();
    m_log.Write("|03:25| Band, Song\r\n");
    ConsoleOutput output(History());
    Engine engine(Settings(port), output);
    engine.SetFtpRetryDelays({std::chrono::milliseconds(100), std::chrono::milliseconds(400)});
    engine.Start();
    engine.RunCycle(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return output.Health().Status(Outlet::Ftp).retryAt.isValid(); }, 10000));
    const QDateTime retryAt = output.Health().Status(Outlet::Ftp).retryAt;
    EXPECT_EQ(output.Health().Status(Outlet::Ftp).light, OutletStatus::Light::Failed);
    // The failure's line as ever, then the note.
    const QStringList events = FileEvents(History());
    ASSERT_GE(events.size(), 2);
    const QString note = u"FTP note FTP: trying again at "_s + LongTimeText(retryAt.time());
    EXPECT_EQ(events.filter(u"FTP note "_s).value(0), note) << events.join(u'\n').toStdString();
    const qsizetype noteAt = events.indexOf(note);
    ASSERT_GT(noteAt, 0);
    EXPECT_TRUE(
        events.at(noteAt - 1).startsWith(u"FTP failed Error, can't connect to FTP server! "_s))
        << events.join(u'\n').toStdString();

    FtpServerOptions again;
    again.port = port;
    FtpServer ftp(again);
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const QString list = ftp.PathOf(u"playing1_A.log"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadAll(list) == "Band - Song - 03:25\n"; }, 20000))
        << FileEvents(History()).join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return output.Health().Status(Outlet::Ftp).light == OutletStatus::Light::Ok; },
        10000));
    EXPECT_FALSE(output.Health().Status(Outlet::Ftp).retryAt.isValid());
    EXPECT_TRUE(FileEvents(History()).constLast().startsWith(u"FTP ok FTP update, ok!"_s))
        << FileEvents(History()).join(u'\n').toStdString();
}

TEST_F(HeadlessHistory, ABadLineIsThePlayoutLogsFailureNotTheWindows) {
    m_log.Write("|03:25| Band, Song\r\n|0x:10| Other, Tune\r\n");
    ConsoleOutput output(History());
    Engine engine(Settings(RefusedPort()), output);
    engine.Start();
    // The general error handling's path: the cycle's error, then its line.
    try {
        engine.RunCycle(true);
        ADD_FAILURE() << "the bad line passed";
    } catch (const OravineError &error) {
        output.ReportError(error.Message());
    }
    const QString shown = QDir::toNativeSeparators(QFileInfo(m_log.Path()).absoluteFilePath());
    EXPECT_EQ(FileEvents(History()),
              QStringList{u"Playout log failed line 2: Invalid Timespan format (%1)"_s.arg(shown)});
    EXPECT_EQ(output.Health().Status(Outlet::Window).light, OutletStatus::Light::Off);
}

TEST_F(HeadlessHistory, AFolderThatCannotHoldTheFileIsToldOnce) {
    // A file where the folder should be.
    WriteAll(History(), "not a folder");
    ConsoleOutput output(History());
    output.ReportError(u"first"_s);
    output.ReportError(u"second"_s);
    EXPECT_FALSE(output.Health().FileError().isEmpty());
    // The history in memory still has both, and the failure once.
    const auto &history = output.Health().History();
    EXPECT_EQ(std::count_if(history.cbegin(), history.cend(),
                            [](const HealthEvent &e) {
                                return e.text.startsWith(u"The history file cannot be written"_s);
                            }),
              1);
    EXPECT_EQ(history.size(), 3u);
}

} // namespace
