// UpdateShoutcast through our HTTP client against the recording server.
#include "HttpClient.h"
#include "LocalTime.h"
#include "LoopbackPort.h"
#include "MessageSink.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "ShoutcastUpdate.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Then = RecordingHttpServer::Answer::Then;

// Every failure line starts with this text, so the tests build each expected error as this prefix
// plus the detail and compare whole lines.
const QString ErrorPrefix = QStringLiteral("Error, can't connect to Shoutcast server! ");
// A password distinct enough that Update can check that no reported line contains it literally;
// the masking tests below cover its encoded and re-encoded forms.
const QString Password = QStringLiteral("s3cr3t-pw");

// Keeps every report of one update: the whole result, its text in order, and the status panel text
// for results that name a panel. UpdateShoutcast reports through this sink.
struct RecordingSink : MessageSink {
    QStringList lines;
    // Keyed by panel number, so a later report for the same panel replaces the earlier text rather
    // than adding to it.
    QMap<int, QString> panels;
    QList<OutletResult> results;
    void Report(const OutletResult &result) override {
        results.append(result);
        lines.append(result.text);
        // StatusPanelOf gives a negative number for results that touch no panel; those add to
        // lines and results only.
        if (const int panel = StatusPanelOf(result); panel >= 0)
            panels[panel] = StatusPanelText(result);
    }
};

// One server and one client serve every update of a test, so a kept connection and stored cookies
// carry from one update to the next within a test.
class ShoutcastUpdateTest : public ::testing::Test {
protected:
    // The server's own port makes every update reach the recording server; the SID "1" is what the
    // version 2 requests below carry as sid=1.
    ShoutcastSettings Settings() const {
        // Only the fields a Shoutcast-only settings file had: every later one keeps its default.
        return {QStringLiteral("127.0.0.1"), QString::number(server.Port()), Password,
                QStringLiteral("1"), false};
    }
    // The default song holds a blank and an ampersand, which the first test expects on the wire as
    // A%20%26%20B.
    QString Update(const QString &song = QStringLiteral("A & B")) {
        return Update(Settings(), song);
    }
    // Runs one update and checks what every single-line update must keep: exactly one line, no
    // literal password, panel 3 set exactly for a success line, and each result tagged TitleUpdate
    // with an outcome matching the line and a valid start no later than its end. Updates over a
    // list of SIDs or mounts give several lines, so those tests call UpdateShoutcast themselves.
    QString Update(const ShoutcastSettings &settings, const QString &song) {
        RecordingSink sink;
        UpdateShoutcast(client, settings, sink, song);
        EXPECT_EQ(sink.lines.size(), 1);
        // This only catches the password as typed; masking of percent-encoded, cased or Base64
        // echoes is checked case by case further down.
        for (const QString &line : sink.lines)
            EXPECT_FALSE(line.contains(Password)) << line.toStdString();
        // The time shows in panel 3 exactly when the line is a success line.
        const bool ok = sink.lines.value(0).startsWith(QStringLiteral("Shoutcast update, ok!"));
        // The panel check is tied to the line's own text, so a success line without a time panel,
        // or a failure that sets one, both fail here.
        EXPECT_EQ(sink.panels.contains(3), ok);
        // Success writes panel 3 and nothing else; a failure writes no panel at all.
        EXPECT_EQ(sink.panels.size(), ok ? 1 : 0);
        // The light takes the outcome from the value: it agrees with the line.
        for (const OutletResult &result : sink.results) {
            EXPECT_EQ(result.outlet, Outlet::TitleUpdate);
            // The outcome must follow the same verdict as the line text, so the two can never
            // disagree.
            EXPECT_EQ(result.outcome, ok ? Outcome::Success : Outcome::Failure);
            EXPECT_TRUE(result.started.isValid() && result.started <= result.ended);
        }
        // value(0) gives an empty string when nothing was reported, so a missing line fails the
        // comparisons instead of reading out of range.
        return sink.lines.value(0);
    }
    // A success line starts with the ok text, then at once a non-blank character, and somewhere
    // after that a time of the form dd:dd. For example, "Shoutcast update, ok!12:34:56" matches,
    // but "Shoutcast update, ok! 12:34" does not, because of the blank after the exclamation mark.
    static bool IsSuccess(const QString &line) {
        static const QRegularExpression pattern(
            QStringLiteral("^Shoutcast update, ok!\\S.*\\d\\d:\\d\\d.*$"));
        return pattern.match(line).hasMatch();
    }
    // The line of a table case: `expected` as it stands, or the success line when it is empty.
    static void ExpectOutcome(const QString &line, const QString &expected, const char *name) {
        // The table cases leave expected empty for a success, because the success line holds the
        // current time and cannot be written out in advance.
        if (expected.isEmpty())
            EXPECT_TRUE(IsSuccess(line)) << name << ": " << line.toStdString();
        else
            EXPECT_EQ(line.toStdString(), expected.toStdString()) << name;
    }
    // The connection each request came on.
    static QList<int> ConnectionsOf(const QList<RecordingHttpServer::Request> &requests) {
        QList<int> connections;
        for (const RecordingHttpServer::Request &request : requests)
            connections.append(request.connection);
        return connections;
    }

    // Declared before the client, so the server is constructed first and destroyed last, after the
    // client; Settings reads its port.
    RecordingHttpServer server;
    // Every exchange here has a 3 s limit; tests that wait on a silent server lower it with
    // SetTimeLimit so they stay short.
    HttpClient client{std::chrono::milliseconds(3000)};
};

// Three updates, and then the bytes the server received are compared one for one: version 1 with
// the password in the query, and version 2 with an empty password, once with characters that need
// escaping and once with an empty song.
TEST_F(ShoutcastUpdateTest, SendsExactlyTheRequestBytes) {
    const QString line = Update();
    EXPECT_TRUE(IsSuccess(line)) << line.toStdString();
    ShoutcastSettings v2 = Settings();
    v2.UseV2 = true;
    v2.Password.clear();
    // The é goes out as its UTF-8 bytes %C3%A9, and +, # and = are escaped too, so the server
    // cannot read them as query syntax.
    EXPECT_TRUE(IsSuccess(Update(v2, QString::fromUtf8("é+#="))));
    EXPECT_TRUE(IsSuccess(Update(v2, QString())));

    // The Host header carries the port as well as the address.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.Port()) + "\r\n";
    // The same Accept, User-Agent and Authorization lines follow every Shoutcast request, whether
    // the password is in the query or empty.
    const QByteArray rest =
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
        "Authorization: Basic Og==\r\n\r\n";
    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3);
    // Version 1 sends pass, mode and song in that order. The blank is escaped as %20, not as a
    // plus sign.
    EXPECT_EQ(requests[0].raw,
              "GET /admin.cgi?pass=s3cr3t-pw&mode=updinfo&song=A%20%26%20B HTTP/1.1\r\n" + host +
                  rest);
    // Version 2 puts sid and type=xml before pass, and sends pass= with nothing after it when the
    // password is empty.
    EXPECT_EQ(requests[1].raw,
              "GET /admin.cgi?sid=1&type=xml&pass=&mode=updinfo&song=%C3%A9%2B%23%3D HTTP/1.1\r\n" +
                  host + rest);
    // An empty song still sends the song parameter, with no value.
    EXPECT_EQ(requests[2].raw,
              "GET /admin.cgi?sid=1&type=xml&pass=&mode=updinfo&song= HTTP/1.1\r\n" + host + rest);
    // Keep-alive answers: all three went over the first connection.
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

// Icecast takes a different path and query and puts the credentials in Basic authentication.
// Settings sets no user, and the header built below holds the user "source" with the password.
TEST_F(ShoutcastUpdateTest, IcecastRequestBytes) {
    const QByteArray confirmed =
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 91\r\n\r\n"
        "<iceresponse><message>Metadata update successful</message><return>1</return>"
        "</iceresponse>";
    // With no answer queued, every request gets this confirmation, and the server then closes the
    // connection.
    server.SetDefaultAnswer({confirmed, Then::Close});
    ShoutcastSettings settings = Settings();
    settings.ServerType = ShoutcastSettings::Icecast2;
    settings.Mount = QStringLiteral("/live");
    settings.SID = QStringLiteral("1,2"); // not used by Icecast
    // The mount /live is escaped as %2Flive, and charset=UTF-8 is added after the song.
    EXPECT_TRUE(IsSuccess(Update(settings, QString::fromUtf8("Rock & Roll - Café+"))));

    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(
        requests[0].raw,
        "GET /admin/metadata?mount=%2Flive&mode=updinfo&song=Rock%20%26%20Roll%20-%20Caf%C3%A9%2B"
        "&charset=UTF-8 HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
            QByteArray::number(server.Port()) +
            "\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Authorization: Basic " +
            QByteArray("source:s3cr3t-pw").toBase64() + "\r\n\r\n");
}

// An Icecast answer counts as a success only when its body is an iceresponse with return 1.
// Otherwise the error line takes the message, the page's error text or the status line. Unlike
// Shoutcast, a hang-up without a byte is a failure here.
TEST_F(ShoutcastUpdateTest, IcecastAnswersAreJudgedByTheirBody) {
    // Builds an answer with an exact Content-Length and keeps the connection open, so each case of
    // the table reuses the connection.
    const auto answer = [](const QByteArray &status, const QByteArray &body) {
        return RecordingHttpServer::Answer{
            status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
            Then::KeepOpen};
    };
    // The Base64 form of the credentials, which the echo case puts into a message to check that it
    // is masked too.
    const QByteArray basic = QByteArray("source:s3cr3t-pw").toBase64();
    const struct {
        const char *name;
        RecordingHttpServer::Answer answer;
        QString expected; // empty: the success line
    } cases[] = {
        {"confirmed",
         answer("HTTP/1.0 200 OK", "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata "
                                   "update successful</message><return>1</return></iceresponse>\n"),
         {}},
        {"2xx that is not Icecast's answer", answer("HTTP/1.1 200 OK", "ok"),
         ErrorPrefix + QStringLiteral("The server did not confirm the update")},
        {"refused in XML",
         answer("HTTP/1.0 200 OK", "<iceresponse><message>Mountpoint\r\nin "
                                   "use</message><return>0</return></iceresponse>"),
         ErrorPrefix + QStringLiteral("Mountpoint in use")},
        {"HTML error page",
         answer("HTTP/1.0 400 Bad Request",
                "<html><head><title>Error 400</title></head><body><b>400 - Source does not "
                "exist</b></body></html>"),
         ErrorPrefix + QStringLiteral("400 - Source does not exist")},
        {"plain text refusal: the status line",
         answer("HTTP/1.0 401 Authentication Required", "You need to authenticate\n"),
         ErrorPrefix + QStringLiteral("HTTP/1.0 401 Authentication Required")},
        {"hangs up without answering",
         {{}, Then::Close},
         ErrorPrefix + QStringLiteral("The server closed the connection without answering")},
        {"echoes the credentials",
         answer("HTTP/1.0 403 Forbidden", "<iceresponse><message>Basic " + basic +
                                              " is s3cr3t-pw</message><return>0</return>"
                                              "</iceresponse>"),
         ErrorPrefix + QStringLiteral("Basic ***** is *****")},
        // Masked before the text is cut to 200 characters: no part of it is left.
        {"echoes the password at the end of a long message",
         answer("HTTP/1.0 403 Forbidden", "<iceresponse><message>" + QByteArray(195, 'x') +
                                              "s3cr3t-pw</message>"
                                              "</iceresponse>"),
         ErrorPrefix + QString(195, u'x') + QStringLiteral("*****")},
    };
    // The same Icecast settings serve every case; only the queued answer changes.
    ShoutcastSettings settings = Settings();
    settings.ServerType = ShoutcastSettings::Icecast2;
    for (const auto &c : cases) {
        // Queued before the update, so this case's request gets this case's answer.
        server.Queue(c.answer);
        ExpectOutcome(Update(settings, QStringLiteral("x")), c.expected, c.name);
    }
}

// With version 2, each SID of a comma list gets its own request. Blanks are trimmed and the empty
// entry after the last comma is dropped, so " 1, 2," gives two requests.
TEST_F(ShoutcastUpdateTest, EachSidOfAListGetsTheUpdateInTurn) {
    ShoutcastSettings settings = Settings();
    settings.UseV2 = true;
    settings.SID = QStringLiteral(" 1, 2,");
    // The first SID gets a plain success and the second a 403 with no body, which keeps the
    // connection.
    server.Queue(RecordingHttpServer::Ok());
    server.Queue({"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen});
    RecordingSink sink;
    UpdateShoutcast(client, settings, sink, QStringLiteral("x"));
    // Two lines, one per SID, each ending with the SID it belongs to; Update's one-line check
    // would reject this, so the sink is read directly.
    ASSERT_EQ(sink.lines.size(), 2);
    EXPECT_TRUE(IsSuccess(sink.lines[0]) && sink.lines[0].endsWith(QStringLiteral(" (SID 1)")))
        << sink.lines[0].toStdString();
    EXPECT_EQ(sink.lines[1], ErrorPrefix + QStringLiteral("HTTP/1.1 403 Forbidden (SID 2)"));

    // Version 1 has no SID: one request, whatever the field holds.
    settings.UseV2 = false;
    // Version 1 ignores the SID field: one request with no sid, even though the field still lists
    // two.
    EXPECT_TRUE(IsSuccess(Update(settings, QStringLiteral("x"))));

    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(requests[0].raw.startsWith("GET /admin.cgi?sid=1&type=xml&pass=s3cr3t-pw&"));
    EXPECT_TRUE(requests[1].raw.startsWith("GET /admin.cgi?sid=2&type=xml&pass=s3cr3t-pw&"));
    EXPECT_TRUE(requests[2].raw.startsWith("GET /admin.cgi?pass=s3cr3t-pw&"));
    // The 403 kept the connection open, so all three requests share the first connection.
    EXPECT_EQ(ConnectionsOf(requests), (QList<int>{1, 1, 1}));
}

// Three mounts against a server that reads the request and never answers: only the first is sent.
// Once that one times out, the other two get the same error line without another wait, so the
// whole list costs one time limit.
TEST_F(ShoutcastUpdateTest, AServerOutOfReachHoldsAListForOneTimeLimitOnly) {
    client.SetTimeLimit(std::chrono::milliseconds(300));
    // Only one answer is queued; a second request never arrives, as the request count below shows.
    server.Queue({{}, Then::Hold});
    ShoutcastSettings settings = Settings();
    settings.ServerType = ShoutcastSettings::Icecast2;
    settings.Mount = QStringLiteral("/a,/b,/c");
    RecordingSink sink;
    UpdateShoutcast(client, settings, sink, QStringLiteral("x"));
    // The 300 ms limit appears in the line as 0.3 seconds.
    const QString timedOut = ErrorPrefix + QStringLiteral("Read timed out after 0.3 seconds");
    EXPECT_EQ(sink.lines, (QStringList{timedOut + QStringLiteral(" (mount /a)"),
                                       timedOut + QStringLiteral(" (mount /b)"),
                                       timedOut + QStringLiteral(" (mount /c)")}));
    // One request for three mounts shows that /b and /c were never sent.
    EXPECT_EQ(server.Requests().size(), 1);
}

// How a Shoutcast answer is judged. A hang-up before any byte, or inside the headers, counts as
// success, and so does a 2xx cut off in its body. Any other status fails with the status line. An
// interim 100 is skipped, chunked and 5 MB bodies are read through, and a line that is not HTTP is
// rejected.
TEST_F(ShoutcastUpdateTest, JudgesEachKindOfAnswer) {
    // 5 × 1024 × 1024 = 5242880 bytes, the same number the Content-Length header below announces.
    const QByteArray big(5 * 1024 * 1024, 'x');
    const struct {
        const char *name;
        RecordingHttpServer::Answer answer;
        QString expected; // empty: the success line
    } cases[] = {
        {"200 then close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbye", Then::Close}, {}},
        {"close before any byte", {{}, Then::Close}, {}},
        {"close inside the headers", {"HTTP/1.1 500 Oops\r\nContent-Le", Then::Close}, {}},
        {"401",
         {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
          "Content-Length: 0\r\n\r\n",
          Then::KeepOpen},
         ErrorPrefix + QStringLiteral("HTTP/1.1 401 Unauthorized")},
        {"302 not followed",
         {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
          Then::KeepOpen},
         ErrorPrefix + QStringLiteral("HTTP/1.1 302 Found")},
        {"100 then 200",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
          Then::KeepOpen},
         {}},
        {"100 then 404",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n", Then::Close},
         ErrorPrefix + QStringLiteral("HTTP/1.1 404 Not Found")},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
          Then::KeepOpen},
         {}},
        {"5 MB body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n" + big, Then::KeepOpen},
         {}},
        {"200 cut off in the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", Then::Close},
         {}},
        {"500 cut off in the body",
         {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nx", Then::Close},
         ErrorPrefix + QStringLiteral("HTTP/1.1 500 Internal Server Error")},
        // A hostile status line may not split the message area's line or
        // send escape sequences to the terminal showing standard error.
        {"status line with control characters",
         {"HTTP/1.1 500 a\x1b[2J\rb\x7f\x85" + QByteArray(400, 'x') + "\r\n\r\n", Then::Close},
         // At most 200 characters: 21 + 176 + "...".
         ErrorPrefix + QStringLiteral("HTTP/1.1 500 a [2J b ") + QString(176, u'x') +
             QStringLiteral("...")},
        {"not HTTP",
         {"ICY 200 OK\r\n\r\n", Then::Close},
         ErrorPrefix + QStringLiteral("Invalid HTTP response from server")},
    };
    // The server keeps every request of the test, so after the n-th case there must be exactly n.
    // A retry after the 401 or a followed redirect would push the count higher.
    int sent = 0;
    for (const auto &c : cases) {
        server.Queue(c.answer);
        // Each case uses the default settings and song. Cases that close leave the next update to
        // open a new connection.
        const QString line = Update();
        ++sent;
        ExpectOutcome(line, c.expected, c.name);
        // One request per update: no retry after 401, no redirect followed.
        EXPECT_EQ(server.Requests().size(), sent) << c.name;
    }
}

// Connections and cookies last for the run. A cookie set once goes out with every later request,
// even after reconnects, and a cookie whose path does not cover /admin.cgi is never sent.
TEST_F(ShoutcastUpdateTest, KeepsConnectionAndCookiesForTheRun) {
    // Session cookie on path /, which covers /admin.cgi.
    server.Queue(RecordingHttpServer::Ok("Set-Cookie: session=abc; Path=/\r\n"));
    // This cookie's path /elsewhere does not cover /admin.cgi, so it should never appear in a
    // request.
    server.Queue(RecordingHttpServer::Ok("Set-Cookie: other=1; Path=/elsewhere\r\n"));
    // Claims keep-alive but hangs up: the next update must notice and reconnect.
    server.Queue({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Then::Close});
    // The reverse case: the answer says Connection: close while the server keeps the socket open.
    // The client must still drop it and open connection 3 for the next update.
    server.Queue(
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen});
    // Four updates take the queued answers, and the fifth and sixth take the server's default,
    // which keeps connection 3 open, as the list below shows.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(IsSuccess(Update()));
    // A kept connection that hangs up on the next request without a byte is
    // taken as gone stale: the request goes once more on a new connection.
    server.Queue({{}, Then::Close});
    // The stale connection 3 costs this update two requests, making eight in all for seven
    // updates.
    EXPECT_TRUE(IsSuccess(Update()));

    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 8);
    // Only session=abc, placed after the Authorization line, ends each later request.
    const QByteArray cookieLine = "Authorization: Basic Og==\r\nCookie: session=abc\r\n\r\n";
    // The first request goes before any answer has set a cookie.
    EXPECT_FALSE(requests[0].raw.contains("Cookie"));
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(requests[i].raw.endsWith(cookieLine)) << i << requests[i].raw.toStdString();
    // Requests 0 to 2 use connection 1. The third answer closes it, so request 3 uses 2, whose
    // answer said close. Requests 4 to 6 use 3, the last of them met by a hang-up, and the resend
    // goes on 4.
    EXPECT_EQ(ConnectionsOf(requests), (QList<int>{1, 1, 1, 2, 3, 3, 3, 4}));
}

TEST_F(ShoutcastUpdateTest, CookieStoreStaysBoundedAgainstACookieFlood) {
    // Each answer sets 2,000 new cookies; a browser keeps the newest 50 of a
    // domain, and so do we, whatever the run's length.
    int next = 0;
    // A responder answers every request, replacing the queue. next is captured by reference, so
    // the cookie numbers keep rising from one answer to the next.
    server.SetResponder([&next](const QByteArray &) {
        QByteArray head = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 2000; ++i, ++next)
            head += "Set-Cookie: c" + QByteArray::number(next) + "=v\r\n";
        return RecordingHttpServer::Answer{head + "Content-Length: 0\r\n\r\n", Then::KeepOpen};
    });
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(IsSuccess(Update()));

    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4);
    // The fourth request carries the cookies of the first three answers, c0 to c5999; the fourth
    // answer's cookies arrive after it.
    const QByteArray &raw = requests[3].raw;
    // indexOf gives -1 when there is no Cookie header, and adding 2 makes that 1, which is why the
    // assertion below needs more than 1.
    const qsizetype from = raw.indexOf("\r\nCookie: ") + 2;
    ASSERT_GT(from, 1) << raw.left(300).toStdString();
    const QByteArray line = raw.mid(from, raw.indexOf("\r\n", from) - from);
    // The whole Cookie line must stay at or under 8190 bytes.
    EXPECT_LE(line.size(), 8190);
    QStringList names;
    // mid(8) removes the "Cookie: " prefix before the pairs are split on semicolons.
    for (const QByteArray &pair : line.mid(8).split(';'))
        names.append(QString::fromLatin1(pair.trimmed()));
    // Both lists are sorted, so only which cookies were kept is checked, not the order they are
    // sent in.
    names.sort();
    QStringList newest;
    // The newest 50 of the 6000 set so far are c5950 to c5999.
    for (int i = 5950; i < 6000; ++i)
        newest.append(QStringLiteral("c%1=v").arg(i));
    newest.sort();
    EXPECT_EQ(names, newest);
}

TEST_F(ShoutcastUpdateTest, PasswordIsMaskedWhateverFormTheServerEchoesItIn) {
    // "%R" stands for the request target as the server received it.
    const struct {
        const char *name;
        bool v2;
        QByteArray statusLine;
        QString expected;
    } cases[] = {
        {"request echoed", false, "HTTP/1.1 400 Bad request %R",
         QStringLiteral("HTTP/1.1 400 Bad request /admin.cgi?pass=*****&mode=updinfo&song=x")},
        {"v2 request echoed", true, "HTTP/1.1 403 Denied %R",
         QStringLiteral(
             "HTTP/1.1 403 Denied /admin.cgi?sid=1&type=xml&pass=*****&mode=updinfo&song=x")},
        {"lower-case hex digits", false, "HTTP/1.1 401 pass=p%26ss%20w%c3%b6rd",
         QStringLiteral("HTTP/1.1 401 pass=*****")},
        {"decoded, read as Latin-1", false, "HTTP/1.1 401 Wrong password p&ss w\xc3\xb6rd!",
         QStringLiteral("HTTP/1.1 401 Wrong password *****!")},
    };
    // The server answers the n-th request with the n-th case's status line.
    std::size_t answered = 0;
    // Answers the n-th request with the n-th case's status line, after putting the request target
    // in place of %R. The target is the second blank-separated field of the raw request, for
    // example /admin.cgi?pass=...&mode=updinfo&song=x.
    server.SetResponder([&cases, &answered](const QByteArray &request) {
        // The modulo keeps the index in range even if an update sent more requests than there are
        // cases.
        QByteArray status = cases[answered++ % std::size(cases)].statusLine;
        status.replace("%R", request.split(' ').value(1));
        return RecordingHttpServer::Answer{status + "\r\nContent-Length: 0\r\n\r\n",
                                           Then::KeepOpen};
    });
    for (const auto &c : cases) {
        ShoutcastSettings settings = Settings();
        // An ampersand, a blank and a non-ASCII letter force the password into a percent-encoded
        // form in the query. The masking must recognise that form, as sent and in lower-case hex,
        // as well as the raw bytes.
        settings.Password = QString::fromUtf8("p&ss w\xc3\xb6rd");
        settings.UseV2 = c.v2;
        RecordingSink sink;
        UpdateShoutcast(client, settings, sink, QStringLiteral("x"));
        // One line each: these status lines are failures, and no case is retried.
        ASSERT_EQ(sink.lines.size(), 1) << c.name;
        EXPECT_EQ(sink.lines[0].toStdString(), QString(ErrorPrefix + c.expected).toStdString())
            << c.name;
    }
}

// Each echo is a re-encoded form of the password, or of the Basic credentials: case-changed,
// percent-encoded, HTML character references, a plus for a blank, or Base64. Every one must be
// masked, both in a Shoutcast status line and in an Icecast message, whole or cut by a line break.
TEST_F(ShoutcastUpdateTest, ReEncodedEchoesAreMaskedForShoutcastAndIcecastAlike) {
    // Each server answers with the echo as its status line (Shoutcast) or its
    // <message> (Icecast), which the error line shows.
    const QByteArray basic = QByteArray("source:S3cr3t/SC+pw").toBase64();
    const struct {
        const char *name;
        QByteArray echo; // as the server shows it
        QString expected;
        // The default password, set as a member initializer; the two cases whose echo decodes to
        // another text supply their own.
        QString password = QStringLiteral("S3cr3t/SC+pw");
    } cases[] = {
        {"lower-case hex, letters kept", "pass=S3cr3t%2fSC%2bpw", QStringLiteral("pass=*****")},
        {"upper-case hex", "pass=S3cr3t%2FSC%2Bpw", QStringLiteral("pass=*****")},
        {"every character percent-encoded", "pass=%53%33%63%72%33%74%2F%53%43%2B%70%77",
         QStringLiteral("pass=*****")},
        {"lower-cased", "pass=s3cr3t/sc+pw", QStringLiteral("pass=*****")},
        {"upper-cased and encoded", "PASS=S3CR3T%2FSC%2BPW", QStringLiteral("PASS=*****")},
        {"decimal character references", "pass=S3cr3t&#47;SC&#43;pw", QStringLiteral("pass=*****")},
        {"hex character references", "pass=S3cr3t&#x2F;SC&#x2b;pw", QStringLiteral("pass=*****")},
        {"named character reference", "pass=a&amp;b", QStringLiteral("pass=*****"),
         QStringLiteral("a&b")},
        {"plus for a blank", "pass=two+words", QStringLiteral("pass=*****"),
         QStringLiteral("two words")},
        {"Base64 of user and password", "Basic " + basic, QStringLiteral("Basic *****")},
        {"Base64 lower-cased", "basic " + basic.toLower(), QStringLiteral("basic *****")},
    };
    // Where the server may break a long message: nowhere, by CRLF plus indentation, or by a bare
    // LF.
    const struct {
        const char *name;
        const char *lineBreak; // cuts the echo in two where the server may
    } icecastBreaks[] = {{"in one line", ""}, {"cut across lines", "\r\n  "}, {"cut by LF", "\n"}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shoutcast v1: the echo in the status line.
        server.Queue({"HTTP/1.1 403 " + c.echo + "\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen});
        ShoutcastSettings shoutcast = Settings();
        shoutcast.Password = c.password;
        RecordingSink sink;
        UpdateShoutcast(client, shoutcast, sink, QStringLiteral("x"));
        EXPECT_EQ(sink.lines, QStringList{ErrorPrefix + u"HTTP/1.1 403 "_s + c.expected});

        // Icecast: the echo in the message, whole or cut across lines.
        ShoutcastSettings icecast = shoutcast;
        icecast.ServerType = ShoutcastSettings::Icecast2;
        for (const auto &cut : icecastBreaks) {
            SCOPED_TRACE(cut.name);
            QByteArray echo = c.echo;
            // The break goes in before the last three bytes. For "pass=S3cr3t%2fSC%2bpw", that
            // splits the escape, giving "...%2" + break + "bpw", so masking must work across the
            // cut.
            echo.insert(echo.size() - 3, cut.lineBreak);
            // As XML text, so that the message reads as the echo itself.
            echo.replace("&", "&amp;").replace("<", "&lt;");
            const QByteArray body =
                "<iceresponse><message>" + echo + "</message><return>0</return></iceresponse>";
            server.Queue({"HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\n\r\n" + body,
                          Then::KeepOpen});
            RecordingSink icecastSink;
            UpdateShoutcast(client, icecast, icecastSink, QStringLiteral("x"));
            // An Icecast refusal shows only the message after the prefix, with no status line.
            EXPECT_EQ(icecastSink.lines, QStringList{ErrorPrefix + c.expected});
        }
    }
}

// An orderly close and a reset differ until the whole head has arrived. A close counts as a
// success, as with Shoutcast elsewhere, while a reset is a failure. Once the head is in, the
// status line alone decides.
TEST_F(ShoutcastUpdateTest, ResetIsAFailureWhereAnOrderlyCloseIsNot) {
    const QString reset = ErrorPrefix + QStringLiteral("Connection reset by peer");
    const struct {
        const char *name;
        RecordingHttpServer::Answer answer;
        QString expected; // empty: the success line
    } cases[] = {
        {"close before any byte", {{}, Then::Close}, {}},
        {"reset before any byte", {{}, Then::Reset}, reset},
        {"close inside the status line", {"HTTP/1.1 2", Then::Close}, {}},
        {"reset inside the status line", {"HTTP/1.1 2", Then::Reset}, reset},
        {"reset inside the headers", {"HTTP/1.1 200 OK\r\nContent-Le", Then::Reset}, reset},
        {"reset after an interim 100", {"HTTP/1.1 100 Continue\r\n\r\n", Then::Reset}, reset},
        // Once the head is in, the status decides, however the body ends.
        {"200 reset inside the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", Then::Reset},
         {}},
        {"503 reset inside the body",
         {"HTTP/1.1 503 Service Unavailable\r\n\r\nbusy", Then::Reset},
         ErrorPrefix + QStringLiteral("HTTP/1.1 503 Service Unavailable")},
    };
    int sent = 0;
    for (const auto &c : cases) {
        // A new connection each time: no kept connection to take for stale.
        client.Disconnect();
        server.Queue(c.answer);
        // Reset cases end the connection, and close cases leave none to keep, so every update
        // connects anew.
        const QString line = Update();
        ++sent;
        ExpectOutcome(line, c.expected, c.name);
        EXPECT_EQ(server.Requests().size(), sent) << c.name;
    }
    // One connection per case confirms that no case was sent twice or reused a connection.
    EXPECT_EQ(server.ConnectionsAccepted(), sent);
}

// A reset before any byte of an answer on a kept connection is taken for a connection that went
// stale while idle, and the request goes once more on a new one. A reset on that new connection,
// or once part of an answer has come, is the outcome.
TEST_F(ShoutcastUpdateTest, ResetOnAKeptConnectionBeforeAnyByteSendsOnceMore) {
    const QString reset = ErrorPrefix + QStringLiteral("Connection reset by peer");
    const struct {
        const char *name;
        // Queued in order, so a resend takes the second answer.
        QList<RecordingHttpServer::Answer> answers; // one per request the update sends
        QString expected;                           // empty: the success line
        QList<int> connections;                     // of the update's requests
    } cases[] = {
        {"keep-alive answer", {RecordingHttpServer::Ok()}, {}, {1}},
        // The kept connection was dropped while idle: the request goes again on a new one.
        {"reset, then an answer on a new connection",
         {{{}, Then::Reset}, RecordingHttpServer::Ok()},
         {},
         {1, 2}},
        // Sent once more, but a reset on the new connection is the outcome.
        {"reset, then reset again on a new connection",
         {{{}, Then::Reset}, {{}, Then::Reset}},
         reset,
         {2, 3}},
        {"keep-alive answer on a new connection", {RecordingHttpServer::Ok()}, {}, {4}},
        // Part of an answer came: the server had the request, so it is not sent again.
        {"reset inside the headers", {{"HTTP/1.1 200 OK\r\nX-", Then::Reset}}, reset, {4}},
    };
    // The cases run in order on one client, so each starts with whatever connection the previous
    // one left. The third case ends on connection 3, which the reset closes, so the fourth opens
    // connection 4.
    for (const auto &c : cases) {
        for (const RecordingHttpServer::Answer &answer : c.answers)
            server.Queue(answer);
        // Requests before this update are left out, so only this update's connection numbers are
        // compared.
        const qsizetype before = server.Requests().size();
        const QString line = Update();
        ExpectOutcome(line, c.expected, c.name);
        EXPECT_EQ(ConnectionsOf(server.Requests().mid(before)), c.connections) << c.name;
    }
}

// Bad settings are rejected before any connection is made: the error line names the field, and the
// server never accepts a connection.
TEST_F(ShoutcastUpdateTest, BadSettingsAreReportedAndNothingIsSent) {
    const struct {
        QString url;
        QString port;
        QString error;
    } cases[] = {
        {QString(), QStringLiteral("8000"), QStringLiteral("Host field is empty")},
        {QStringLiteral("127.0.0.1\r\nX-Evil: 1"),
         {},
         QStringLiteral("Host field holds a space or control character")},
        {QStringLiteral("127.0.0.1 "),
         {},
         QStringLiteral("Host field holds a space or control character")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("0"),
         QStringLiteral("Port field is not a whole number from 1 to 65535")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("65536"),
         QStringLiteral("Port field is not a whole number from 1 to 65535")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("80\r\n"),
         QStringLiteral("Port field is not a whole number from 1 to 65535")},
    };
    for (const auto &c : cases) {
        ShoutcastSettings settings = Settings();
        settings.URL = c.url;
        // An empty {} port stays null and keeps the server's port, so those cases fail on the host
        // alone; a non-null value replaces it.
        if (!c.port.isNull())
            settings.Port = c.port;
        EXPECT_EQ(Update(settings, QStringLiteral("x")), ErrorPrefix + c.error);
    }

    ShoutcastSettings noMount = Settings();
    noMount.ServerType = ShoutcastSettings::Icecast2;
    // Only blanks and a comma: once entries are trimmed, no mount is left.
    noMount.Mount = QStringLiteral(" , ");
    ShoutcastSettings colonUser = noMount;
    colonUser.Mount = QStringLiteral("/stream");
    // Basic authentication joins user and password with a colon, so a colon in the user cannot be
    // told apart from the one that separates them.
    colonUser.User = QStringLiteral("so:urce");
    ShoutcastSettings unknownType = Settings();
    // A value that is neither 0 nor 1, the two types the error text names.
    unknownType.ServerType = 2;
    const struct {
        ShoutcastSettings settings;
        QString error;
    } serverCases[] = {
        {noMount, QStringLiteral("Mount field is empty")},
        {colonUser, QStringLiteral("User field holds a colon, which HTTP Basic does not allow")},
        {unknownType, QStringLiteral("Server type 2 is not known (0 Shoutcast, 1 Icecast 2)")},
    };
    for (const auto &c : serverCases)
        EXPECT_EQ(Update(c.settings, QStringLiteral("x")), ErrorPrefix + c.error);
    // No case of either table may reach the server.
    EXPECT_EQ(server.ConnectionsAccepted(), 0);
}

TEST_F(ShoutcastUpdateTest, UnreachableAndSilentServersGiveAnErrorLine) {
    // A port that was free a moment ago: the connection is refused.
    const quint16 closedPort = FreeLoopbackPort();
    // The refused case needs a real port number to connect to.
    ASSERT_NE(closedPort, 0);
    ShoutcastSettings refused = Settings();
    refused.Port = QString::number(closedPort);
    // The server it was meant for is named: a station may have several.
    EXPECT_EQ(Update(refused, QStringLiteral("x")),
              QString(ErrorPrefix +
                      QStringLiteral("Connection refused (server 127.0.0.1:%1)").arg(closedPort)));

    ShoutcastSettings unknown = Settings();
    // Names under .invalid are reserved and never resolve. The resolver's wording varies, so only
    // the prefix, a non-empty detail and the server suffix are checked.
    unknown.URL = QStringLiteral("no-such-host.invalid");
    const QString line = Update(unknown, QStringLiteral("x"));
    EXPECT_TRUE(line.startsWith(ErrorPrefix) && line.size() > ErrorPrefix.size())
        << line.toStdString();
    EXPECT_TRUE(
        line.endsWith(QStringLiteral(" (server no-such-host.invalid:%1)").arg(unknown.Port)))
        << line.toStdString();

    // Accepts and reads the request but never answers: the time limit ends it.
    client.SetTimeLimit(std::chrono::milliseconds(300));
    // The server reads the request and never answers, so only the client's time limit ends the
    // wait.
    server.Queue({{}, Then::Hold});
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Update(), ErrorPrefix + QStringLiteral("Read timed out after 0.3 seconds"));
    // Well under the 3 s default: the 300 ms limit, not some longer wait, ended the exchange.
    EXPECT_LT(elapsed.elapsed(), 2000);

    // Headers that never end are cut off by the same limit.
    server.Queue({"HTTP/1.1 200 OK\r\nX: ", Then::Hold});
    // The limit covers the whole read, so a head that keeps the socket open without ever finishing
    // ends the same way.
    EXPECT_EQ(Update(), ErrorPrefix + QStringLiteral("Read timed out after 0.3 seconds"));

    // The client recovers: the next update opens a new connection and succeeds.
    client.SetTimeLimit(HttpClient::DefaultTimeLimit);
    // After two timed-out exchanges, the default limit and a fresh connection give a normal
    // success.
    EXPECT_TRUE(IsSuccess(Update()));
}

} // namespace
