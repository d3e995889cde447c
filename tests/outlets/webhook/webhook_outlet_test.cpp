// The web hook on a thread of its own against the recording HTTP server: the
// result lines the window shows, a stop that ends a call the server never
// answers, and the newest song winning while a call runs.
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "ResultLog.h"
#include "WaitUntil.h"
#include "WebHookOutlet.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Then = RecordingHttpServer::Answer::Then;

WebHookJob JobFor(const RecordingHttpServer &server, const QString &title) {
    WebHookSettings settings;
    settings.Active = true;
    settings.URL = u"http://127.0.0.1:%1/np?t=%title"_s.arg(server.Port());
    return {settings, {u"Band"_s, title, u"03:25"_s}};
}

// Each call is waited for before the next is submitted, so the results arrive in submission order:
// a 200 answer gives Success, and a 403 gives Failure with its status line and body.
TEST(WebHookOutlet, ReportsEachCallWithTheLineOfItsOutcome) {
    RecordingHttpServer server;
    server.Queue(RecordingHttpServer::Ok());
    server.Queue({"HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno"});
    ResultLog results;
    WebHookOutlet outlet(results);
    outlet.Submit(JobFor(server, u"One"_s));
    // Results come from the outlet's own thread, so the test polls for up to 20 s instead of
    // checking at once.
    ASSERT_TRUE(WaitUntil([&] { return results.Results().size() == 1; }, 20000));
    outlet.Submit(JobFor(server, u"Two"_s));
    ASSERT_TRUE(WaitUntil([&] { return results.Results().size() == 2; }, 20000));

    const QList<OutletResult> all = results.Results();
    for (const OutletResult &result : all) {
        EXPECT_EQ(result.outlet, Outlet::WebHook);
        EXPECT_TRUE(result.started.isValid() && result.started <= result.ended);
    }
    EXPECT_EQ(all[0].outcome, Outcome::Success);
    // The success text carries a time after "ok!", so only its shape is checked.
    static const QRegularExpression ok(u"^Web hook, ok!\\d{1,2}:\\d\\d:\\d\\d"_s);
    EXPECT_TRUE(ok.match(all[0].text).hasMatch()) << all[0].text.toStdString();
    EXPECT_EQ(all[1].outcome, Outcome::Failure);
    EXPECT_EQ(all[1].text, u"Error, web hook failed! HTTP/1.1 403 Forbidden: no"_s);
    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].raw.startsWith("GET /np?t=One HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[1].raw.startsWith("GET /np?t=Two HTTP/1.1\r\n"));
}

// Without the stop reaching the connection the call would end only at the
// client's 10 s limit, with "Read timed out" instead.
TEST(WebHookOutlet, AStopEndsACallTheServerNeverAnswers) {
    RecordingHttpServer server;
    // Hold: the server reads the request and never answers.
    server.SetDefaultAnswer({{}, Then::Hold});
    ResultLog results;
    WebHookOutlet outlet(results);
    outlet.Submit(JobFor(server, u"Song"_s));
    // Waits until the request has arrived, so Stop meets a call in flight rather than one not yet
    // begun.
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_FALSE(outlet.Idle());
    // The results are checked right after Stop returns, with no waiting, so Stop must both end the
    // call and report it before returning.
    outlet.Stop();
    EXPECT_EQ(results.Texts(Outcome::Failure), QStringList{u"Error, web hook failed! Stopped"_s});
    EXPECT_TRUE(outlet.Idle());
}

TEST(WebHookOutlet, TheNewestSongWinsWhileACallRuns) {
    RecordingHttpServer server;
    AnswerGate gate;
    // The responder blocks on the gate, which keeps the first call running while two more songs
    // come in.
    server.SetResponder([&](const QByteArray &) {
        gate.Wait();
        return RecordingHttpServer::Ok();
    });
    ResultLog results;
    WebHookOutlet outlet(results);
    outlet.Submit(JobFor(server, u"First"_s));
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    // Second and Third arrive while First runs; Third replaces Second, which must already be
    // reported as skipped before the gate opens.
    outlet.Submit(JobFor(server, u"Second"_s));
    outlet.Submit(JobFor(server, u"Third"_s));
    EXPECT_EQ(
        results.Texts(Outcome::Skipped),
        QStringList{u"Web hook call for \"Band - Second\" skipped: a newer one replaced it"_s});
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return outlet.Idle(); }, 20000));
    const QList<RecordingHttpServer::Request> requests = server.Requests();
    // Only two requests arrive, because Second never reached the server.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].raw.startsWith("GET /np?t=First HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[1].raw.startsWith("GET /np?t=Third HTTP/1.1\r\n"));
    EXPECT_EQ(results.Texts(Outcome::Success).size(), 2);
}

} // namespace
