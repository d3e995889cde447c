// The FTP upload, the listing and the Test button's steps against a real
// vsftpd on loopback, plain and with explicit TLS. vsftpd ends TLS on a data
// connection it sends on with its closing alert and then waits for the
// client's before it closes the connection and confirms the transfer; it
// also demands that each data connection resume the control connection's
// TLS session.
#include "FtpClient.h"
#include "FtpConnectionCheck.h"
#include "FtpTestSupport.h"
#include "FtpUpload.h"
#include "OravineError.h"
#include "TestCertificate.h"
#include "TlsPin.h"
#include "VsftpdServer.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

// Fixture that shares one certificate across the whole suite; each test still starts its own
// vsftpd per case and builds client settings from that server, so no case sees another's files or
// command log.
class FtpVsftpdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certificate = new TestCertificate(u"IP:127.0.0.1"_s); }
    static void TearDownTestSuite() { delete s_certificate; }
    void SetUp() override {
        // A certificate that could not be made stops every test here with its error, instead of
        // each TLS case failing later at the handshake.
        ASSERT_TRUE(s_certificate->IsValid()) << s_certificate->Error().toStdString();
    }

    // Plain mode gets default options; TLS mode hands the suite's certificate and key files to the
    // server.
    static VsftpdOptions ServerOptions(bool tls) {
        if (!tls)
            return {};
        return {s_certificate->CertificatePath(), s_certificate->KeyPath()};
    }

    static FtpSettings SettingsFor(const VsftpdServer &server, bool passive, bool tls) {
        FtpSettings settings{u"127.0.0.1"_s,  QString::number(server.Port()),
                             server.User(),   server.Password(),
                             server.Folder(), u"playing1_A.log"_s};
        settings.Passive = passive;
        if (tls) {
            settings.Encryption = FtpEncryption::ExplicitTls;
            settings.CertificateSHA256 = CertificateFingerprint(s_certificate->Certificate());
        }
        return settings;
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is valid only while the
    // suite runs.
    static TestCertificate *s_certificate;
};
TestCertificate *FtpVsftpdTest::s_certificate = nullptr;

struct Mode {
    const char *name;
    bool tls;
    bool passive;
};

// Every test loops over all four combinations of TLS and data-connection direction.
const Mode Modes[] = {
    {"plain, active", false, false},
    {"plain, passive", false, true},
    {"TLS, active", true, false},
    {"TLS, passive", true, true},
};

TEST_F(FtpVsftpdTest, EachModeAndReplaceStoresTheExactBytes) {
    // The name safe replace stores under before renaming over the log name, as the expected STOR
    // and RNFR commands show.
    const QString temporary = u"playing1_A.log.oravine-upload"_s;
    for (const Mode &mode : Modes) {
        for (const bool safeReplace : {false, true}) {
            SCOPED_TRACE(std::string(mode.name) + (safeReplace ? ", safe replace" : ", delete"));
            VsftpdServer server(ServerOptions(mode.tls));
            ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
            // An existing log-named file gives the upload something to replace, so both the delete
            // path and the rename path are exercised.
            WriteAll(server.PathOf(u"playing1_A.log"_s), "old");
            FtpSettings settings = SettingsFor(server, mode.passive, mode.tls);
            settings.SafeReplace = safeReplace;

            FtpClient client(FtpTimeouts{10000, 10000, 10000, 100});
            RecordingHost host;
            UploadToFTP(client, settings, host, u"playing1_A.log"_s,
                        {u"Caf\u00E9 Tacvba"_s, u"second line"_s});
            ExpectSuccess(host);
            // Only the final name remains afterwards: no temporary file after safe replace, and no
            // second copy after delete mode.
            EXPECT_EQ(FilesIn(server.UploadPath()), QStringList{u"playing1_A.log"_s});
            // vsftpd stores the bytes as they came (it ignores type A for
            // uploads unless told otherwise), with the CR LF line ends of the wire.
            EXPECT_EQ(ReadAll(server.PathOf(u"playing1_A.log"_s)),
                      QByteArray("Caf\xE9 Tacvba\r\nsecond line\r\n"));

            // Each data connection (one for LIST, one for STOR) is opened with EPSV in passive
            // mode and with PORT in active mode.
            const QString open = mode.passive ? u"EPSV"_s : u"PORT"_s;
            // With TLS, AUTH TLS must come before USER, and PBSZ 0 and PROT P follow the login so
            // the data connections are encrypted too.
            QStringList commands = mode.tls ? QStringList{u"AUTH TLS"_s} : QStringList();
            commands << u"USER anonymous"_s << u"PASS <password>"_s;
            if (mode.tls)
                commands << u"PBSZ 0"_s << u"PROT P"_s;
            commands << u"FEAT"_s << u"TYPE A"_s << u"CWD /upload"_s << open << u"LIST"_s;
            // Safe replace stores under the temporary name and renames it over the old file with
            // no DELE; delete mode removes the old file first, then stores under the final name.
            if (safeReplace)
                commands << open << u"STOR "_s + temporary << u"RNFR "_s + temporary
                         << u"RNTO playing1_A.log"_s;
            else
                commands << u"DELE playing1_A.log"_s << open << u"STOR playing1_A.log"_s;
            commands << u"QUIT"_s;
            // Only as many commands as expected are taken from the server's record, normalized so
            // the password reads as <password>; the full server log is printed on a mismatch.
            EXPECT_EQ(Normalized(server.Commands(int(commands.size()))), commands)
                << server.Log().toStdString();
        }
    }
}

// Every byte of a listing arrives, whether the server's closing alert comes
// right after the handshake (an empty folder) or after many TLS records.
TEST_F(FtpVsftpdTest, ListingEndsWithTheServersClose) {
    struct Case {
        const char *name;
        int files;
    };
    // With 0 files the data connection closes right after its handshake; 400 long names make a
    // listing spread over many TLS records, so the close must not cut off any of them.
    const Case cases[] = {{"empty folder", 0}, {"one file", 1}, {"many records", 400}};
    for (const Mode &mode : Modes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ", " + c.name);
            VsftpdServer server(ServerOptions(mode.tls));
            ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
            QStringList names;
            for (int i = 0; i < c.files; ++i) {
                // Names are zero-padded to four digits, e.g. i = 7 gives
                // song-0007-with-a-long-name-to-fill-the-listing.txt, so creation order equals
                // sorted order and the sorted listing can be compared directly.
                names << u"song-%1-with-a-long-name-to-fill-the-listing.txt"_s.arg(
                    i, 4, 10, QLatin1Char('0'));
                WriteAll(server.PathOf(names.last()), "x");
            }

            FtpClient client(FtpTimeouts{10000, 10000, 10000, 100});
            const FtpSettings settings = SettingsFor(server, mode.passive, mode.tls);
            // Server and transfer settings are applied by hand so the test drives Connect,
            // ChangeDir and List itself, without an upload around them.
            ApplyServerSettings(client, settings);
            ApplyTransferSettings(client, settings);
            try {
                client.Connect();
                client.ChangeDir(server.Folder());
                const FtpListing listing = client.List();
                QStringList listed;
                listing.ForEachName([&](const QString &name) {
                    listed << name;
                    return true;
                });
                listed.sort();
                EXPECT_EQ(listed, names);
                // Each file is one line ending in a newline, so the count catches a lost or
                // repeated line; an empty folder must give zero.
                EXPECT_EQ(listing.bytes.count('\n'), c.files) << listing.bytes.toStdString();
                // The connection is still good for the next transfer.
                EXPECT_EQ(client.List().bytes, listing.bytes);
            } catch (const OravineError &error) {
                // An error from any step becomes a failure carrying vsftpd's log, and the
                // Disconnect below still runs.
                ADD_FAILURE() << error.Message().toStdString() << "\n"
                              << server.Log().toStdString();
            }
            client.Disconnect();
        }
    }
}

TEST_F(FtpVsftpdTest, ConnectionTestPassesEachStep) {
    // The check's test file carries eight random hexadecimal digits; they are replaced with
    // TEST.txt so the lines compare against fixed text.
    static const QRegularExpression testName(u"oravine-test-[0-9a-f]{8}\\.txt"_s);
    for (const Mode &mode : Modes) {
        for (const bool safeReplace : {false, true}) {
            SCOPED_TRACE(std::string(mode.name) + (safeReplace ? ", safe replace" : ", delete"));
            VsftpdServer server(ServerOptions(mode.tls));
            ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
            WriteAll(server.PathOf(u"playing1_A.log"_s), "old");
            FtpSettings settings = SettingsFor(server, mode.passive, mode.tls);
            settings.SafeReplace = safeReplace;

            FtpClient client(FtpTimeouts{10000, 10000, 10000, 100});
            // One line per step comes back, in the order built below: connect, log in, change
            // folder, list, store, rename only with safe replace, then delete.
            QStringList lines = CheckFtpConnection(client, settings);
            for (QString &line : lines)
                line.replace(testName, u"TEST.txt"_s);
            // The listing must count exactly 1 entry, the log file written above; the connect line
            // gains " with TLS" only in TLS mode.
            QStringList expected{u"Connect to 127.0.0.1:%1%2: ok"_s.arg(server.Port())
                                     .arg(mode.tls ? u" with TLS"_s : QString()),
                                 u"Log in as anonymous: ok"_s, u"Change to folder /upload: ok"_s,
                                 u"List the folder: ok, 1 entry"_s};
            if (safeReplace)
                expected << u"Store test file TEST.txt.oravine-upload: ok"_s
                         << u"Rename it to TEST.txt: ok"_s;
            else
                expected << u"Store test file TEST.txt: ok"_s;
            expected << u"Delete test file TEST.txt: ok"_s;
            EXPECT_EQ(lines, expected) << server.Log().toStdString();
            // Nothing of the test is left behind, and the station's file is untouched.
            EXPECT_EQ(FilesIn(server.UploadPath()), QStringList{u"playing1_A.log"_s});
            EXPECT_EQ(ReadAll(server.PathOf(u"playing1_A.log"_s)), QByteArray("old"));
        }
    }
}

} // namespace
