// The title update on a thread of its own against the recording HTTP server:
// a stop ends an exchange the server never answers, and the newest title wins.
#include "HttpClient.h"
#include "QtPrinters.h"
#include "RecordingHttpServer.h"
#include "ResultLog.h"
#include "TitleOutlet.h"
#include "WaitUntil.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Then = RecordingHttpServer::Answer::Then;

const QString ErrorPrefix = u"Error, can't connect to Shoutcast server! "_s;

ShoutcastSettings SettingsFor(const RecordingHttpServer &server) {
    ShoutcastSettings settings;
    settings.URL = u"127.0.0.1"_s;
    settings.Port = QString::number(server.Port());
    settings.Password = u"pw"_s;
    return settings;
}

// A stop from another thread ends the exchange under way, whatever step it
// waits in, and every later one at once, before anything is sent. Without it
// each case would wait out the client's 10 s and end in a time-out instead.
TEST(HttpClientAbort, EndsTheWaitingStepAndEveryLaterRequest) {
    const struct {
        const char *name;
        bool tls;     // a TLS handshake the plain server never answers
        bool request; // whether the server sees the request before the stop
    } cases[] = {
        {"waiting for the answer", false, true},
        {"waiting in the TLS handshake", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHttpServer server;
        server.SetDefaultAnswer({{}, Then::Hold});
        HttpClient client;
        const HttpEndpoint endpoint{u"127.0.0.1"_s, QString::number(server.Port()), c.tls, {}};
        HttpGetResult result;
        std::thread exchange([&] { result = client.Get(endpoint, "/admin.cgi?song=x", {}); });
        if (c.request)
            EXPECT_TRUE(server.WaitForRequests(1, 10000));
        else
            EXPECT_TRUE(WaitUntil([&] { return server.ConnectionsAccepted() == 1; }, 10000));
        client.Abort();
        exchange.join();
        EXPECT_EQ(result.kind, HttpGetResult::Kind::Failure);
        EXPECT_EQ(result.errorText, u"Stopped"_s);

        const HttpGetResult later = client.Get(endpoint, "/admin.cgi?song=y", {});
        EXPECT_EQ(later.kind, HttpGetResult::Kind::Failure);
        EXPECT_EQ(later.errorText, u"Stopped"_s);
        EXPECT_EQ(server.ConnectionsAccepted(), 1);
        EXPECT_EQ(server.Requests().size(), c.request ? 1 : 0);
    }
}

// Each mount of a list is told, with the line the title update gives a dead
// server; nothing is sent once stopped, and a job handed out later is
// reported as not sent.
TEST(TitleOutlet, AStopEndsAnUpdateTheServerNeverAnswers) {
    RecordingHttpServer server;
    server.SetDefaultAnswer({{}, Then::Hold});
    ResultLog results;
    TitleOutlet outlet(results);
    ShoutcastSettings settings = SettingsFor(server);
    settings.ServerType = ShoutcastSettings::Icecast2;
    settings.Mount = u"/live, /aac"_s;
    outlet.Submit({settings, u"Band - Song"_s, true});
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_FALSE(outlet.Idle());
    outlet.Stop();
    EXPECT_EQ(results.Texts(Outcome::Failure),
              (QStringList{ErrorPrefix + u"Stopped (mount /live)"_s,
                           ErrorPrefix + u"Stopped (mount /aac)"_s}));

    outlet.Submit({settings, u"Band - Next"_s, true});
    EXPECT_EQ(results.Texts(Outcome::Skipped),
              QStringList{u"Title update \"Band - Next\" skipped: a newer one replaced it"_s});
    EXPECT_EQ(server.Requests().size(), 1);
    EXPECT_TRUE(outlet.Idle());
}

// While one update runs, a newer title replaces the one waiting: the server
// gets the first and the last, the ones between are reported as skipped, and
// the end of each update that ran is told with its job. Each job's own end is
// told once: after its result for one that ran, at once for one replaced.
TEST(TitleOutlet, TheNewestTitleWinsWhileOneIsSent) {
    RecordingHttpServer server;
    AnswerGate gate;
    server.SetResponder([&](const QByteArray &) {
        gate.Wait();
        return RecordingHttpServer::Ok();
    });
    ResultLog results;
    std::mutex lock;
    QStringList ended;
    TitleOutlet outlet(results, [&](const TitleJob &job) {
        const std::lock_guard guard(lock);
        ended.append(job.song + (job.onAir ? u" (on air)"_s : QString()));
    });
    // Each job's end, with the results reported by then.
    QStringList jobEnds;
    const auto endOf = [&](const QString &song) {
        return [&, song] {
            const qsizetype reported = results.Results().size();
            const std::lock_guard guard(lock);
            jobEnds.append(u"%1 after %2"_s.arg(song).arg(reported));
        };
    };
    const ShoutcastSettings settings = SettingsFor(server);
    outlet.Submit({settings, u"A"_s, true, endOf(u"A"_s)});
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    outlet.Submit({settings, u"B"_s, true, endOf(u"B"_s)});
    outlet.Submit({settings, u"C"_s, true, endOf(u"C"_s)});
    outlet.Submit({settings, u"Live"_s, false, endOf(u"Live"_s)});
    EXPECT_EQ(results.Texts(Outcome::Skipped),
              (QStringList{u"Title update \"B\" skipped: a newer one replaced it"_s,
                           u"Title update \"C\" skipped: a newer one replaced it"_s}));
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return outlet.Idle(); }, 20000));

    const QList<RecordingHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].raw.startsWith("GET /admin.cgi?pass=pw&mode=updinfo&song=A HTTP/1.1"))
        << requests[0].raw.toStdString();
    EXPECT_TRUE(
        requests[1].raw.startsWith("GET /admin.cgi?pass=pw&mode=updinfo&song=Live HTTP/1.1"))
        << requests[1].raw.toStdString();
    // One connection, kept for the next update as before.
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    const QStringList ok = results.Texts(Outcome::Success);
    ASSERT_EQ(ok.size(), 2);
    static const QRegularExpression line(u"^Shoutcast update, ok!\\d{1,2}:\\d\\d:\\d\\d"_s);
    for (const QString &text : ok)
        EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    const std::lock_guard guard(lock);
    EXPECT_EQ(ended, (QStringList{u"A (on air)"_s, u"Live"_s}));
    EXPECT_EQ(jobEnds,
              (QStringList{u"B after 1"_s, u"C after 2"_s, u"A after 3"_s, u"Live after 4"_s}));
}

} // namespace
