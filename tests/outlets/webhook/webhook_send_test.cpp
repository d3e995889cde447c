// The web hook against our recording HTTP server: the exact request for each
// way of encoding, what counts as success, and the secret header kept out of
// every line; over HTTPS behind a TLS front (socat) with certificates made for
// the test.
#include "HttpClient.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "TestAuthorities.h"
#include "TlsFront.h"
#include "TlsPin.h"
#include "WebHookSend.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Answer = RecordingHttpServer::Answer;
using Then = Answer::Then;

// The artist and title contain a slash, an ampersand, quotes and a non-ASCII letter, so each
// encoding shows in the request bytes; 03:25 gives 205 seconds.
const WebHookSong Song{QStringLiteral("AC/DC & Friends"), QStringLiteral("Say \"Hi\" ü"),
                       QStringLiteral("03:25")};

// Builds a raw HTTP response whose Content-Length is the body's byte count; the default body is
// "ok".
QByteArray Answered(const QByteArray &statusLine, const QByteArray &body = "ok") {
    return statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// The scheme is matched in any case, and a URL without a port leaves portText empty. An empty path
// becomes "/", the fragment is dropped, brackets come off an IPv6 host, and spaces and non-ASCII
// in the path are percent-encoded. Other schemes, a missing scheme, an empty host, user info and
// an unclosed bracket are refused.
TEST(WebHookUrl, SplitsIntoWhatTheClientTakes) {
    const struct {
        const char *url;
        bool tls;
        const char *host;
        const char *port;
        const char *target; // nullptr: refused
    } cases[] = {
        {"http://example.org/api?x=1", false, "example.org", "", "/api?x=1"},
        {"HTTPS://example.org:8443", true, "example.org", "8443", "/"},
        {"http://127.0.0.1:81?song=a", false, "127.0.0.1", "81", "/?song=a"},
        {"http://[::1]:8080/p#part", false, "::1", "8080", "/p"},
        {"http://h/a b/ü", false, "h", "", "/a%20b/%C3%BC"},
        {"  http://h/x  ", false, "h", "", "/x"},
        {"ftp://h/x", false, "", "", nullptr},
        {"h/x", false, "", "", nullptr},
        {"http:///x", false, "", "", nullptr},
        {"http://user:pw@h/x", false, "", "", nullptr},
        {"http://[::1/x", false, "", "", nullptr},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<WebHookTarget> target =
            ParseWebHookUrl(QString::fromUtf8(c.url), error);
        // A refused URL must also say why through error.
        if (!c.target) {
            EXPECT_FALSE(target) << c.url;
            EXPECT_FALSE(error.isEmpty()) << c.url;
            continue;
        }
        ASSERT_TRUE(target) << c.url << ": " << error.toStdString();
        EXPECT_EQ(target->tls, c.tls) << c.url;
        EXPECT_EQ(target->host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(target->portText, QString::fromUtf8(c.port)) << c.url;
        EXPECT_EQ(target->pathAndQuery, QByteArray(c.target)) << c.url;
    }
}

// The fixture holds a recording server and one client with a 2 s limit, reused by every case of a
// test.
class WebHookSendTest : public ::testing::Test {
protected:
    WebHookSettings Settings(const QString &pathAndQuery) const {
        WebHookSettings settings;
        settings.Active = true;
        // URLs always point at plain HTTP on the local server, with the given path and query
        // appended.
        settings.URL = QStringLiteral("http://127.0.0.1:%1").arg(server.Port()) + pathAndQuery;
        return settings;
    }
    // The raw bytes of the newest request, or empty when none has come.
    QByteArray LastRequest() const {
        const auto requests = server.Requests();
        return requests.isEmpty() ? QByteArray() : requests.last().raw;
    }

    RecordingHttpServer server;
    HttpClient client{std::chrono::milliseconds(2000)};
};

TEST_F(WebHookSendTest, EachValueIsEncodedForWhereItStands) {
    // The headers the client sends in every request, in this order; whole requests are compared
    // byte for byte, so the order matters.
    const QByteArray head = "Host: 127.0.0.1:" + QByteArray::number(server.Port()) +
                            "\r\nAccept: */*\r\nUser-Agent: Oravine\r\n";
    const struct {
        const char *name;
        QString method, path, contentType, body;
        QByteArray requestLine;
        QByteArray sentBody; // with its Content-Type and Content-Length; empty: none
    } cases[] = {
        {"GET, values in the query",
         u"get"_qs,
         u"/air?artist=%artist&title=%TITLE&len=%seconds"_qs,
         u"text/plain"_qs,
         u"ignored for GET"_qs,
         "GET /air?artist=AC%2FDC%20%26%20Friends&title=Say%20%22Hi%22%20%C3%BC&len=205 HTTP/1.1",
         {}},
        {"POST, JSON body", u"POST"_qs, u"/hook"_qs, u"application/json"_qs,
         u"{\"content\": \"%artist - %title (%duration)\"}"_qs, "POST /hook HTTP/1.1",
         "{\"content\": \"AC/DC & Friends - Say \\\"Hi\\\" \xC3\xBC (03:25)\"}"},
        {"POST, form body", u"POST"_qs, u"/form"_qs, u"application/x-www-form-urlencoded"_qs,
         u"a=%artist&t=%title"_qs, "POST /form HTTP/1.1",
         "a=AC%2FDC+%26+Friends&t=Say+%22Hi%22+%C3%BC"},
        {"POST, plain body as it is", u"POST"_qs, u"/plain"_qs, u"text/plain"_qs,
         u"%artist|%title"_qs, "POST /plain HTTP/1.1", "AC/DC & Friends|Say \"Hi\" \xC3\xBC"},
    };
    // The method is sent in capitals, and GET sends no body even when one is set. A POST body is
    // encoded by its Content-Type.
    for (const auto &c : cases) {
        WebHookSettings settings = Settings(c.path);
        settings.Method = c.method;
        settings.ContentType = c.contentType;
        settings.Body = c.body;
        const WebHookOutcome outcome = SendWebHook(client, settings, Song);
        EXPECT_TRUE(outcome.ok) << c.name << ": " << outcome.text.toStdString();
        QByteArray expected = c.requestLine + "\r\n" + head;
        // Only POST cases get Content-Type and Content-Length, and the length counts the UTF-8
        // bytes of the encoded body.
        if (c.method == u"POST")
            expected += "Content-Type: " + c.contentType.toUtf8() +
                        "\r\nContent-Length: " + QByteArray::number(c.sentBody.size()) + "\r\n";
        // The blank line ends the headers; GET cases add nothing after it.
        expected += "\r\n" + c.sentBody;
        EXPECT_EQ(LastRequest().toStdString(), expected.toStdString()) << c.name;
    }
}

// A 2xx answer is success with empty text, and a redirect is not followed. Any other status
// reports its status line, plus the body after ": " with its line break turned into a space. A
// dropped connection and silence give texts of their own, the latter from the client's 2 s limit.
TEST_F(WebHookSendTest, OnlyA2xxAnswerIsSuccess) {
    const struct {
        const char *name;
        Answer answer;
        bool ok;
        QString text; // the line's text, or its start when it ends in "..."
    } cases[] = {
        {"200", {Answered("HTTP/1.1 200 OK")}, true, {}},
        {"204", {Answered("HTTP/1.1 204 No Content", "")}, true, {}},
        {"redirect, not followed",
         {"HTTP/1.1 301 Moved Permanently\r\nLocation: http://x/\r\nContent-Length: 0\r\n\r\n"},
         false,
         u"HTTP/1.1 301 Moved Permanently"_qs},
        {"404 with a body",
         {Answered("HTTP/1.1 404 Not Found", "no\r\nsuch hook")},
         false,
         u"HTTP/1.1 404 Not Found: no such hook"_qs},
        {"500",
         {Answered("HTTP/1.1 500 Internal Server Error", "")},
         false,
         u"HTTP/1.1 500 Internal Server Error"_qs},
        {"closed without answering",
         {{}, Then::Close},
         false,
         u"The server closed the connection without answering"_qs},
        {"silent", {{}, Then::Hold}, false, u"Read timed out after 2 seconds"_qs},
    };
    for (const auto &c : cases) {
        // One queued answer per case, given to the next request the server reads.
        server.Queue(c.answer);
        const WebHookOutcome outcome = SendWebHook(client, Settings(u"/x"_qs), Song);
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        if (c.text.endsWith(u"..."))
            EXPECT_TRUE(outcome.text.startsWith(c.text.chopped(3)))
                << c.name << ": " << outcome.text.toStdString();
        else
            EXPECT_EQ(outcome.text, c.text) << c.name;
        // Drops the connection after each case, so a closed or held one cannot carry over into the
        // next.
        client.Disconnect();
    }
}

TEST_F(WebHookSendTest, TheHeaderGoesOutButNeverIntoALine) {
    WebHookSettings settings = Settings(u"/x"_qs);
    settings.Header = u"Authorization: Bearer tok-3n.x"_qs;
    // A server that shows the request it got, in several forms, with an error status.
    server.SetResponder([](const QByteArray &request) {
        return Answer{
            Answered("HTTP/1.1 401 Unauthorized",
                     request + " / " + request.toPercentEncoding() + " / " + request.toBase64()),
            Then::Close};
    });
    const WebHookOutcome outcome = SendWebHook(client, settings, Song);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(LastRequest().contains("\r\nAuthorization: Bearer tok-3n.x\r\n"))
        << LastRequest().toStdString();
    // The echoed request still follows the status line in the text; only the header value must be
    // missing from it.
    EXPECT_TRUE(outcome.text.startsWith(u"HTTP/1.1 401 Unauthorized: GET /x"_qs))
        << outcome.text.toStdString();
    EXPECT_FALSE(outcome.text.contains(u"tok-3n"_qs)) << outcome.text.toStdString();
    EXPECT_FALSE(outcome.text.contains(u"3n.x"_qs)) << outcome.text.toStdString();

    // A header that would add a line of its own is refused before anything is sent.
    const qsizetype before = server.Requests().size();
    // The three headers fail three different checks: a line break inside, no colon, and a space in
    // the name. All three must give the same message.
    for (const QString &bad :
         {u"Authorization: a\r\nX-Evil: 1"_qs, u"No colon"_qs, u"Bad Name: x"_qs}) {
        settings.Header = bad;
        const WebHookOutcome refused = SendWebHook(client, settings, Song);
        EXPECT_FALSE(refused.ok) << bad.toStdString();
        EXPECT_EQ(refused.text, u"Header field is not one \"Name: value\" line"_qs)
            << bad.toStdString();
    }
    // None of the refused headers reached the server.
    EXPECT_EQ(server.Requests().size(), before);
}

// The certificates are made once per suite; each test starts TLS fronts that forward to its own
// plain recording server.
class WebHookHttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { authorities = new TestAuthorities; }
    static void TearDownTestSuite() { delete authorities; }
    static inline TestAuthorities *authorities = nullptr;

    RecordingHttpServer server;
    HttpClient client{std::chrono::milliseconds(5000)};
};

TEST_F(WebHookHttpsTest, CertificatesAreJudgedBeforeAnythingIsSent) {
    std::vector<std::unique_ptr<TlsFront>> fronts;
    // Starts a TLS front for the certificate, forwarding to the recording server, and returns the
    // port it listens on; the fronts live until the test ends.
    const auto front = [&](const TestCertificate &certificate) {
        EXPECT_TRUE(certificate.IsValid()) << certificate.Error().toStdString();
        fronts.push_back(std::make_unique<TlsFront>(certificate.CertificatePath(),
                                                    certificate.KeyPath(), server.Port()));
        EXPECT_TRUE(fronts.back()->IsRunning()) << fronts.back()->Error().toStdString();
        return fronts.back()->Port();
    };
    const quint16 trustedPort = front(authorities->trusted);
    const quint16 otherNamePort = front(authorities->otherName);
    const quint16 selfSignedPort = front(authorities->selfSigned);
    const QString selfSignedPrint = CertificateFingerprint(authorities->selfSigned.Certificate());
    // A certificate from the trusted authority passes, and the self-signed one fails until its
    // fingerprint is pinned. The trusted authority's certificate made for another host name fails
    // with the same "not trusted" start.
    const struct {
        const char *name;
        quint16 port;
        QString pin;
        bool ok;
        QString textStart;
    } cases[] = {
        {"trusted", trustedPort, {}, true, {}},
        {"self-signed, not pinned",
         selfSignedPort,
         {},
         false,
         u"The server's certificate is not trusted ("_qs},
        {"self-signed, pinned", selfSignedPort, selfSignedPrint, true, {}},
        {"trusted authority, wrong host name",
         otherNamePort,
         {},
         false,
         u"The server's certificate is not trusted ("_qs},
    };
    for (const auto &c : cases) {
        WebHookSettings settings;
        settings.URL = QStringLiteral("https://127.0.0.1:%1/hook?t=%title").arg(c.port);
        settings.CertificateSHA256 = c.pin;
        // Counting requests before and after shows that a refused certificate ends the call before
        // any request is sent.
        const qsizetype before = server.Requests().size();
        const WebHookOutcome outcome = SendWebHook(client, settings, Song);
        EXPECT_EQ(outcome.ok, c.ok) << c.name << ": " << outcome.text.toStdString();
        EXPECT_TRUE(outcome.text.startsWith(c.textStart))
            << c.name << ": " << outcome.text.toStdString();
        EXPECT_EQ(server.Requests().size() - before, c.ok ? 1 : 0) << c.name;
        if (c.ok) {
            // The title stands in the URL query, so it arrives percent-encoded.
            EXPECT_TRUE(server.Requests().last().raw.startsWith(
                "GET /hook?t=Say%20%22Hi%22%20%C3%BC HTTP/1.1\r\n"))
                << c.name;
        }
        // Disconnects so the next case opens a new TLS connection to its own port.
        client.Disconnect();
    }
}

} // namespace
