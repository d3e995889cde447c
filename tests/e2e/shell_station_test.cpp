// A station set up from a shell only, against real servers on loopback:
// --render shows the bytes the upload publishes, and --check tests every
// active outlet, step by step, without publishing anything.

#include "CodePage.h"
#include "FtpServer.h"
#include "MariaDbSuite.h"
#include "OravineRun.h"
#include "PlayoutLog.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "TestCertificate.h"
#include "TestFiles.h"
#include "TlsFront.h"
#include "TlsPin.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

namespace {

// "Artist - Title" in Cyrillic, which windows-1251 holds and windows-1252 does not.
const QString Artist = QStringLiteral("\u0411\u0430\u043d\u0434\u0430");
// Both names are written to the log in windows-1251, and the render check looks for those bytes.
const QString Title = QStringLiteral("\u041f\u0435\u0441\u043d\u044f");

// MariaDbSuite supplies the database server as s_db; its SetUp runs first so the server is there
// before any test body.
class ShellStation : public MariaDbSuite {
protected:
    void SetUp() override {
        MariaDbSuite::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_log.SetPath(m_dir.filePath(u"playing1_A.log"_qs));
        m_settings = m_dir.filePath(u"Settings.ini"_qs);
    }

    // Every value through the commands, as an admin over ssh sets it up.
    void Set(const QStringList &assignments) {
        const OravineRun run =
            RunOravine(QStringList{u"--settings"_qs, m_settings, u"--set"_qs} + assignments);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
    }
    // The password reaches the program on standard input, as from a pipe.
    void SetPassword(const QString &outlet, const QByteArray &password) {
        const OravineRun run =
            RunOravine({u"--settings"_qs, m_settings, u"--set-password"_qs, outlet}, password);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
    }
    OravineRun Command(const QStringList &arguments) {
        return RunOravine(QStringList{u"--settings"_qs, m_settings} + arguments);
    }
    // Two playout lines in windows-1251, matching the CodePage the tests set. The status test
    // calls it again after each change to the FTP server, giving the running copy a fresh log.
    void WriteLog() {
        const QString songs = u"|03:25| %1, %2\r\n|04:10| Second, Song\r\n"_qs.arg(Artist, Title);
        m_log.Write(CodePage::FromName(u"windows-1251"_qs)->Encode(songs));
    }

    QTemporaryDir m_dir;
    PlayoutLog m_log;
    QString m_settings;
};

TEST_F(ShellStation, RenderShowsTheBytesTheUploadPublishes) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const QString header = m_dir.filePath(u"header.html"_qs);
    // The header file is UTF-8 with LF line ends; the check below expects it re-encoded to
    // windows-1251 with CRLF.
    WriteAll(header,
             u"<html><meta charset=\"windows-1251\"><body><p>\u042d\u0444\u0438\u0440</p>\n"_qs
                 .toUtf8());
    WriteLog();
    Set({u"Settings/LogFilePath="_qs + m_log.Path(), u"Settings/Format=html"_qs,
         u"Settings/CodePage=windows-1251"_qs, u"Settings/RefreshInterval=00:01"_qs,
         u"FTP/Host=127.0.0.1"_qs, u"FTP/Port=%1"_qs.arg(ftp.Port()), u"FTP/UserName=radio"_qs,
         u"FTP/Folder="_qs, u"FTP/Passive=1"_qs, u"FTP/FTPUpload=1"_qs});
    const OravineRun fromFile = Command({u"--set-file"_qs, u"HTML Template/Header="_qs + header});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err.toStdString();
    // The trailing LF is dropped, as the pipe test showed.
    SetPassword(u"ftp"_qs, ftp.Options().password.toUtf8() + "\n");

    const OravineRun shown = Command({u"--render"_qs});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.err, QString());
    const QByteArray cp1251 = CodePage::FromName(u"windows-1251"_qs)->Encode(Artist);
    EXPECT_TRUE(shown.out.contains(cp1251)) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.startsWith(
        CodePage::FromName(u"windows-1251"_qs)
            ->Encode(
                u"<html><meta charset=\"windows-1251\"><body><p>\u042d\u0444\u0438\u0440</p>\r\n"_qs)))
        << shown.out.toStdString();
    const QString file = m_dir.filePath(u"rendered.html"_qs);
    // With a file name, --render writes the same bytes there and prints nothing.
    const OravineRun toFile = Command({u"--render"_qs, file});
    ASSERT_EQ(toFile.code, 0) << toFile.err.toStdString();
    EXPECT_TRUE(toFile.out.isEmpty());
    EXPECT_EQ(ReadAll(file), shown.out);
    // Rendering publishes nothing.
    EXPECT_EQ(ftp.Commands(), QStringList());
    EXPECT_FALSE(ReadAll(m_settings).contains("LastModified"));

    // The service publishes exactly those bytes (sent in ASCII mode, which
    // the server stores with its own line ends).
    QProcess service;
    service.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + u"/app/oravine"_qs,
                  {u"--headless"_qs, u"--settings"_qs, m_settings});
    const QString uploaded = ftp.PathOf(u"playing1_A.html"_qs);
    // An ASCII-mode transfer lets the server store LF line ends, so the render output is compared
    // after CRLF becomes LF.
    const QByteArray stored = QByteArray(shown.out).replace("\r\n", "\n");
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(uploaded) == stored; }, 20000))
        << ReadAll(uploaded).toStdString();
    EXPECT_TRUE(ftp.Commands().contains(u"TYPE A"_qs)) << ftp.Commands().join(u' ').toStdString();
    ::kill(pid_t(service.processId()), SIGTERM);
    EXPECT_TRUE(service.waitForFinished(15000));

    // A log that is not there is said, with nothing on standard output.
    QFile::remove(m_log.Path());
    // A missing log gives exit code 1, one line on standard error, and nothing on standard output.
    const OravineRun missing = Command({u"--render"_qs});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(missing.err, u"oravine: The playout log %1 is not there\n"_qs.arg(m_log.Path()));
}

TEST_F(ShellStation, CheckTestsEveryActiveOutletAndNamesTheStepThatFails) {
    // Held by pointer so the FTP outage below can destroy the server.
    auto ftp = std::make_unique<FtpServer>();
    ASSERT_TRUE(ftp->IsRunning()) << ftp->Error().toStdString();
    const quint16 ftpPort = ftp->Port();
    // One HTTP server answers both the title update and the web hook; that is why both expected
    // lines use its port.
    RecordingHttpServer title;
    title.SetDefaultAnswer(RecordingHttpServer::Ok());
    WriteLog();
    Set({u"Settings/LogFilePath="_qs + m_log.Path(), u"Settings/CodePage=windows-1251"_qs,
         u"FTP/Host=127.0.0.1"_qs, u"FTP/Port=%1"_qs.arg(ftpPort), u"FTP/UserName=radio"_qs,
         u"FTP/Folder="_qs, u"FTP/Passive=1"_qs, u"FTP/FTPUpload=1"_qs,
         u"Shoutcast/ActiveShoutcast=1"_qs, u"Shoutcast/URL=127.0.0.1"_qs,
         u"Shoutcast/Port=%1"_qs.arg(title.Port()), u"DBConnect/AutoSaveToDataBase=1"_qs,
         u"DBConnect/Server=127.0.0.1"_qs, u"DBConnect/Port=%1"_qs.arg(s_db->Port()),
         u"DBConnect/DataBase=radio"_qs,
         u"DBConnect/User=%1"_qs.arg(QString::fromLatin1(MariaDbServer::FullUser)),
         u"WebHook/Active=1"_qs,
         u"WebHook/URL=http://127.0.0.1:%1/hook?t=%title"_qs.arg(title.Port())});
    // The database exists but is empty; after the check, the playlist table must hold no row.
    s_db->ExecOrFail(u"CREATE DATABASE `radio`"_qs);
    SetPassword(u"ftp"_qs, ftp->Options().password.toUtf8());
    SetPassword(u"shoutcast"_qs, "changeme");
    SetPassword(u"database"_qs, QByteArray(MariaDbServer::FullPassword));
    // The settings bytes before the check, compared afterwards to show that --check wrote nothing.
    const QByteArray before = ReadAll(m_settings);

    const OravineRun passing = Command({u"--check"_qs});
    EXPECT_EQ(passing.code, 0) << passing.Out().toStdString() << passing.err.toStdString();
    const QStringList lines = passing.Out().split(u'\n', Qt::SkipEmptyParts);
    // Each pattern must match some line, in any order. Patterns that match none are gathered so
    // that a failure lists them all at once.
    const QString expected[] = {
        u"^Settings: read .*Settings.ini: ok$"_qs,
        u"^Playout log: read and render .*playing1_A.log: ok \\(2 lines, \\d+ bytes, published "
        "as playing1_A.log\\)$"_qs,
        u"^FTP: Connect to 127.0.0.1:%1: ok"_qs.arg(ftpPort),
        u"^FTP: Log in as radio: ok$"_qs,
        u"^FTP: Folder: empty, the login folder is used$"_qs,
        u"^FTP: List the folder: ok"_qs,
        u"^FTP: Store test file oravine-test-[0-9a-f]{8}\\.txt: ok$"_qs,
        u"^FTP: Delete test file oravine-test-[0-9a-f]{8}\\.txt: ok$"_qs,
        u"^Database: connect to 127.0.0.1:%1 as oravine, check the table playlist in radio: ok$"_qs
            .arg(s_db->Port()),
        u"^Title update: connect to 127.0.0.1:%1 and get an HTTP answer: ok$"_qs.arg(title.Port()),
        u"^Title update: password, mount and SID: not checked "_qs,
        u"^Web hook: connect to 127.0.0.1:%1 and get an HTTP answer: ok$"_qs.arg(title.Port()),
        u"^Web hook: the call itself: not made "_qs,
    };
    QStringList unmatched;
    for (const QString &pattern : expected) {
        const QRegularExpression re(pattern);
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const QString &line) { return re.match(line).hasMatch(); }))
            unmatched << pattern;
    }
    EXPECT_EQ(unmatched, QStringList()) << passing.Out().toStdString();
    // Nothing listeners see: no title sent, no web hook called, no row, no playlist, the file
    // as it was.
    ASSERT_TRUE(title.WaitForRequests(1, 1000));
    for (const RecordingHttpServer::Request &request : title.Requests())
        EXPECT_TRUE(request.raw.startsWith("GET / HTTP/1.1\r\n")) << request.raw.toStdString();
    EXPECT_EQ(s_db->ExecOrFail(u"SELECT COUNT(*) FROM `radio`.`playlist`"_qs),
              QStringList{u"0"_qs});
    // The FTP root holds no file, so the test file was stored and deleted again.
    EXPECT_EQ(QDir(ftp->Root()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(ReadAll(m_settings), before);

    // Each outage in turn: the step that meets it fails, the rest still runs.
    struct Outage {
        const char *name;
        std::function<void()> make;
        const char *failedLine;
    };
    // The outages add up: each later check also runs with the earlier ones still in place. Each
    // check must exit with 1 and still reach the title update step.
    const Outage outages[] = {
        {"FTP refused", [&] { ftp.reset(); }, "^FTP: Connect to 127.0.0.1:\\d+: failed: "},
        {"wrong database password", [&] { SetPassword(u"database"_qs, "wrong"); },
         "^Database: connect .*: failed: .*Access denied"},
        {"log gone", [&] { QFile::remove(m_log.Path()); },
         "^Playout log: read and render .*: failed: The playout log .* is not there$"},
    };
    for (const Outage &outage : outages) {
        outage.make();
        const OravineRun failing = Command({u"--check"_qs});
        EXPECT_EQ(failing.code, 1) << outage.name << failing.Out().toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(outage.failedLine),
                                       QRegularExpression::MultilineOption)
                        .match(failing.Out())
                        .hasMatch())
            << outage.name << "\n"
            << failing.Out().toStdString();
        EXPECT_TRUE(failing.Out().contains(u"Title update: connect to"_qs)) << outage.name;
    }
}

// The title update over HTTPS: --check makes the TLS handshake and judges the
// certificate the way the title update does, by the pin when one is set.
TEST_F(ShellStation, CheckJudgesTheTitleUpdatesCertificate) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.IsValid()) << certificate.Error().toStdString();
    RecordingHttpServer title;
    title.SetDefaultAnswer(RecordingHttpServer::Ok());
    // The TLS front serves the test certificate and passes requests on to the plain HTTP title
    // server.
    TlsFront front(certificate.CertificatePath(), certificate.KeyPath(), title.Port());
    ASSERT_TRUE(front.IsRunning()) << front.Error().toStdString();
    WriteLog();
    Set({u"Settings/LogFilePath="_qs + m_log.Path(), u"Shoutcast/ActiveShoutcast=1"_qs,
         u"Shoutcast/URL=127.0.0.1"_qs, u"Shoutcast/Port=%1"_qs.arg(front.Port()),
         u"Shoutcast/HTTPS=1"_qs});
    // A well-formed SHA-256 fingerprint in colon form that is not the test certificate's.
    const QString other = u"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
                          "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF"_qs;
    struct Case {
        const char *name;
        QString pin;
        int code;
    };
    const Case cases[] = {
        {"pinned", CertificateFingerprint(certificate.Certificate()), 0},
        {"self-signed, no pin", QString(), 1},
        {"another certificate's pin", other, 1},
    };
    const QString step = u"Title update: connect to 127.0.0.1:%1 over TLS, certificate checked "
                         "and get an HTTP answer: "_qs.arg(front.Port());
    for (const Case &c : cases) {
        // An empty pin clears the key for the self-signed case.
        Set({u"Shoutcast/CertificateSHA256="_qs + c.pin});
        const OravineRun check = Command({u"--check"_qs});
        EXPECT_EQ(check.code, c.code) << c.name << "\n" << check.Out().toStdString();
        // Takes the text after the step's label up to the end of its line, which begins with
        // either ok or failed.
        const QString line = check.Out().section(step, 1).section(u'\n', 0, 0);
        EXPECT_EQ(line.startsWith(u"ok"_qs), c.code == 0) << c.name << "\n"
                                                          << check.Out().toStdString();
        EXPECT_EQ(line.startsWith(u"failed: "_qs), c.code != 0) << c.name << "\n"
                                                                << check.Out().toStdString();
    }
    // Only the passing handshake got as far as a request, and it asked for the front page.
    for (const RecordingHttpServer::Request &request : title.Requests())
        EXPECT_TRUE(request.raw.startsWith("GET / HTTP/1.1\r\n")) << request.raw.toStdString();
    // Only the pinned case got past the handshake, so exactly one request arrived.
    EXPECT_EQ(title.Requests().size(), 1);
}

// What a monitoring check sees: the window, or the program without one,
// publishes and writes its history; --status answers from it while FTP is
// refused and after it is back.
TEST_F(ShellStation, StatusFailsWhileFtpIsRefusedAndPassesOnceItIsBack) {
    const struct {
        const char *name;
        QStringList options;
    } frontEnds[] = {{"window", {}}, {"headless", {u"--headless"_qs}}};
    for (const auto &front : frontEnds) {
        SCOPED_TRACE(front.name);
        auto ftp = std::make_unique<FtpServer>();
        ASSERT_TRUE(ftp->IsRunning()) << ftp->Error().toStdString();
        const quint16 port = ftp->Port();
        Set({u"Settings/LogFilePath="_qs + m_log.Path(), u"Settings/RefreshInterval=00:01"_qs,
             u"FTP/Host=127.0.0.1"_qs, u"FTP/Port=%1"_qs.arg(port), u"FTP/UserName=radio"_qs,
             u"FTP/Folder="_qs, u"FTP/Passive=1"_qs, u"FTP/FTPUpload=1"_qs});
        SetPassword(u"ftp"_qs, ftp->Options().password.toUtf8());

        // Each front end has its own state home. The same home is passed to --status so it reads
        // the history the running copy writes.
        const QString stateHome = m_dir.filePath(u"state-"_qs + QString::fromLatin1(front.name));
        QProcessEnvironment state;
        state.insert(u"XDG_STATE_HOME"_qs, stateHome);
        QProcess running;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        env.insert(u"XDG_STATE_HOME"_qs, stateHome);
        running.setProcessEnvironment(env);
        running.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + u"/app/oravine"_qs,
                      QStringList(front.options) << u"--settings"_qs << m_settings);
        ASSERT_TRUE(running.waitForStarted(10000));

        OravineRun status;
        // Runs --status again until both its exit code and its FTP state match, for up to 30 s.
        // The last result stays in status for the failure messages.
        const auto statusComes = [&](int code, const QString &ftpState) {
            return WaitUntil(
                [&] {
                    status = RunOravine({u"--settings"_qs, m_settings, u"--status"_qs}, {}, state);
                    return status.code == code &&
                           status.Out().contains(u"\nFTP: "_qs + ftpState + u';');
                },
                30000);
        };
        WriteLog();
        EXPECT_TRUE(statusComes(0, u"ok"_qs))
            << status.Out().toStdString() << status.err.toStdString();
        EXPECT_TRUE(status.Out().startsWith(u"Playout log: "_qs)) << status.Out().toStdString();
        // Five lines, each ending in LF.
        EXPECT_EQ(status.Out().count(u'\n'), 5) << status.Out().toStdString();
        EXPECT_TRUE(status.Out().contains(u"\nWeb hook: off (WebHook/Active=0);"_qs))
            << status.Out().toStdString();

        // The server is gone, so the next upload is refused.
        ftp.reset();
        WriteLog();
        EXPECT_TRUE(statusComes(1, u"failing"_qs)) << status.Out().toStdString();
        EXPECT_TRUE(status.Out().contains(u"; last failure 20"_qs)) << status.Out().toStdString();

        // The server comes back on the same port, which the saved settings still name.
        FtpServerOptions again;
        again.port = port;
        ftp = std::make_unique<FtpServer>(again);
        ASSERT_TRUE(ftp->IsRunning()) << ftp->Error().toStdString();
        WriteLog();
        EXPECT_TRUE(statusComes(0, u"ok"_qs)) << status.Out().toStdString();

        ::kill(pid_t(running.processId()), SIGTERM);
        EXPECT_TRUE(running.waitForFinished(15000));
    }
}

} // namespace
