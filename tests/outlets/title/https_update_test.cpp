// The title update over HTTPS: our recording server behind a TLS front
// (socat) showing certificates made with openssl for the test. The test adds
// two of them to the process's trusted authorities, as an administrator would
// add a CA to the system; the third is only ever trusted by its pin.
#include "HttpClient.h"
#include "MessageSink.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "ShoutcastUpdate.h"
#include "TestAuthorities.h"
#include "TlsFront.h"
#include "TlsPin.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Then = RecordingHttpServer::Answer::Then;

// Refusal lines begin with this prefix, so the cases below can compare a whole line or only its
// start.
const QString ErrorPrefix = QStringLiteral("Error, can't connect to Shoutcast server! ");

// Keeps each reported text in arrival order; Update below expects exactly one line per call.
struct RecordingSink : MessageSink {
    QStringList lines;
    void Report(const OutletResult &result) override { lines.append(result.text); }
};

// The pattern is anchored at both ends, so a line with anything after the hh:mm:ss time (such as a
// mount suffix) is not a success here.
bool IsSuccess(const QString &line) {
    static const QRegularExpression pattern(
        QStringLiteral("^Shoutcast update, ok!\\d\\d:\\d\\d:\\d\\d$"));
    return pattern.match(line).hasMatch();
}

class HttpsUpdateTest : public ::testing::Test {
protected:
    // One TestAuthorities serves the whole suite; the static pointers only alias its three
    // certificates and are owned by it.
    static void SetUpTestSuite() {
        authorities = new TestAuthorities;
        trusted = &authorities->trusted;
        otherName = &authorities->otherName;
        selfSigned = &authorities->selfSigned;
    }
    static void TearDownTestSuite() { delete authorities; }
    // ASSERT in SetUp ends the test at once if a certificate could not be made, instead of letting
    // every case fail for an unrelated reason.
    void SetUp() override {
        for (const TestCertificate *certificate : {trusted, otherName, selfSigned})
            ASSERT_TRUE(certificate->IsValid()) << certificate->Error().toStdString();
    }

    // A TLS front showing `certificate` before the recording server.
    TlsFront &Front(const TestCertificate &certificate) {
        // Each front is owned by the fixture's vector and lives until the test ends; the returned
        // reference stays valid when the vector grows, because the unique_ptr keeps the object
        // where it is.
        fronts.push_back(std::make_unique<TlsFront>(certificate.CertificatePath(),
                                                    certificate.KeyPath(), server.Port()));
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(fronts.back()->IsRunning()) << fronts.back()->Error().toStdString();
        return *fronts.back();
    }
    // The port is the front's, not the recording server's, so every update goes through TLS; an
    // empty pin means no pin is set.
    static ShoutcastSettings Settings(const TlsFront &front, const QString &pin = {}) {
        ShoutcastSettings settings;
        settings.URL = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(front.Port());
        settings.Password = QStringLiteral("s3cr3t-pw");
        settings.HTTPS = true;
        settings.CertificateSHA256 = pin;
        return settings;
    }
    // A fresh sink for each update; if nothing was reported, value(0) gives an empty string, so
    // the caller's check fails rather than reading out of range.
    QString Update(const ShoutcastSettings &settings) {
        RecordingSink sink;
        UpdateShoutcast(client, settings, sink, QStringLiteral("A & B"));
        EXPECT_EQ(sink.lines.size(), 1);
        return sink.lines.value(0);
    }

    static TestAuthorities *authorities;
    static TestCertificate *trusted;
    static TestCertificate *otherName;
    static TestCertificate *selfSigned;
    // Created for each test; every front forwards to its port.
    RecordingHttpServer server;
    std::vector<std::unique_ptr<TlsFront>> fronts;
    // One client for the whole test with a 5 s limit; reusing it is what lets two updates share
    // one connection.
    HttpClient client{std::chrono::milliseconds(5000)};
};

TestAuthorities *HttpsUpdateTest::authorities = nullptr;
TestCertificate *HttpsUpdateTest::trusted = nullptr;
TestCertificate *HttpsUpdateTest::otherName = nullptr;
TestCertificate *HttpsUpdateTest::selfSigned = nullptr;

TEST_F(HttpsUpdateTest, SendsTheSameRequestOverTlsOnAKeptConnection) {
    const TlsFront &front = Front(*trusted);
    ShoutcastSettings icecast = Settings(front);
    icecast.ServerType = ShoutcastSettings::Icecast2;
    // Answers are used in queue order: Ok() for the Shoutcast request, the Icecast XML reply for
    // the second one.
    server.Queue(RecordingHttpServer::Ok());
    server.Queue({"HTTP/1.1 200 OK\r\nContent-Length: 59\r\n\r\n"
                  "<iceresponse><message>ok</message><return>1</return></iceresponse>",
                  Then::KeepOpen});
    const QString shoutcastLine = Update(Settings(front));
    EXPECT_TRUE(IsSuccess(shoutcastLine)) << shoutcastLine.toStdString();
    const QString icecastLine = Update(icecast);
    EXPECT_TRUE(IsSuccess(icecastLine)) << icecastLine.toStdString();

    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    // The whole raw request is compared: the password goes in the query and the song "A & B" is
    // percent-encoded as A%20%26%20B.
    EXPECT_EQ(requests[0].raw,
              "GET /admin.cgi?pass=s3cr3t-pw&mode=updinfo&song=A%20%26%20B HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  QByteArray::number(front.Port()) +
                  "\r\n"
                  "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "Authorization: Basic Og==\r\n\r\n");
    // Only the start is checked; the default mount /stream appears encoded as %2F.
    EXPECT_TRUE(requests[1].raw.startsWith("GET /admin/metadata?mount=%2Fstream&"));
    // Both over one TLS connection (one connection from the front to the server).
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

TEST_F(HttpsUpdateTest, CertificatesAreJudgedBeforeAnythingIsSent) {
    const TlsFront &trustedFront = Front(*trusted);
    const TlsFront &otherNameFront = Front(*otherName);
    const TlsFront &selfSignedFront = Front(*selfSigned);
    // The pinned case below removes the colons and lowercases this fingerprint, so a pin in that
    // form must also be accepted.
    const QString selfSignedPrint = CertificateFingerprint(selfSigned->Certificate());
    const QString otherPrint = CertificateFingerprint(otherName->Certificate());
    const struct {
        const char *name;
        ShoutcastSettings settings;
        QString expected; // empty: the success line; ending in "(": the line's beginning
        bool sent;
    } cases[] = {
        {"trusted", Settings(trustedFront), {}, true},
        {"self-signed, not pinned", Settings(selfSignedFront),
         ErrorPrefix + QStringLiteral("The server's certificate is not trusted ("), false},
        {"self-signed, pinned",
         Settings(selfSignedFront, QString(selfSignedPrint).remove(u':').toLower()),
         {},
         true},
        {"pinned, but another certificate shown", Settings(selfSignedFront, otherPrint),
         ErrorPrefix +
             QStringLiteral("The server's certificate is not the pinned one: its SHA-256 "
                            "fingerprint is %1. If you know that the server's certificate was "
                            "changed, pin this fingerprint instead")
                 .arg(selfSignedPrint),
         false},
        {"trusted authority, wrong host name", Settings(otherNameFront),
         ErrorPrefix + QStringLiteral("The server's certificate is not trusted ("), false},
        {"a pin that is no fingerprint", Settings(trustedFront, QStringLiteral("12:34")),
         ErrorPrefix + BadPinText(QStringLiteral("12:34")), false},
    };
    for (const auto &c : cases) {
        // Counting the requests before each case makes the difference show whether a refused
        // connection sent anything at all.
        const qsizetype before = server.Requests().size();
        const QString line = Update(c.settings);
        if (c.expected.isEmpty())
            EXPECT_TRUE(IsSuccess(line)) << c.name << ": " << line.toStdString();
        else if (c.expected.endsWith(u'('))
            EXPECT_TRUE(line.startsWith(c.expected)) << c.name << ": " << line.toStdString();
        else
            EXPECT_EQ(line, c.expected) << c.name;
        // Refusals must add zero requests: the certificate is judged before the request leaves the
        // client.
        EXPECT_EQ(server.Requests().size() - before, c.sent ? 1 : 0) << c.name;
    }
}

TEST_F(HttpsUpdateTest, RefusalsNameTheReasonAndTheFingerprintToPin) {
    const TlsFront &selfSignedFront = Front(*selfSigned);
    const TlsFront &otherNameFront = Front(*otherName);
    const QString selfSignedLine = Update(Settings(selfSignedFront));
    EXPECT_TRUE(selfSignedLine.contains(QStringLiteral("self-signed"), Qt::CaseInsensitive))
        << selfSignedLine.toStdString();
    // The refusal must carry the fingerprint in the same form CertificateFingerprint gives, so it
    // can be pinned as shown.
    EXPECT_TRUE(selfSignedLine.contains(CertificateFingerprint(selfSigned->Certificate())));
    const QString otherNameLine = Update(Settings(otherNameFront));
    EXPECT_TRUE(otherNameLine.contains(QStringLiteral("host name"), Qt::CaseInsensitive))
        << otherNameLine.toStdString();
    EXPECT_FALSE(otherNameLine.contains(QStringLiteral("self-signed"), Qt::CaseInsensitive))
        << otherNameLine.toStdString();
}

// The front is skipped and the plain server's own port is used with HTTPS set.
TEST_F(HttpsUpdateTest, APlainHttpServerIsNeverSpokenToInPlainText) {
    // HTTPS ticked against a server without TLS: the handshake gets no answer.
    client.SetTimeLimit(std::chrono::milliseconds(300));
    ShoutcastSettings settings;
    settings.URL = QStringLiteral("127.0.0.1");
    settings.Port = QString::number(server.Port());
    settings.HTTPS = true;
    // The 300 ms limit appears in the message as "0.3 seconds".
    EXPECT_EQ(
        Update(settings),
        QString(ErrorPrefix + QStringLiteral("TLS handshake timed out after 0.3 seconds (server "
                                             "127.0.0.1:%1)")
                                  .arg(server.Port())));
    EXPECT_EQ(server.Requests().size(), 0);
    // The TCP connection is accepted, but the server never records a request, because the client
    // waits for a TLS reply that never comes.
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

} // namespace
