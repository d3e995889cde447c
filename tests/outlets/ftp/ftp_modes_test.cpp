// The FTP upload in each way of connecting, against pyftpdlib on loopback:
// active and passive data connections, plain and explicit TLS, the server's
// certificate judged by an authority or a pin, and no fallback to plain FTP.
#include "FtpClient.h"
#include "FtpServer.h"
#include "FtpTestSupport.h"
#include "FtpUpload.h"
#include "TestCertificate.h"
#include "TlsPin.h"

#include <QSslConfiguration>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

// Trusts `certificate` as an authority for as long as it lives, the way a
// certificate authority in the system's store is trusted: through Qt's
// process-wide default configuration, which every new socket starts from.
class TrustedAuthority {
public:
    // Copies the process-wide default before changing it, so the destructor can put back exactly
    // what was there; sockets made while this object lives start from the copy that also trusts
    // `certificate`.
    explicit TrustedAuthority(const QSslCertificate &certificate)
        : m_saved(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration trusting = m_saved;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    // Restoring here ends the trust with the object's scope, so a later case such as "self-signed,
    // no pin" does not inherit an authority that an earlier case installed.
    ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    // Copying is deleted because a copy's destruction would restore the old default while the
    // original still expects the certificate to be trusted.
    TrustedAuthority(const TrustedAuthority &) = delete;
    TrustedAuthority &operator=(const TrustedAuthority &) = delete;

private:
    // The default configuration as it stood before construction; the destructor writes it back.
    QSslConfiguration m_saved;
};

// Expected messages are built from Qt's own error text, so they follow whatever wording the
// running Qt gives each QSslError.
QString Reason(QSslError::SslError error) {
    return QSslError(error).errorString();
}

// The two certificates are made once per suite and shared by every test; gtest builds a fresh
// fixture, and so a fresh m_client, for each test.
class FtpModesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_loopback = new TestCertificate(u"IP:127.0.0.1"_s);
        s_otherHost = new TestCertificate(u"DNS:ftp.example.test"_s);
    }
    static void TearDownTestSuite() {
        delete s_loopback;
        delete s_otherHost;
    }
    void SetUp() override {
        // A failure in SetUpTestSuite cannot fail a test by itself, so each test checks both
        // certificates here and prints their Error() text.
        ASSERT_TRUE(s_loopback->IsValid()) << s_loopback->Error().toStdString();
        ASSERT_TRUE(s_otherHost->IsValid()) << s_otherHost->Error().toStdString();
    }

    // Takes existing options by value and only adds the certificate and key paths, so TLS can be
    // layered onto other options such as behindNat.
    static FtpServerOptions TlsServer(const TestCertificate &certificate,
                                      FtpServerOptions options = {}) {
        options.tlsCertificate = certificate.CertificatePath();
        options.tlsKey = certificate.KeyPath();
        return options;
    }

    static TestCertificate *s_loopback;
    static TestCertificate *s_otherHost;
    FtpClient m_client{FtpTimeouts{10000, 10000, 10000, 100}};
};
TestCertificate *FtpModesTest::s_loopback = nullptr;
TestCertificate *FtpModesTest::s_otherHost = nullptr;

TEST_F(FtpModesTest, EachModeSendsItsCommandsAndStoresTheBytes) {
    // With TLS, AUTH TLS comes before USER so the user name and password go out encrypted; PBSZ 0
    // and PROT P follow the login.
    const QStringList login{u"USER radio"_s, u"PASS secret"_s};
    const QStringList tlsLogin{u"AUTH TLS"_s, u"USER radio"_s, u"PASS secret"_s, u"PBSZ 0"_s,
                               u"PROT P"_s};
    const QStringList setup{u"FEAT"_s, u"TYPE A"_s};
    // `first` holds the data-connection commands sent before MLSD, `again` the one sent before
    // STOR. Without EPSV, the listing tries EPSV and then PASV, but the upload goes straight to
    // PASV, as the third case shows.
    auto transfers = [](const QStringList &first, const QString &again) {
        return first + QStringList{u"MLSD"_s, u"DELE playing1_A.log"_s, again,
                                   u"STOR playing1_A.log"_s, u"QUIT"_s};
    };
    struct Case {
        const char *name;
        bool passive;
        bool tls;
        FtpServerOptions server;
        QStringList commands;
    };
    const FtpServerOptions behindNat{.noEpsv = true, .masquerade = u"10.0.0.5"_s};
    const std::vector<Case> cases = {
        {"active, plain", false, false, {}, login + setup + transfers({u"PORT"_s}, u"PORT"_s)},
        {"passive, plain", true, false, {}, login + setup + transfers({u"EPSV"_s}, u"EPSV"_s)},
        {"passive, plain, no EPSV, PASV names a private address", true, false, behindNat,
         login + setup + transfers({u"EPSV"_s, u"PASV"_s}, u"PASV"_s)},
        {"active, TLS", false, true, TlsServer(*s_loopback),
         tlsLogin + setup + transfers({u"PORT"_s}, u"PORT"_s)},
        {"passive, TLS", true, true, TlsServer(*s_loopback),
         tlsLogin + setup + transfers({u"EPSV"_s}, u"EPSV"_s)},
        {"passive, TLS, no EPSV, PASV names a private address", true, true,
         TlsServer(*s_loopback, behindNat),
         tlsLogin + setup + transfers({u"EPSV"_s, u"PASV"_s}, u"PASV"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, so its recorded commands and its root folder start empty.
        FtpServer server(c.server);
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        // An existing "old" file is why each expected session lists the folder and sends DELE
        // before STOR; the checks below show that only the new bytes remain.
        WriteAll(server.PathOf(u"playing1_A.log"_s), "old");
        FtpSettings settings = SettingsFor(server);
        settings.Passive = c.passive;
        if (c.tls) {
            settings.Encryption = FtpEncryption::ExplicitTls;
            // Self-signed, so pinned. The server refuses any TLS data
            // connection that does not resume the control connection's session.
            settings.CertificateSHA256 = CertificateFingerprint(s_loopback->Certificate());
        }

        RecordingHost host;
        UploadToFTP(m_client, settings, host, u"playing1_A.log"_s,
                    {u"Caf\u00E9 Tacvba"_s, u"second line"_s});
        ExpectSuccess(host);
        EXPECT_EQ(Normalized(server.Commands(int(c.commands.size()))), c.commands);
        EXPECT_EQ(FilesIn(server.Root()), QStringList{u"playing1_A.log"_s});
        // é arrives as the single byte 0xE9, and each line, the last one included, ends with a
        // bare LF.
        EXPECT_EQ(ReadAll(server.PathOf(u"playing1_A.log"_s)),
                  QByteArray("Caf\xE9 Tacvba\nsecond line\n"));
    }
}

TEST_F(FtpModesTest, ServerCertificateIsJudgedBeforeTheLogin) {
    const QString loopbackPin = CertificateFingerprint(s_loopback->Certificate());
    const QString otherPin = CertificateFingerprint(s_otherHost->Certificate());
    // %1 takes the reasons, joined by "; " when there are several, and %2 takes the fingerprint
    // that the user is offered to pin.
    const QString untrusted = u"The server's certificate is not trusted (%1). If it is your "
                              u"server's own certificate, pin its SHA-256 fingerprint %2 to "
                              u"trust it"_s;
    struct Case {
        const char *name;
        const TestCertificate *served;
        const TestCertificate *authority; // trusted as an authority; null: none
        QString pin;
        QString error; // empty: the upload succeeds
    };
    // The cases show that a matching pin is accepted whatever its case and colons, and that it
    // overrides a host mismatch; a CA-signed certificate for the wrong host still fails.
    const std::vector<Case> cases = {
        {"self-signed, no pin", s_loopback, nullptr, QString(),
         untrusted.arg(Reason(QSslError::SelfSignedCertificate), loopbackPin)},
        {"self-signed, pinned", s_loopback, nullptr, loopbackPin, QString()},
        {"self-signed, pinned in lower case without colons", s_loopback, nullptr,
         QString(loopbackPin).remove(u':').toLower(), QString()},
        {"self-signed, another certificate pinned", s_loopback, nullptr, otherPin,
         u"The server's certificate is not the pinned one: its SHA-256 fingerprint is "_s +
             loopbackPin +
             u". If you know that the server's certificate was changed, pin this fingerprint "
             u"instead"_s},
        {"vouched for by an authority, for this host", s_loopback, s_loopback, QString(),
         QString()},
        {"vouched for by an authority, for another host", s_otherHost, s_otherHost, QString(),
         untrusted.arg(Reason(QSslError::HostNameMismatch), otherPin)},
        {"self-signed for another host", s_otherHost, nullptr, QString(),
         untrusted.arg(Reason(QSslError::HostNameMismatch) + u"; "_s +
                           Reason(QSslError::SelfSignedCertificate),
                       otherPin)},
        {"for another host, pinned", s_otherHost, nullptr, otherPin, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer server(TlsServer(*c.served));
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        // Held in an optional so that an authority is installed only for cases that name one, and
        // is removed at the end of the iteration before the next case starts.
        std::optional<TrustedAuthority> trust;
        if (c.authority)
            trust.emplace(c.authority->Certificate());
        FtpSettings settings = SettingsFor(server);
        settings.Passive = true;
        settings.Encryption = FtpEncryption::ExplicitTls;
        settings.CertificateSHA256 = c.pin;

        RecordingHost host;
        UploadToFTP(m_client, settings, host, u"playing1_A.log"_s, {u"song"_s});
        // An empty expected error means that this case must upload.
        if (c.error.isEmpty()) {
            ExpectSuccess(host);
            EXPECT_EQ(FilesIn(server.Root()), QStringList{u"playing1_A.log"_s});
        } else {
            EXPECT_EQ(host.Messages, QStringList{ErrorLine + c.error});
            // Refused before the user name and password went out.
            EXPECT_EQ(server.Commands(1), QStringList{u"AUTH TLS"_s});
            EXPECT_TRUE(FilesIn(server.Root()).isEmpty());
        }
    }
}

TEST_F(FtpModesTest, EncryptionFailuresNeverFallBackToPlainFtp) {
    // One plain server serves every case; ClearCommands at the start of each case keeps earlier
    // sessions out of its Commands.
    FtpServer plain;
    ASSERT_TRUE(plain.IsRunning()) << plain.Error().toStdString();
    struct Case {
        const char *name;
        FtpEncryption encryption;
        QString pin;
        QString error;
        QStringList commands;
    };
    // A bad pin and an unknown Encryption value are refused before any command reaches the server,
    // hence their empty command lists; a server without TLS sees only AUTH TLS.
    const std::vector<Case> cases = {
        {"a server without TLS",
         FtpEncryption::ExplicitTls,
         QString(),
         u"The server refused to encrypt the connection (AUTH TLS): Command \"AUTH\" not "
         u"understood."_s,
         {u"AUTH TLS"_s}},
        {"a pin that is no fingerprint",
         FtpEncryption::ExplicitTls,
         u"12:34:AB"_s,
         BadPinText(u"12:34:AB"_s),
         {}},
        {"an encryption value not known",
         FtpEncryption(3),
         QString(),
         u"The Encryption setting 3 is not known (0: none, 1: explicit TLS, 2: SFTP)"_s,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plain.ClearCommands();
        FtpSettings settings = SettingsFor(plain);
        settings.Encryption = c.encryption;
        settings.CertificateSHA256 = c.pin;
        RecordingHost host;
        UploadToFTP(m_client, settings, host, u"playing1_A.log"_s, {u"song"_s});
        EXPECT_EQ(host.Messages, QStringList{ErrorLine + c.error});
        // For an empty expected list this asks for no commands at all.
        EXPECT_EQ(plain.Commands(int(c.commands.size())), c.commands);
        EXPECT_TRUE(FilesIn(plain.Root()).isEmpty());
    }

    // Without encryption the pin is not read at all.
    plain.ClearCommands();
    FtpSettings settings = SettingsFor(plain);
    // A value that the "a pin that is no fingerprint" case refuses, yet here the upload must
    // succeed because Encryption stays at its default.
    settings.CertificateSHA256 = u"not a fingerprint"_s;
    RecordingHost host;
    UploadToFTP(m_client, settings, host, u"playing1_A.log"_s, {u"song"_s});
    ExpectSuccess(host);
}

} // namespace
