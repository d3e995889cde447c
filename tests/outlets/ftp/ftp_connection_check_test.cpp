// The steps behind the FTP page's Test button against pyftpdlib on loopback:
// one line per step, the server's text for the step that fails, and nothing
// left behind on the server.
#include "FtpClient.h"
#include "FtpConnectionCheck.h"
#include "FtpServer.h"
#include "FtpTestSupport.h"
#include "LoopbackPort.h"
#include "TestCertificate.h"
#include "TlsPin.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

// The lines with the test file's random name replaced by "TEST.txt"; every
// line names the same file.
QStringList WithTestFileNamed(const QStringList &lines) {
    // The random part of the test file's name is eight lowercase hex digits.
    static const QRegularExpression name(u"oravine-test-[0-9a-f]{8}\\.txt"_s);
    QString seen;
    QStringList result;
    for (QString line : lines) {
        const auto match = name.match(line);
        if (match.hasMatch()) {
            // The first name matched becomes the one that every later line must use.
            if (seen.isEmpty())
                seen = match.captured();
            EXPECT_EQ(match.captured(), seen);
        }
        // line is a copy, so replacing the name changes only the result and not the input list.
        result << line.replace(name, u"TEST.txt"_s);
    }
    return result;
}

// One run of the check against a fresh server. change adjusts the settings SettingsFor gives after
// Folder is set to "web".
struct Case {
    const char *name;
    FtpServerOptions server;
    // Applied after Folder is set to "web", so a case can clear the folder or replace the port.
    std::function<void(FtpSettings &)> change;
    QStringList lines;           // HOST:PORT stands for the address tried
    QStringList leftBehind = {}; // test files the server kept
};

TEST(FtpConnectionCheckTest, EachStepGivesOneLine) {
    const TestCertificate certificate;
    ASSERT_TRUE(certificate.IsValid()) << certificate.Error().toStdString();
    // The SHA-256 fingerprint of the self-signed certificate. Only the case that pins it gets past
    // the TLS step.
    const QString pin = CertificateFingerprint(certificate.Certificate());
    const FtpServerOptions tls{.tlsCertificate = certificate.CertificatePath(),
                               .tlsKey = certificate.KeyPath()};
    // A loopback port with no listener, for the "nobody listening" case.
    const QString closedPort = QString::number(FreeLoopbackPort());
    const QString refused = u"Not enough privileges."_s;

    // The first four lines of a passing run. Failing cases keep mid(0, n) of them and add the line
    // of the step that failed.
    const QStringList upToTheList{u"Connect to HOST:PORT: ok"_s, u"Log in as radio: ok"_s,
                                  u"Change to folder /web: ok"_s,
                                  u"List the folder: ok, 1 entry"_s};
    // Among the cases, the folder "no\such" is shown as "/no/such": backslashes become slashes and
    // the path is given a leading slash.
    const std::vector<Case> cases = {
        {"all steps pass",
         {},
         [](FtpSettings &) {},
         upToTheList +
             QStringList{u"Store test file TEST.txt: ok"_s, u"Delete test file TEST.txt: ok"_s}},
        {"all steps pass, passive, TLS, safe replace", tls,
         [&](FtpSettings &s) {
             // Passive mode, explicit TLS with the fingerprint pinned, and safe replace, which
             // stores under a temporary suffix and then renames.
             s.Passive = true;
             s.Encryption = FtpEncryption::ExplicitTls;
             s.CertificateSHA256 = pin;
             s.SafeReplace = true;
         },
         QStringList{u"Connect to HOST:PORT with TLS: ok"_s} + upToTheList.mid(1) +
             QStringList{u"Store test file TEST.txt.oravine-upload: ok"_s,
                         u"Rename it to TEST.txt: ok"_s, u"Delete test file TEST.txt: ok"_s}},
        {"the login folder",
         {},
         [](FtpSettings &s) { s.Folder.clear(); },
         QStringList{u"Connect to HOST:PORT: ok"_s, u"Log in as radio: ok"_s,
                     u"Folder: empty, the login folder is used"_s,
                     u"List the folder: ok, 1 entry"_s, u"Store test file TEST.txt: ok"_s,
                     u"Delete test file TEST.txt: ok"_s}},
        {"nobody listening",
         {},
         [&](FtpSettings &s) { s.Port = closedPort; },
         {u"Connect to HOST:PORT: failed: Cannot connect to HOST:PORT: Connection refused"_s}},
        {"Port not a number",
         {},
         [](FtpSettings &s) { s.Port = u"21x"_s; },
         {u"Connect to HOST:PORT: failed: 'PORT' is not a valid integer value"_s}},
        {"certificate not trusted",
         tls,
         [](FtpSettings &s) { s.Encryption = FtpEncryption::ExplicitTls; },
         {u"Connect to HOST:PORT with TLS: failed: The server's certificate is not trusted ("_s +
          QSslError(QSslError::SelfSignedCertificate).errorString() +
          u"). If it is your server's own certificate, pin its SHA-256 fingerprint "_s + pin +
          u" to trust it"_s}},
        {"wrong password",
         {},
         [](FtpSettings &s) { s.Password = u"wrong"_s; },
         upToTheList.mid(0, 1) + QStringList{u"Log in as radio: failed: Authentication failed."_s}},
        {"no such folder",
         {},
         [](FtpSettings &s) { s.Folder = u"no\\such"_s; },
         upToTheList.mid(0, 2) +
             QStringList{u"Change to folder /no/such: failed: No such file or directory."_s}},
        {"no data connection",
         {.noData = true},
         [](FtpSettings &) {},
         upToTheList.mid(0, 3) +
             QStringList{u"List the folder: failed: The server did not open the data "
                         u"connection within 300 ms"_s}},
        {"listing refused, passive",
         {.permissions = u"erdw"_s},
         [](FtpSettings &s) { s.Passive = true; },
         upToTheList.mid(0, 3) + QStringList{u"List the folder: failed: "_s + refused}},
        {"storing refused",
         {.permissions = u"elrd"_s},
         [](FtpSettings &) {},
         upToTheList + QStringList{u"Store test file TEST.txt: failed: "_s + refused}},
        {"renaming refused",
         {.permissions = u"elrdw"_s},
         [](FtpSettings &s) { s.SafeReplace = true; },
         upToTheList + QStringList{u"Store test file TEST.txt.oravine-upload: ok"_s,
                                   u"Rename it to TEST.txt: failed: "_s + refused}},
        // A server that lets files be stored but not deleted keeps the test
        // file; the line names it.
        {"deleting refused",
         {.permissions = u"elrw"_s},
         [](FtpSettings &) {},
         upToTheList + QStringList{u"Store test file TEST.txt: ok"_s,
                                   u"Delete test file TEST.txt: failed: "_s + refused},
         {u"TEST.txt"_s}},
    };
    // SCOPED_TRACE puts the case name on every failure, and each case starts with a server of its
    // own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer server(c.server);
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        // The page in web/ makes a listing of exactly one entry, which is the "1 entry" in the
        // expected lines.
        ASSERT_TRUE(QDir(server.Root()).mkdir(u"web"_s));
        WriteAll(server.PathOf(u"web/playing1_A.html"_s), "page");
        FtpSettings settings = SettingsFor(server);
        settings.Folder = u"web"_s;
        // Applied after the folder is set, so "the login folder" can clear it and "nobody
        // listening" can swap in the closed port.
        c.change(settings);

        // The third timeout, 300 ms, is the wait for the data connection named in the "no data
        // connection" line.
        FtpClient client(FtpTimeouts{10000, 10000, 300, 100});
        QStringList expected = c.lines;
        // Uses the port after change, so the closed port and "21x" appear as tried. "'PORT'"
        // becomes "'21x'" in the invalid-integer line.
        expected.replaceInStrings(u"HOST:PORT"_s, u"127.0.0.1:"_s + settings.Port);
        expected.replaceInStrings(u"'PORT'"_s, u"'"_s + settings.Port + u"'"_s);
        EXPECT_EQ(WithTestFileNamed(CheckFtpConnection(client, settings)), expected);
        // The client is disconnected after the check, whichever step ended it.
        EXPECT_FALSE(client.Connected());

        // The check writes nothing into the login folder itself.
        EXPECT_EQ(FilesIn(server.Root()), QStringList{u"web"_s});
        const QStringList left = WithTestFileNamed(FilesIn(server.PathOf(u"web"_s)));
        // Only the "deleting refused" case leaves its test file behind. The sorted listing puts it
        // ahead of the page.
        EXPECT_EQ(left, c.leftBehind + QStringList{u"playing1_A.html"_s});
    }
}

} // namespace
