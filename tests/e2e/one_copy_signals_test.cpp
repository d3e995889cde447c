// The built program against a broken machine and its service manager: one
// copy per settings file whatever name the file is given, no start without a
// lock, SIGHUP (a closed terminal, `systemctl reload`) and a playout log that
// disappears while it runs without a window.

#include "QtPrinters.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Settings that publish nowhere: the program only watches its log.
QByteArray QuietSettings(const QString &logPath, const QString &host = u"old.example.org"_qs) {
    return QStringLiteral("[FTP]\r\nHost=%1\r\nFTPUpload=0\r\n"
                          "[Shoutcast]\r\nActiveShoutcast=0\r\n"
                          "[Settings]\r\nRefreshInterval=00:00:01\r\nLogFilePath=%2\r\n"
                          "[DBConnect]\r\nAutoSaveToDataBase=0\r\n")
        .arg(host, logPath)
        .toUtf8();
}

// One copy of the built program with a home of its own in a temporary folder.
class Copy {
public:
    explicit Copy(const QString &home)
        : m_home(home) {}
    ~Copy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // `prefix`: a program to start the copy through (setpriv), with its arguments.
    void Start(const QStringList &arguments, const QStringList &prefix = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (arguments.contains(u"--headless"_qs)) {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        } else {
            env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        }
        env.insert(u"HOME"_qs, m_home);
        env.insert(u"XDG_CONFIG_HOME"_qs, m_home + u"/config"_qs);
        env.insert(u"XDG_STATE_HOME"_qs, m_home + u"/state"_qs);
        m_process.setProcessEnvironment(env);
        const QString program =
            qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/app/oravine");
        if (prefix.isEmpty())
            m_process.start(program, arguments);
        else
            m_process.start(prefix.first(), prefix.mid(1) + QStringList{program} + arguments);
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    QString Errors() {
        m_process.waitForReadyRead(0);
        m_stderr += QString::fromUtf8(m_process.readAllStandardError());
        return m_stderr;
    }
    bool WaitForError(const QString &text, int ms = 20000) {
        return WaitUntil([&] { return Errors().contains(text); }, ms);
    }
    void Signal(int signal) { ::kill(pid_t(m_process.processId()), signal); }
    bool Finished(int ms) { return m_process.waitForFinished(ms); }
    bool Running() const { return m_process.state() == QProcess::Running; }
    QProcess::ExitStatus ExitStatus() const { return m_process.exitStatus(); }
    int ExitCode() const { return m_process.exitCode(); }
    qint64 Pid() const { return m_process.processId(); }

private:
    QString m_home;
    QProcess m_process;
    QString m_stderr;
};

class Station : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Home());
    }
    QString Path(const QString &name) const { return m_dir.filePath(name); }
    QString Home() const { return m_dir.filePath(u"home"_qs); }
    QString Settings() const { return Path(u"Settings.ini"_qs); }

    QTemporaryDir m_dir;
};

TEST_F(Station, EveryNameOfTheSettingsFileMeetsTheRunningCopy) {
    WriteAll(Settings(), QuietSettings(Path(u"playing1_A.log"_qs)));
    ASSERT_TRUE(QFile::link(Settings(), Path(u"link.ini"_qs)));
    ASSERT_TRUE(QFile::link(m_dir.path(), Path(u"folder-link"_qs)));

    Copy first(Home());
    first.Start({u"--headless"_qs, u"--settings"_qs, Settings()});
    ASSERT_TRUE(first.WaitForError(u"runs without a window"_qs)) << first.Errors().toStdString();

    const QString refusal = u"Oravine is already running with %1 (process %2)."_qs
                                .arg(QFileInfo(Settings()).canonicalFilePath())
                                .arg(first.Pid());
    for (const QString &name : {Path(u"link.ini"_qs), Path(u"folder-link/Settings.ini"_qs)}) {
        Copy second(Home());
        second.Start({u"--headless"_qs, u"--settings"_qs, name});
        ASSERT_TRUE(second.Finished(15000)) << name.toStdString();
        EXPECT_EQ(second.ExitCode(), 1) << name.toStdString();
        EXPECT_TRUE(second.Errors().contains(refusal)) << second.Errors().toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path(u"link.ini.lock"_qs)));
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Finished(15000));
    EXPECT_EQ(first.ExitCode(), 0) << first.Errors().toStdString();
}

TEST_F(Station, ASettingsFolderThatTakesNoLockIsNamedAndNothingStarts) {
    const QString folder = Path(u"read-only"_qs);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString settings = folder + u"/Settings.ini"_qs;
    WriteAll(settings, QuietSettings(Path(u"playing1_A.log"_qs)));
    const QByteArray before = ReadAll(settings);
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Root writes into any folder; without the capabilities that let it, the
    // folder's permissions hold for root as for anyone.
    QStringList prefix;
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_qs);
        ASSERT_FALSE(setpriv.isEmpty()) << "setpriv (util-linux) is needed to run this as root";
        prefix = {setpriv, u"--inh-caps=-dac_override,-dac_read_search"_qs,
                  u"--bounding-set=-dac_override,-dac_read_search"_qs, u"--"_qs};
    }

    Copy copy(Home());
    copy.Start({u"--headless"_qs, u"--settings"_qs, settings}, prefix);
    const bool ended = copy.Finished(15000);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(ended) << "it ran without a lock: " << copy.Errors().toStdString();
    EXPECT_EQ(copy.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.ExitCode(), 1);
    EXPECT_TRUE(copy.Errors().contains(
        u"Oravine cannot lock its settings %1: no lock file can be made in the folder %2 "
        "(Permission denied)."_qs.arg(settings, folder)))
        << copy.Errors().toStdString();
    EXPECT_FALSE(copy.Errors().contains(u"runs without a window"_qs));
    EXPECT_EQ(ReadAll(settings), before);
}

TEST_F(Station, HangUpClosesTheWindowLikeTerminate) {
    WriteAll(Settings(), QuietSettings(Path(u"playing1_A.log"_qs)));
    Copy copy(Home());
    copy.Start({u"--settings"_qs, Settings()});
    // The window stands and its timer runs once the missing log is in its history.
    const QString history = Home() + u"/state/oravine/history.log"_qs;
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(history).contains("not found"); }, 20000))
        << copy.Errors().toStdString();
    ASSERT_TRUE(QFile::exists(Settings() + u".lock"_qs));
    copy.Signal(SIGHUP);
    ASSERT_TRUE(copy.Finished(15000)) << copy.Errors().toStdString();
    EXPECT_EQ(copy.ExitStatus(), QProcess::NormalExit) << "killed by the hang-up";
    EXPECT_EQ(copy.ExitCode(), 0) << copy.Errors().toStdString();
    // Saved as at any close: the window's place and size are in the file.
    EXPECT_TRUE(ReadAll(Settings()).contains("[Form]")) << ReadAll(Settings()).toStdString();
    EXPECT_FALSE(QFile::exists(Settings() + u".lock"_qs));
}

TEST_F(Station, HangUpWithoutAWindowReadsTheEditedKeysAndKeepsItsOwnState) {
    const QString log = Path(u"playing1_A.log"_qs);
    WriteAll(Settings(), QuietSettings(log) + "[Station]\r\nName=kept\r\n");
    Copy copy(Home());
    copy.Start({u"--headless"_qs, u"--settings"_qs, Settings()});
    ASSERT_TRUE(copy.WaitForError(u"Playout log: not found (%1)"_qs.arg(log)))
        << copy.Errors().toStdString();

    // The log comes: the running copy takes it up and holds its time, which
    // the file does not have yet.
    // Written under another name and renamed into place, as a playout system
    // does, so the copy never sees it with another time.
    const QDateTime logTime = QDateTime::currentDateTime().addSecs(-30);
    WriteAll(log + u".new"_qs, "|03:25| Band, Song\r\n");
    {
        QFile file(log + u".new"_qs);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(logTime, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::rename(log + u".new"_qs, log));
    ASSERT_TRUE(copy.WaitForError(u"Playout log: can be read again (%1)"_qs.arg(log)))
        << copy.Errors().toStdString();

    // The admin edits two keys while it runs, then asks it to read the file.
    const QString otherLog = Path(u"other.log"_qs);
    WriteAll(Settings(),
             QuietSettings(otherLog, u"new.example.org"_qs) + "[Station]\r\nName=kept\r\n");
    copy.Signal(SIGHUP);
    ASSERT_TRUE(copy.WaitForError(u"Settings read again from %1: changed "_qs.arg(Settings())))
        << copy.Errors().toStdString();
    const QString line =
        copy.Errors().section(u"Settings read again from "_qs, 1).section(u'\n', 0, 0);
    EXPECT_TRUE(line.contains(u"[FTP] Host"_qs)) << line.toStdString();
    EXPECT_TRUE(line.contains(u"[Settings] LogFilePath"_qs)) << line.toStdString();
    EXPECT_FALSE(line.contains(u"LastModified"_qs)) << line.toStdString();
    // The new log path is in use at once.
    ASSERT_TRUE(copy.WaitForError(u"Playout log: not found (%1)"_qs.arg(otherLog)))
        << copy.Errors().toStdString();
    EXPECT_TRUE(copy.Running());

    copy.Signal(SIGTERM);
    ASSERT_TRUE(copy.Finished(15000));
    EXPECT_EQ(copy.ExitCode(), 0) << copy.Errors().toStdString();
    const QString ini = QString::fromUtf8(ReadAll(Settings()));
    EXPECT_TRUE(ini.contains(u"Host=new.example.org"_qs)) << ini.toStdString();
    EXPECT_TRUE(ini.contains(u"LogFilePath=%1"_qs.arg(otherLog))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(u"Name=kept"_qs)) << ini.toStdString();
    // The time of the log it took up survived the re-read.
    const QRegularExpressionMatch lastModified =
        QRegularExpression(u"LastModified=([0-9.]+)"_qs).match(ini);
    ASSERT_TRUE(lastModified.hasMatch()) << ini.toStdString();
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const double expected =
        epoch.date().daysTo(logTime.date()) + logTime.time().msecsSinceStartOfDay() / 86400000.0;
    EXPECT_NEAR(lastModified.captured(1).toDouble(), expected, 2.0 / 86400.0);
}

TEST_F(Station, WithoutAWindowALostLogIsToldOnceAndItsReturnToo) {
    const QString log = Path(u"playing1_A.log"_qs);
    WriteAll(Settings(), QuietSettings(log));
    Copy copy(Home());
    copy.Start({u"--headless"_qs, u"--settings"_qs, Settings()});
    const QString missing = u"Playout log: not found (%1)"_qs.arg(log);
    ASSERT_TRUE(copy.WaitForError(missing)) << copy.Errors().toStdString();
    // Ticks come every second; a line per tick would show within these.
    EXPECT_FALSE(WaitUntil([&] { return copy.Errors().count(missing) > 1; }, 2500))
        << copy.Errors().toStdString();

    ASSERT_TRUE(QDir().mkdir(log));
    ASSERT_TRUE(copy.WaitForError(u"Playout log: is a folder (%1)"_qs.arg(log)))
        << copy.Errors().toStdString();
    ASSERT_TRUE(QDir().rmdir(log));
    WriteAll(log, "|03:25| Band, Song\r\n");
    const QString back = u"Playout log: can be read again (%1)"_qs.arg(log);
    ASSERT_TRUE(copy.WaitForError(back)) << copy.Errors().toStdString();
    EXPECT_EQ(copy.Errors().count(missing), 1) << copy.Errors().toStdString();
    EXPECT_EQ(copy.Errors().count(u"is a folder"_qs), 1) << copy.Errors().toStdString();
    EXPECT_EQ(copy.Errors().count(back), 1) << copy.Errors().toStdString();
    copy.Signal(SIGTERM);
    ASSERT_TRUE(copy.Finished(15000));
}

} // namespace
