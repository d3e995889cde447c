// The settings from a shell, with the built program: --set writes what the
// window's settings code writes, byte for byte; a refused value or key leaves
// the file alone; a password comes from standard input and is stored
// protected; a running copy, with or without its window, takes the change at
// once and keeps its own state.

#include "ConsoleOutput.h"
#include "Engine.h"
#include "OravineRun.h"
#include "QtPrinters.h"
#include "SettingsKeys.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>

#include <csignal>

namespace {

using K = SettingKey;

// The built program under ORAVINE_BINARY_DIR; it is started both directly and from a shell command
// line through script.
QString Program() {
    return qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/app/oravine");
}

// A station's settings as a window of an earlier run saved them.
const QByteArray Saved = "[FTP]\r\nHost=old.example.org\r\nPort=21\r\nUserName=radio\r\n"
                         "FTPUpload=0\r\n[Shoutcast]\r\nActiveShoutcast=0\r\n"
                         "[Settings]\r\nRefreshInterval=00:01:00\r\nLastModified=46000.25\r\n"
                         "[Station]\r\nName=kept\r\n";

// Each test gets its own temporary directory; every settings file and state home lives inside it.
class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path(const QString &name) const { return m_dir.filePath(name); }
    // Puts --settings and the file ahead of the command, the order every run here uses.
    QStringList With(const QString &settings, const QStringList &arguments) const {
        return QStringList{u"--settings"_qs, settings} + arguments;
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsCommands, SetWritesWhatTheWindowWritesByteForByte) {
    const QString header = u"<html><body>\r\n<h1>Now on air</h1>\r\n"_qs;
    WriteAll(Path(u"header.html"_qs), header.toUtf8());
    // Each value as typed on the command line and as the window's control
    // hands it to the store.
    struct Change {
        // Exactly as typed after --set.
        const char *argument;
        K key;
        // The value in the type the window's control hands over, which may differ from the typed
        // text: "ftps" becomes index 1, "03:30" becomes QTime(0, 3, 30), and "utf-8" becomes
        // "UTF-8".
        QVariant control;
    };
    const Change changes[] = {
        {"FTP/Host=ftp.radio.test", K::FtpHost, QVariant(u"ftp.radio.test"_qs)},
        {"FTP/Port=2121", K::FtpPort, QVariant(u"2121"_qs)},
        {"FTP/FTPUpload=1", K::FtpUpload, QVariant(true)},
        {"FTP/Encryption=ftps", K::FtpEncryption, QVariant(1)},
        {"Settings/Duration=03:30", K::Duration, QVariant(QTime(0, 3, 30))},
        {"Settings/Format=html", K::Format, QVariant(1)},
        {"Settings/CodePage=utf-8", K::CodePage, QVariant(u"UTF-8"_qs)},
        {"DBConnect/Port=3307", K::DbPort, QVariant(u"3307"_qs)},
        {"Shoutcast/ResendMinutes=5", K::ShoutcastResendMinutes, QVariant(5)},
        {"Skins/Skin Name=Night", K::SkinName, QVariant(u"Night"_qs)},
    };
    // As the window left it when it last closed.
    const QString original = Path(u"original.ini"_qs);
    // One save through the settings code first, so both copies start from what the window writes
    // and the later byte comparison sees only the changes. An empty list is taken as a save
    // without complaint.
    WriteAll(original, Saved);
    {
        ConsoleOutput output;
        Engine engine(original, output);
        engine.Start();
        ASSERT_EQ(engine.SaveSettings(), QStringList());
    }
    const QString bySet = Path(u"set.ini"_qs);
    const QString byWindow = Path(u"window.ini"_qs);
    ASSERT_TRUE(QFile::copy(original, bySet));
    ASSERT_TRUE(QFile::copy(original, byWindow));

    // Every change goes into a single --set, with the header added through --set-file, so one
    // process writes them all.
    QStringList arguments = {u"--set"_qs};
    for (const Change &change : changes)
        arguments << QString::fromUtf8(change.argument);
    arguments << u"--set-file"_qs << u"HTML Template/Header="_qs + Path(u"header.html"_qs);
    // A successful --set prints nothing on standard output.
    const OravineRun run = RunOravine(With(bySet, arguments));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.Out(), QString());

    {
        // The same changes go through the store as the window's controls would give them, and the
        // scope ends the engine before the files are compared.
        ConsoleOutput output;
        Engine engine(byWindow, output);
        engine.Start();
        for (const Change &change : changes)
            engine.Settings().SetValue(change.key, change.control);
        engine.Settings().SetValue(K::HtmlHeader, header);
        EXPECT_EQ(engine.SaveSettings(), QStringList());
    }
    const QByteArray written = ReadAll(bySet);
    // Equal bytes prove the two paths agree. The contains checks show that the port was written,
    // and that the untouched [Station] section and LastModified survive.
    EXPECT_EQ(written, ReadAll(byWindow));
    EXPECT_TRUE(written.contains("\r\nPort=2121\r\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("[Station]\r\nName=kept\r\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("LastModified=46000.25\r\n")) << written.toStdString();

    // What was set reads back as set; the memo whole, as the file it came from.
    const OravineRun header2 = RunOravine(With(bySet, {u"--get"_qs, u"HTML Template/Header"_qs}));
    EXPECT_EQ(header2.code, 0);
    EXPECT_EQ(header2.Out(), header);
    const OravineRun list = RunOravine(With(bySet, {u"--list"_qs}));
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList lines = list.Out().split(u'\n', Qt::SkipEmptyParts);
    // One line per key: the count equals SettingKeyCount, so unset keys are listed too. The
    // password shows as (empty), not as a value, and the memo's line breaks appear as backslash-n.
    EXPECT_EQ(lines.size(), SettingKeyCount) << list.Out().toStdString();
    for (const char *line :
         {"FTP/Host=ftp.radio.test", "Settings/Duration=03:30", "Settings/CodePage=UTF-8",
          "FTP/Password=(empty)", "HTML Template/Header=<html><body>\\n<h1>Now on air</h1>\\n"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n"
                                                             << list.Out().toStdString();
}

TEST_F(SettingsCommands, ARefusalNamesTheKeyAndWhatIsAllowedAndTouchesNothing) {
    struct Case {
        QStringList arguments;
        const char *message;
    };
    // The first case pairs a valid Host with a bad Port; the unchanged file shows that nothing is
    // written when any assignment is refused. The lower-case key shows that keys are matched by
    // case and that a near match is suggested.
    const Case cases[] = {
        {{u"--set"_qs, u"FTP/Host=ok.example.org"_qs, u"FTP/Port=70000"_qs},
         "oravine: FTP/Port: \"70000\" is not taken; allowed: a port number from 1 to 65535\n"},
        {{u"--set"_qs, u"Settings/Duration=1:00:00"_qs},
         "oravine: Settings/Duration: \"1:00:00\" is not taken; allowed: minutes and seconds, "
         "mm:ss from 00:00 to 59:59\n"},
        {{u"--set"_qs, u"FTP/User=radio"_qs},
         "oravine: no key \"FTP/User\" in the settings; did you mean \"FTP/UserName\"?\n"},
        {{u"--set"_qs, u"ftp/host=x"_qs},
         "oravine: no key \"ftp/host\" in the settings; did you mean \"FTP/Host\"?\n"},
        {{u"--set"_qs, u"FTP/Password=hunter2"_qs},
         "oravine: FTP/Password: \"hunter2\" is not taken; allowed: set only with --set-password "
         "ftp, which reads it from standard input\n"},
        {{u"--get"_qs, u"Shoutcast/Pasword"_qs},
         "oravine: no key \"Shoutcast/Pasword\" in the settings; did you mean "
         "\"Shoutcast/Password\"?\n"},
        {{u"--set-file"_qs, u"HTML Template/Bottom=/nonexistent/bottom.html"_qs},
         "oravine: HTML Template/Bottom: cannot read /nonexistent/bottom.html (No such file or "
         "directory)\n"},
    };
    const QString settings = Path(u"Settings.ini"_qs);
    // Each case starts from Saved and must end with exit code 2, exactly the given line on
    // standard error, nothing on standard output, and the file byte for byte as before.
    for (const Case &c : cases) {
        WriteAll(settings, Saved);
        const OravineRun run = RunOravine(With(settings, c.arguments));
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_EQ(run.err, QString::fromUtf8(c.message));
        EXPECT_EQ(run.Out(), QString());
        EXPECT_EQ(ReadAll(settings), Saved) << c.message;
    }
    // Checked apart from the others because only the start of its long list of allowed pages is
    // fixed here.
    const OravineRun page =
        RunOravine(With(settings, {u"--set"_qs, u"Settings/CodePage=klingon"_qs}));
    EXPECT_EQ(page.code, 2);
    EXPECT_TRUE(page.err.startsWith(
        u"oravine: Settings/CodePage: \"klingon\" is not taken; allowed: one of windows-1252, "_qs))
        << page.err.toStdString();
    EXPECT_EQ(ReadAll(settings), Saved);
}

TEST_F(SettingsCommands, APasswordFromAPipeIsStoredProtectedAndReadsBack) {
    const QString settings = Path(u"Settings.ini"_qs);
    WriteAll(settings, Saved);
    struct Case {
        const char *outlet;
        K key;
        QByteArray input;
        QString password;
    };
    // Input endings differ per outlet: a trailing LF, a CRLF followed by a second line of which
    // only the first counts (UTF-8 "ä" decoded), and no line end at all.
    const Case cases[] = {
        {"ftp", K::FtpPassword, "s3cr3t ftp\n", u"s3cr3t ftp"_qs},
        {"shoutcast", K::ShoutcastPassword,
         "h\xc3\xa4"
         "ckme\r\nsecond line",
         u"h\u00e4ckme"_qs},
        {"database", K::DbPassword, "db-pass", u"db-pass"_qs},
    };
    for (const Case &c : cases) {
        const OravineRun run = RunOravine(
            With(settings, {u"--set-password"_qs, QString::fromUtf8(c.outlet)}), c.input);
        EXPECT_EQ(run.code, 0) << c.outlet << run.err.toStdString();
        // The plain password never appears in the file's bytes.
        EXPECT_FALSE(ReadAll(settings).contains(c.password.toUtf8())) << c.outlet;
    }
    const QByteArray written = ReadAll(settings);
    // Three stored values carry the ORV1: prefix, one per outlet.
    EXPECT_EQ(written.count("Password=ORV1:"), 3) << written.toStdString();
    ConsoleOutput output;
    // A fresh engine reading the file gets each password back as plain text.
    Engine engine(settings, output);
    engine.Start();
    for (const Case &c : cases)
        EXPECT_EQ(engine.Settings().Text(c.key), c.password) << c.outlet;
    const OravineRun get = RunOravine(With(settings, {u"--get"_qs, u"DBConnect/Password"_qs}));
    // --get on a password only says whether one is set.
    EXPECT_EQ(get.Out(), u"(set)\n"_qs);
}

// On a terminal (a pseudo-terminal from script(1)) the password is read
// without echo; one typed ahead of the prompt is kept, not flushed away.
TEST_F(SettingsCommands, OnATerminalThePasswordIsNotEchoed) {
    // script runs the program on a pseudo-terminal; without it the test cannot run and is skipped.
    const QString script = QStandardPaths::findExecutable(u"script"_qs);
    if (script.isEmpty())
        GTEST_SKIP() << "script (util-linux) is needed for a terminal";
    const QString settings = Path(u"Settings.ini"_qs);
    // Typed ahead, the line is written right after the start, before the prompt appears. Its echo
    // may then show, so the no-echo check is made only when the line is typed after the prompt.
    for (const bool typedAhead : {false, true}) {
        SCOPED_TRACE(typedAhead ? "typed ahead" : "typed after the prompt");
        WriteAll(settings, Saved);
        QProcess terminal;
        // -q keeps script quiet, -e makes script exit with the program's code, -c runs the quoted
        // command line, and /dev/null discards the typescript.
        terminal.start(
            script, {u"-qec"_qs,
                     u"'%1' --settings '%2' --set-password shoutcast"_qs.arg(Program(), settings),
                     u"/dev/null"_qs});
        ASSERT_TRUE(terminal.waitForStarted(10000));
        QByteArray shown;
        // Waits at most 50 ms for output, appends it to shown, and returns everything seen so far.
        const auto read = [&] {
            terminal.waitForReadyRead(50);
            shown += terminal.readAllStandardOutput();
            return shown;
        };
        if (!typedAhead) {
            ASSERT_TRUE(
                WaitUntil([&] { return read().contains("Password for shoutcast: "); }, 10000))
                << shown.toStdString();
        }
        terminal.write("tty-s3cret\n");
        // After the exit, any output still buffered is collected before the checks.
        ASSERT_TRUE(terminal.waitForFinished(20000)) << read().toStdString();
        EXPECT_EQ(terminal.exitCode(), 0) << read().toStdString();
        read();
        EXPECT_TRUE(shown.contains("Password for shoutcast: ")) << shown.toStdString();
        if (!typedAhead) {
            EXPECT_FALSE(shown.contains("tty-s3cret")) << shown.toStdString();
        }
        ConsoleOutput output;
        Engine engine(settings, output);
        engine.Start();
        EXPECT_EQ(engine.Settings().Text(K::ShoutcastPassword), u"tty-s3cret"_qs);
    }
}

// A running copy of the program, its standard error collected.
class Running {
public:
    // The offscreen platform lets the window front end run without a display. XDG_STATE_HOME under
    // the given home keeps each copy's history apart.
    Running(const QString &home, const QStringList &arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        env.insert(u"XDG_STATE_HOME"_qs, home + u"/state"_qs);
        m_process.setProcessEnvironment(env);
        m_process.start(Program(), arguments);
        m_process.waitForStarted(10000);
    }
    // A copy still running when a test fails or ends is killed here, so none outlives the test.
    ~Running() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Polls without waiting and adds to everything collected before, so repeated calls never lose
    // earlier lines.
    QString Errors() {
        m_process.waitForReadyRead(0);
        m_stderr += QString::fromUtf8(m_process.readAllStandardError());
        return m_stderr;
    }
    bool WaitFor(const QString &text, int ms) {
        return WaitUntil([&] { return Errors().contains(text); }, ms);
    }
    // SIGTERM, so the copy ends in order and saves its settings.
    void Terminate() { ::kill(pid_t(m_process.processId()), SIGTERM); }
    bool Finished(int ms) { return m_process.waitForFinished(ms); }
    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    int ExitCode() const { return m_process.exitCode(); }
    qint64 Pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_stderr;
};

// Both front ends: the copy takes the edited key when told (a signal, no
// polling; the wait is only a bound for a loaded machine), stays up, and
// what it saves when it ends holds the change and its own last log time.
TEST_F(SettingsCommands, ARunningCopyTakesTheChangeAndKeepsItsOwnState) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "headless");
        const QString settings = Path(window ? u"window.ini"_qs : u"headless.ini"_qs);
        const QString log = Path(u"playing1_A.log"_qs);
        // A refresh interval of one second, and a log path whose file does not exist yet.
        WriteAll(settings, "[FTP]\r\nHost=old.example.org\r\nFTPUpload=0\r\n"
                           "[Settings]\r\nRefreshInterval=00:00:01\r\nLogFilePath=" +
                               log.toUtf8() + "\r\n[Station]\r\nName=kept\r\n");
        QStringList arguments = {u"--settings"_qs, settings};
        if (!window)
            arguments << u"--headless"_qs;
        // A home of each front end's own: both keep the same history file.
        const QString home = window ? u"home-window"_qs : u"home-headless"_qs;
        Running copy(Path(home), arguments);
        // The copy runs its cycle once the missing log is reported (the
        // window tells it in its history).
        const QString history = Path(home + u"/state/oravine/history.log"_qs);
        const auto told = [&](const char *text) {
            return WaitUntil(
                [&] {
                    // The headless copy reports on standard error; the window copy reports in its
                    // history file.
                    return (window ? ReadText(history) : copy.Errors())
                        .contains(QString::fromUtf8(text));
                },
                20000);
        };
        ASSERT_TRUE(told("not found"))
            << copy.Errors().toStdString() << ReadText(history).toStdString();

        // The log comes and is taken up: the copy now holds a newer log time
        // than the file has.
        const QDateTime logTime = QDateTime::currentDateTime().addSecs(-30);
        WriteAll(log + u".new"_qs, "|03:25| Band, Song\r\n");
        {
            QFile file(log + u".new"_qs);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(logTime, QFileDevice::FileModificationTime));
        }
        ASSERT_TRUE(QFile::rename(log + u".new"_qs, log));
        ASSERT_TRUE(told("can be read again"))
            << copy.Errors().toStdString() << ReadText(history).toStdString();

        // A --set against the same settings file while the copy runs: it names the copy's process
        // and tells it to read the settings again.
        const OravineRun set =
            RunOravine({u"--settings"_qs, settings, u"--set"_qs, u"FTP/Host=new.example.org"_qs});
        ASSERT_EQ(set.code, 0) << set.err.toStdString();
        EXPECT_EQ(set.err, u"oravine: the copy running with these settings (process %1) takes "
                           "the change now\n"_qs.arg(copy.Pid()));
        EXPECT_TRUE(copy.WaitFor(
            u"Settings read again from %1: changed [FTP] Host"_qs.arg(settings), 20000))
            << copy.Errors().toStdString();
        EXPECT_TRUE(copy.IsRunning());
        // Removed at once after it was read, it still counts: the copy holds it.
        QFile::remove(log);

        copy.Terminate();
        ASSERT_TRUE(copy.Finished(15000));
        EXPECT_EQ(copy.ExitCode(), 0) << copy.Errors().toStdString();
        const QString ini = QString::fromUtf8(ReadAll(settings));
        EXPECT_TRUE(ini.contains(u"Host=new.example.org"_qs)) << ini.toStdString();
        EXPECT_TRUE(ini.contains(u"Name=kept"_qs)) << ini.toStdString();
        // LastModified is saved as days since 1899-12-30 with the time of day as a fraction:
        // 46000.25 in Saved is day 46000 at 06:00.
        const QRegularExpressionMatch lastModified =
            QRegularExpression(u"LastModified=([0-9.]+)"_qs).match(ini);
        ASSERT_TRUE(lastModified.hasMatch()) << ini.toStdString();
        const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
        // Whole days from the epoch plus milliseconds since midnight over 86400000, so 12:00 adds
        // 0.5. The tolerance of 2/86400 of a day is two seconds.
        const double expected = epoch.date().daysTo(logTime.date()) +
                                logTime.time().msecsSinceStartOfDay() / 86400000.0;
        EXPECT_NEAR(lastModified.captured(1).toDouble(), expected, 2.0 / 86400.0);
    }
}

} // namespace
