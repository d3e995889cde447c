// The engine on its own, as the program without a window runs it: a
// QCoreApplication, no widget library linked, the three real servers.

#include "Engine.h"
#include "EngineOutput.h"
#include "FtpServer.h"
#include "LogWatcher.h"
#include "MariaDbServer.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "SettingsLocation.h"
#include "ShoutcastDelayTimer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Keeps what the engine reports.
class RecordingOutput final : public EngineOutput {
public:
    void AppendMessage(const QString &line) override { lines << line; }
    void ReportError(const QString &message) override { errors << message; }
    void ReportFolderError(const QString &text) override { errors << text; }
    void DataBaseMessage(const QString &message) override { database << message; }
    void SetCurrentSong(const QString &text) override { song = text; }

    QStringList lines;
    QStringList errors;
    QStringList database;
    QString song;
};

class EnginePublishing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_db = new MariaDbServer;
        QString error;
        if (!s_db->Start(&error))
            s_dbError = error;
    }
    static void TearDownTestSuite() {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_dbError.isEmpty()) << s_dbError.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        s_db->ExecOrFail(QStringLiteral("DROP DATABASE IF EXISTS `radio`"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the log with a modification time one second later than the last.
    void WriteLog(const QByteArray &bytes) {
        WriteAll(Path(QStringLiteral("playing1_A.log")), bytes);
        m_logTime = m_logTime.isValid() ? m_logTime.addSecs(1)
                                        : QDateTime::currentDateTime().addSecs(-60);
        QFile file(Path(QStringLiteral("playing1_A.log")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(m_logTime, QFileDevice::FileModificationTime));
    }

    static QStringList Rows() {
        return s_db->Exec(
            QStringLiteral("SELECT artist, title FROM `radio`.`playlist` ORDER BY date, hour"));
    }

    static MariaDbServer *s_db;
    static QString s_dbError;
    QTemporaryDir m_dir;
    QDateTime m_logTime;
};

MariaDbServer *EnginePublishing::s_db = nullptr;
QString EnginePublishing::s_dbError;

TEST_F(EnginePublishing, PublishesAChangedLogThroughAllThreeOutletsWithoutAWindow) {
    ASSERT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
    FtpServerOptions ftpOptions;
    ftpOptions.Password = QStringLiteral("ftp-pw");
    FtpServer ftp(ftpOptions);
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    const QString settings = Path(QStringLiteral("Settings.ini"));
    WriteAll(settings,
             QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\nUserName=radio\r\n"
                            "Password=ftp-pw\r\nFTPUpload=1\r\n"
                            "[Shoutcast]\r\nActiveShoutcast=1\r\nURL=127.0.0.1\r\nPort=%2\r\n"
                            "Delay=0\r\nPassword=sc-pw\r\n"
                            "[Settings]\r\nRefreshInterval=00:00:01\r\nLogFilePath=%3\r\n"
                            "[DBConnect]\r\nAutoSaveToDataBase=1\r\nServer=127.0.0.1\r\n"
                            "DataBase=radio\r\nUser=%4\r\nPassword=%5\r\nPort=%6\r\n")
                 .arg(ftp.Port())
                 .arg(http.Port())
                 .arg(Path(QStringLiteral("playing1_A.log")),
                      QString::fromLatin1(MariaDbServer::FullUser),
                      QString::fromLatin1(QByteArray(MariaDbServer::FullPassword).toBase64()))
                 .arg(s_db->Port())
                 .toUtf8());

    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    EXPECT_EQ(engine.TimerRefresh().interval(), 1000);
    WriteLog("|03:25| Band, Song\r\n|04:00| Old One, Past\r\n");

    const QString list = ftp.PathOf(QStringLiteral("playing1_A.log"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(list) == "Band - Song - 03:25\nOld One - Past - 04:00\n"; }, 15000))
        << ReadAll(list).toStdString() << output.errors.join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() == 1; }, 10000));
    EXPECT_TRUE(http.Requests().value(0).raw.contains("song=Band%20-%20Song"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 1; }, 10000));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Band\tSong")});
    EXPECT_EQ(output.song, QStringLiteral("Band - Song"));
    EXPECT_TRUE(output.lines.filter(QStringLiteral("FTP update, ok!")).size() == 1)
        << output.lines.join(u'\n').toStdString();
    EXPECT_TRUE(output.database.contains(QStringLiteral("Record saved to DB")));
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();

    // Saved like the window saves: every password protected, the window's place
    // and size (which the file did not hold) left out.
    EXPECT_TRUE(engine.SaveSettings().isEmpty());
    const QString ini = QString::fromUtf8(ReadAll(settings));
    EXPECT_FALSE(ini.contains(QStringLiteral("ftp-pw")) || ini.contains(QStringLiteral("sc-pw")));
    EXPECT_FALSE(ini.contains(QStringLiteral("[Form]")));
    EXPECT_TRUE(ini.contains(QStringLiteral("\r\nWatchLog=1\r\n")));
}

TEST_F(EnginePublishing, ErrorsOfItsOwnHandlersAreReportedAndItGoesOn) {
    const QString settings = Path(QStringLiteral("Settings.ini"));
    WriteAll(settings, QStringLiteral("[Shoutcast]\r\nDelay=abc\r\n[Settings]\r\nRefreshInterval="
                                      "00:00:01\r\nLogFilePath=%1\r\n")
                           .arg(Path(QStringLiteral("playing1_A.log")))
                           .toUtf8());
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    EXPECT_EQ(output.errors, QStringList{QStringLiteral("'abc' is not a valid integer value")});

    WriteLog("|3:2x| A, B\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.errors.size() == 2; }, 5000));
    EXPECT_EQ(output.errors.value(1), QStringLiteral("Invalid Timespan format"));
    WriteLog("|03:25| Band, Song\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.song == QStringLiteral("Band - Song"); }, 5000));
    EXPECT_TRUE(engine.TimerRefresh().isActive());
}

TEST_F(EnginePublishing, AChangeOfTheLogIsTakenUpAtOnceButNeverWithRefreshOff) {
    const QString settings = Path(QStringLiteral("Settings.ini"));
    const QString log = Path(QStringLiteral("playing1_A.log"));
    for (const char *interval : {"00:00:00", "00:05:00"}) {
        SCOPED_TRACE(interval);
        WriteAll(settings, QStringLiteral("[Settings]\r\nRefreshInterval=%1\r\nLogFilePath=%2\r\n")
                               .arg(QLatin1String(interval), log)
                               .toUtf8());
        RecordingOutput output;
        Engine engine(settings, output);
        engine.Start();
        WriteLog("|03:25| Band, Song\r\n");
        engine.LogChanged();
        const bool refreshOff = QLatin1String(interval) == QLatin1String("00:00:00");
        EXPECT_EQ(output.song, refreshOff ? QString() : QStringLiteral("Band - Song"));
        // The modification-time gate still decides: an unchanged log is not read again.
        output.song.clear();
        engine.LogChanged();
        EXPECT_TRUE(output.song.isEmpty());
    }
}

TEST_F(EnginePublishing, TheWatcherPublishesEachFinishedWriteOfTheLogOnce) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const QString settings = Path(QStringLiteral("Settings.ini"));
    const QString log = Path(QStringLiteral("playing1_A.log"));
    // A refresh interval far beyond the test: only the watcher can start a cycle.
    WriteAll(settings,
             QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\nUserName=radio\r\n"
                            "Password=secret\r\nFTPUpload=1\r\n"
                            "[Settings]\r\nRefreshInterval=00:30:00\r\nLogFilePath=%2\r\n")
                 .arg(ftp.Port())
                 .arg(log)
                 .toUtf8());
    WriteLog("|03:25| First, Song\r\n");
    RecordingOutput output;
    Engine engine(settings, output);
    engine.Start();
    engine.LogChanged(); // takes up the log as it stands
    const QString list = ftp.PathOf(QStringLiteral("playing1_A.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(list) == "First - Song - 03:25\n"; }, 10000));
    auto stores = [&] { return ftp.Commands().filter(QStringLiteral("STOR")).size(); };
    ASSERT_EQ(stores(), 1);

    // Replaced by rename, as many playout systems write it.
    const QString temp = Path(QStringLiteral("playing1_A.log.new"));
    WriteAll(temp, "|04:00| Second, Song\r\n");
    ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(log).constData()),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadAll(list) == "Second - Song - 04:00\n"; }, 10000))
        << ReadAll(list).toStdString() << output.errors.join(u'\n').toStdString();
    QTest::qWait(LogWatcher::DefaultSettleMs * 4);
    EXPECT_EQ(stores(), 2);

    // Written in three parts: one cycle, after the last part.
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const char *part : {"|03:00| Third, ", "Song\r\n|02:00| Next, ", "Up\r\n"}) {
            file.write(part);
            file.flush();
            QTest::qWait(LogWatcher::DefaultSettleMs / 3);
        }
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(list) == "Third - Song - 03:00\nNext - Up - 02:00\n"; }, 10000))
        << ReadAll(list).toStdString();
    QTest::qWait(LogWatcher::DefaultSettleMs * 4);
    EXPECT_EQ(stores(), 3);

    // WatchLog off, or refresh off: a change waits for the timer (or for nothing).
    for (const auto &[key, value] : {std::pair{SettingKey::WatchLog, QVariant(false)},
                                     std::pair{SettingKey::RefreshInterval, QVariant(QTime(0, 0))}}) {
        engine.Settings().SetValue(SettingKey::WatchLog, key == SettingKey::WatchLog ? value : true);
        engine.Settings().SetValue(key, value);
        WriteAll(log, "|05:00| Not, Yet\r\n");
        QTest::qWait(LogWatcher::DefaultSettleMs * 5);
        EXPECT_EQ(stores(), 3);
    }
    EXPECT_TRUE(output.errors.isEmpty()) << output.errors.join(u'\n').toStdString();
}

TEST(SettingsLocation, BesideAWritableProgramElseInTheUsersConfigFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/home/dj/.cfg");
    EXPECT_EQ(SettingsPathFor(dir.path()), dir.filePath(QStringLiteral("Settings.ini")));
    EXPECT_EQ(SettingsPathFor(QStringLiteral("/usr/bin")),
              QStringLiteral("/home/dj/.cfg/oravine/Settings.ini"));
    EXPECT_EQ(SettingsPathFor(dir.filePath(QStringLiteral("missing"))),
              QStringLiteral("/home/dj/.cfg/oravine/Settings.ini"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsPathFor(QStringLiteral("/usr/bin")),
              QDir::homePath() + QStringLiteral("/.config/oravine/Settings.ini"));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
