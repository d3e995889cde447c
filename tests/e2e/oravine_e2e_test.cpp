// Runs the built oravine program itself, as a station does: a folder holding the
// executable and its Settings.ini, a playout log that the playout system rewrites,
// and the three real servers on loopback.

#include "FtpServer.h"
#include "LoopbackPort.h"
#include "MariaDbSuite.h"
#include "PlayoutLog.h"
#include "RecordingHttpServer.h"
#include "ScriptServer.h"
#include "SettingsKeys.h"
#include "StationSettings.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

const QString FtpPassword = QStringLiteral("ftp-Secret_1");
const QString ShoutcastPassword = QStringLiteral("sc-Secret_2");
const QString DataBaseName = QStringLiteral("radio");

// The ports the program is told to use; the servers may come later.
struct Ports {
    quint16 ftp = 0;
    quint16 http = 0;
    int db = 0;
};

// The oravine executable copied into a folder of its own, with its Settings.ini.
class Station {
public:
    Station() {
        const QString built =
            qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/app/oravine");
        m_exe = m_dir.filePath(QStringLiteral("oravine"));
        QFile::copy(built, m_exe);
        m_log.SetPath(m_dir.filePath(QStringLiteral("playing1_A.log")));
        m_home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(m_home);
    }
    ~Station() { Stop(); }

    QString SettingsPath() const { return m_dir.filePath(QStringLiteral("Settings.ini")); }
    QString LogPath() const { return m_log.Path(); }

    // The HTML page, a title update a second after each change, and a row per song.
    void WriteSettings(const Ports &ports) {
        WriteAll(
            SettingsPath(),
            StationSettings(LogPath(), QStringLiteral("00:00:01"), QStringLiteral("Format=1\r\n"))
                .Ftp(ports.ftp, FtpPassword,
                     QStringLiteral("LogFile=playing1_A.log\r\nFTPUpload=1\r\n"))
                .Shoutcast(ports.http, ShoutcastPassword, 1)
                .DataBase(ports.db, DataBaseName)
                .Ini());
    }

    void Start(const QStringList &arguments = {}) {
        m_stderr.clear();
        m_process = Launch(arguments);
        ASSERT_TRUE(m_process->waitForStarted(10000));
    }

    // Another copy of the program from the same folder, with the same environment.
    // With --headless there is no display at all, not even an offscreen one.
    std::unique_ptr<QProcess> Launch(const QStringList &arguments = {}) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (arguments.contains(QStringLiteral("--headless"))) {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        env.insert(QStringLiteral("TMPDIR"), m_dir.path());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(m_exe, arguments);
        return process;
    }

    qint64 ProcessId() const { return m_process ? m_process->processId() : 0; }
    int ExitCode() const { return m_process ? m_process->exitCode() : -1; }
    bool WaitForExit(int ms) { return m_process && m_process->waitForFinished(ms); }

    // SIGTERM, as a service manager or a log-off ends it; true when it exited cleanly.
    bool Terminate() {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return false;
        ::kill(pid_t(m_process->processId()), SIGTERM);
        const bool finished = m_process->waitForFinished(15000);
        return finished && m_process->exitStatus() == QProcess::NormalExit &&
               m_process->exitCode() == 0;
    }

    void Stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    bool Running() const { return m_process && m_process->state() == QProcess::Running; }

    // What the program wrote to standard error so far (its result lines among it).
    QString Errors() {
        if (m_process) {
            m_process->waitForReadyRead(0);
            m_stderr += QString::fromUtf8(m_process->readAllStandardError());
        }
        return m_stderr;
    }

    // Writes the playout log in the given encoding; every write is a change.
    void WriteLog(const QString &text, const QByteArray &encoding) {
        if (encoding == "utf-8")
            m_log.Write(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        else if (encoding == "utf-16le")
            m_log.Write(Utf16Le(text));
        else // the test logs hold only Latin-1 letters, which Windows-1252 shares
            m_log.Write(text.toLatin1());
    }

    QDateTime LogTime() const { return m_log.Time(); }

private:
    QTemporaryDir m_dir;
    QString m_exe;
    PlayoutLog m_log;
    QString m_home;
    std::unique_ptr<QProcess> m_process;
    QString m_stderr;
};

const QString FirstLog = QStringLiteral("|03:25| Band, Song \u00C4\r\n"
                                        "|04:00| Old One, Past\r\n"
                                        "\r\n"
                                        "|03:10| Next Act, Future\r\n");

// The default HTML templates filled in for FirstLog, as pyftpdlib stores a
// TYPE A upload (LF line ends), in Windows-1252.
const QByteArray FirstPage = "<head><title>Oravine List</title></head><body>\n"
                             "<table cellpadding='4' cellspacing='0'>\n\n"
                             "<tr><td>Old One </td><td> Past </td><td> 04:00</td>\n\n"
                             "<tr><td><b>Band </td><td><b> Song \xC4 </td><td><b>03:25</td>\n\n"
                             "<tr><td>Next Act </td><td> Future </td><td> 03:10</td>\n\n"
                             "</table>\n</body>\n\n";

QByteArray ShoutcastRequest(quint16 port, const QByteArray &song) {
    return "GET /admin.cgi?pass=sc-Secret_2&mode=updinfo&song=" + song +
           " HTTP/1.1\r\n"
           "Host: 127.0.0.1:" +
           QByteArray::number(port) +
           "\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
           "Authorization: Basic Og==\r\n"
           "\r\n";
}

class OravineEndToEnd : public MariaDbSuite {
protected:
    static QStringList Rows() {
        QString error;
        const QStringList rows = s_db->Exec(
            QStringLiteral("SELECT artist, title FROM `radio`.`playlist` ORDER BY date, hour"),
            &error);
        return rows;
    }

    // Points `station` at `ftp`, `http` and the shared database, and starts
    // it with `arguments`.
    static void StartStation(Station &station, const FtpServer &ftp,
                             const RecordingHttpServer &http, const QStringList &arguments = {}) {
        ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
        station.WriteSettings({ftp.Port(), http.Port(), s_db->Port()});
        station.Start(arguments);
    }
};

TEST_F(OravineEndToEnd, PublishesEachChangeOnceAndKeepsItsSettings) {
    FtpServer ftp({.password = FtpPassword});
    RecordingHttpServer http;
    Station station;
    ASSERT_NO_FATAL_FAILURE(StartStation(station, ftp, http));

    // First change: a UTF-8 log.
    station.WriteLog(FirstLog, "utf-8");
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    const QString page = ftp.PathOf(QStringLiteral("playing1_A.html"));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(page) == FirstPage; }, 20000))
        << ReadAll(page).toStdString() << station.Errors().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 1; }, 10000));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Band\tSong \u00C4")});

    ASSERT_TRUE(http.WaitForRequests(1, 10000));
    // The title goes out Delay (1 s) after the cycle that found it.
    EXPECT_GE(sinceWrite.elapsed(), 1000);
    EXPECT_EQ(http.Requests().at(0).raw, ShoutcastRequest(http.Port(), "Band%20-%20Song%20%C3%84"));

    // Second change, in UTF-16LE, with a new song on air.
    station.WriteLog(QStringLiteral("|03:00| Caf\u00E9 Trio, Hello\r\n"), "utf-16le");
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 2; }, 20000));
    ASSERT_TRUE(http.WaitForRequests(2, 10000));
    // The default replacement rule turns é into e everywhere.
    EXPECT_EQ(http.Requests().at(1).raw, ShoutcastRequest(http.Port(), "Cafe%20Trio%20-%20Hello"));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadAll(page).contains("<tr><td><b>Cafe Trio </td><td><b> Hello </td>"); },
        10000));

    // An unchanged log publishes nothing more over several ticks.
    const int stores = ftp.Commands().filter(QStringLiteral("STOR")).size();
    QThread::msleep(4000);
    EXPECT_EQ(ftp.Commands().filter(QStringLiteral("STOR")).size(), stores);
    EXPECT_EQ(http.Requests().size(), 2);
    EXPECT_EQ(Rows().size(), 2);

    ASSERT_TRUE(station.Terminate()) << station.Errors().toStdString();

    // Closing saved every key, with every password protected.
    const QString ini = QString::fromLatin1(ReadAll(station.SettingsPath()));
    const QRegularExpression keyLine(QStringLiteral("^[^\\[;\\r\\n][^=\\r\\n]*="),
                                     QRegularExpression::MultilineOption);
    EXPECT_EQ(ini.count(keyLine), SettingKeyCount) << ini.toStdString();
    for (const QString &secret :
         {FtpPassword, ShoutcastPassword, QString::fromLatin1(MariaDbServer::FullPassword),
          QString::fromLatin1(QByteArray(MariaDbServer::FullPassword).toBase64())})
        EXPECT_FALSE(ini.contains(secret)) << secret.toStdString();
    EXPECT_EQ(ini.count(QRegularExpression(QStringLiteral("\\nPassword=ORV1:"))), 3);

    // LastModified is the log's time as a day count since 1899-12-30.
    const QRegularExpression lastModified(QStringLiteral("LastModified=([0-9.]+)"));
    const auto match = lastModified.match(ini);
    ASSERT_TRUE(match.hasMatch());
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime logTime = station.LogTime();
    const double expected =
        epoch.date().daysTo(logTime.date()) + logTime.time().msecsSinceStartOfDay() / 86400000.0;
    EXPECT_NEAR(match.captured(1).toDouble(), expected, 1.0 / 86400.0);

    // A restart publishes nothing until the log changes again.
    station.Start();
    QThread::msleep(4000);
    EXPECT_EQ(ftp.Commands().filter(QStringLiteral("STOR")).size(), stores);
    EXPECT_EQ(http.Requests().size(), 2);
    EXPECT_EQ(Rows().size(), 2);

    station.WriteLog(FirstLog, "windows-1252");
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 3; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(page) == FirstPage; }, 10000));
    ASSERT_TRUE(http.WaitForRequests(3, 10000));
    EXPECT_TRUE(station.Terminate());
}

TEST_F(OravineEndToEnd, KeepsRunningWhileTheServersAreDownAndPublishesWhenTheyAreBack) {
    Ports ports{FreeLoopbackPort(), FreeLoopbackPort(), s_db->Port()};
    s_db->Stop();

    Station station;
    station.WriteSettings(ports);
    station.Start();

    station.WriteLog(FirstLog, "utf-8");
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QString errors = station.Errors();
            return errors.contains(QStringLiteral("Error, can't connect to FTP server! ")) &&
                   errors.contains(QStringLiteral("Error, can't connect to Shoutcast server! "));
        },
        30000))
        << station.Errors().toStdString();
    EXPECT_TRUE(station.Running());
    for (const QString &secret :
         {FtpPassword, ShoutcastPassword, QString::fromLatin1(MariaDbServer::FullPassword)})
        EXPECT_FALSE(station.Errors().contains(secret)) << secret.toStdString();

    // The servers come back on the same ports; the next change is published.
    QString error;
    ASSERT_TRUE(s_db->Start(&error, ports.db)) << error.toStdString();
    FtpServer ftp({.password = FtpPassword, .port = ports.ftp});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http(ports.http);

    station.WriteLog(FirstLog, "utf-8");
    const QString page = ftp.PathOf(QStringLiteral("playing1_A.html"));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(page) == FirstPage; }, 20000))
        << station.Errors().toStdString();
    // The row of the song aired during the outage waited and arrives first.
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 2; }, 10000));
    ASSERT_TRUE(http.WaitForRequests(1, 10000));
    EXPECT_TRUE(station.Running());
    EXPECT_TRUE(station.Terminate());
}

TEST_F(OravineEndToEnd, AnErrorBoxLeftOpenDoesNotStopPublishing) {
    FtpServer ftp({.password = FtpPassword});
    RecordingHttpServer http;
    Station station;
    ASSERT_NO_FATAL_FAILURE(StartStation(station, ftp, http));

    station.WriteLog(QStringLiteral("|3:2x| A, B\r\n"), "utf-8");
    ASSERT_TRUE(WaitUntil(
        [&] { return station.Errors().contains(QStringLiteral("Invalid Timespan format.")); },
        20000))
        << station.Errors().toStdString();

    // Nobody clicks OK; the following changes are published all the same.
    station.WriteLog(FirstLog, "utf-8");
    const QString page = ftp.PathOf(QStringLiteral("playing1_A.html"));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(page) == FirstPage; }, 20000))
        << station.Errors().toStdString();
    ASSERT_TRUE(http.WaitForRequests(1, 10000));
    station.WriteLog(QStringLiteral("|03:00| Caf\u00E9 Trio, Hello\r\n"), "utf-16le");
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 2; }, 20000));
    EXPECT_TRUE(station.Terminate()) << station.Errors().toStdString();
}

TEST_F(OravineEndToEnd, ASecondCopyOnTheSameSettingsIsRefusedAndTouchesNothing) {
    Station station;
    station.WriteSettings({FreeLoopbackPort(), FreeLoopbackPort(), s_db->Port()});
    const QByteArray settings = ReadAll(station.SettingsPath());
    station.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return QFile::exists(station.SettingsPath() + QStringLiteral(".lock")); }, 10000));

    const std::unique_ptr<QProcess> second = station.Launch();
    const QString refusal = QStringLiteral("Oravine is already running with %1 (process %2).")
                                .arg(station.SettingsPath())
                                .arg(station.ProcessId());
    QString errors;
    EXPECT_TRUE(WaitUntil(
        [&] {
            second->waitForReadyRead(0);
            errors += QString::fromUtf8(second->readAllStandardError());
            return errors.contains(refusal);
        },
        20000))
        << errors.toStdString();
    // The refusal waits for its OK; nothing else runs in that copy.
    second->kill();
    second->waitForFinished(5000);
    EXPECT_EQ(ReadAll(station.SettingsPath()), settings);

    EXPECT_TRUE(station.Running());
    EXPECT_TRUE(station.Terminate()) << station.Errors().toStdString();
    EXPECT_FALSE(QFile::exists(station.SettingsPath() + QStringLiteral(".lock")));
}

TEST_F(OravineEndToEnd, HeadlessPublishesWithoutADisplayAndSavesOnSigterm) {
    FtpServer ftp({.password = FtpPassword});
    RecordingHttpServer http;
    Station station;
    ASSERT_NO_FATAL_FAILURE(StartStation(station, ftp, http, {QStringLiteral("--headless")}));

    station.WriteLog(FirstLog, "utf-8");
    const QString page = ftp.PathOf(QStringLiteral("playing1_A.html"));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(page) == FirstPage; }, 20000))
        << station.Errors().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 1; }, 10000));
    ASSERT_TRUE(http.WaitForRequests(1, 10000));
    // Each line is stamped with the local date and time.
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} FTP update, ok!"),
        QRegularExpression::MultilineOption);
    ASSERT_TRUE(WaitUntil([&] { return station.Errors().contains(stamped); }, 5000))
        << station.Errors().toStdString();
    EXPECT_TRUE(station.Errors().contains(QStringLiteral(" Database: Record saved to DB")));

    // A broken line is an error line, not a box; publishing goes on.
    station.WriteLog(QStringLiteral("|3:2x| A, B\r\n"), "utf-8");
    ASSERT_TRUE(WaitUntil(
        [&] { return station.Errors().contains(QStringLiteral(" Invalid Timespan format.")); },
        10000));

    ASSERT_TRUE(station.Terminate()) << station.Errors().toStdString();
    const QString ini = QString::fromLatin1(ReadAll(station.SettingsPath()));
    EXPECT_EQ(ini.count(QRegularExpression(QStringLiteral("\\nPassword=ORV1:"))), 3)
        << ini.toStdString();
    EXPECT_FALSE(ini.contains(FtpPassword));
    EXPECT_TRUE(ini.contains(QStringLiteral("LastModified=")));
    // No window ran, so there is no place or size to store.
    EXPECT_FALSE(ini.contains(QStringLiteral("[Form]")));

    // The next start takes the saved settings and publishes nothing unchanged.
    station.Start({QStringLiteral("--headless")});
    QThread::msleep(3000);
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_TRUE(station.Terminate());
}

// A stop is a stop: SIGTERM while the web host takes a login and then says
// nothing (its answer would come after a minute) ends the program cleanly,
// with its settings saved, long before the FTP step's limit, in the window
// and without one.
TEST_F(OravineEndToEnd, SigtermDuringAnUploadToASilentServerEndsAtOnce) {
    for (const QStringList &arguments :
         {QStringList(), QStringList{QStringLiteral("--headless")}}) {
        SCOPED_TRACE(arguments.isEmpty() ? "window" : "headless");
        ScriptServer silent(QStringLiteral("ftp_peer.py"),
                            {QStringLiteral("--script"),
                             QStringLiteral("send 220 hello\nexpect\nsleep 120000"),
                             QStringLiteral("--max-seconds"), QStringLiteral("150")});
        ASSERT_TRUE(silent.IsRunning()) << silent.Error().toStdString();
        Station station;
        station.WriteSettings({silent.Port(), FreeLoopbackPort(), s_db->Port()});
        station.WriteLog(FirstLog, "utf-8");
        station.Start(arguments);
        // The upload has logged in and waits for the server's answer.
        ASSERT_TRUE(WaitUntil([&] { return !silent.Commands().isEmpty(); }, 30000))
            << station.Errors().toStdString();
        EXPECT_TRUE(silent.Commands().first().startsWith(QStringLiteral("USER ")));
        ASSERT_TRUE(station.Terminate()) << station.Errors().toStdString();
        EXPECT_TRUE(QString::fromLatin1(ReadAll(station.SettingsPath()))
                        .contains(QRegularExpression(QStringLiteral("LastModified=[1-9]"))));
    }
}

TEST_F(OravineEndToEnd, HeadlessRefusesASecondCopyAndASettingsFileItCannotRead) {
    Station station;
    station.WriteSettings({FreeLoopbackPort(), FreeLoopbackPort(), s_db->Port()});
    station.Start({QStringLiteral("--headless")});
    ASSERT_TRUE(WaitUntil(
        [&] { return station.Errors().contains(QStringLiteral("runs without a window")); }, 10000))
        << station.Errors().toStdString();

    const std::unique_ptr<QProcess> second = station.Launch({QStringLiteral("--headless")});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError())
                    .contains(QStringLiteral("Oravine is already running with %1 (process %2).")
                                  .arg(station.SettingsPath())
                                  .arg(station.ProcessId())));
    EXPECT_TRUE(station.Running());
    EXPECT_TRUE(station.Terminate());

    // A settings path that is a folder cannot be read: no start on defaults.
    QTemporaryDir other;
    const std::unique_ptr<QProcess> unreadable =
        station.Launch({QStringLiteral("--headless"), QStringLiteral("--settings"), other.path()});
    ASSERT_TRUE(unreadable->waitForFinished(15000));
    EXPECT_EQ(unreadable->exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(unreadable->readAllStandardError())
                    .contains(QStringLiteral("Unable to read ") + other.path()));
}

} // namespace
