// One Shoutcast title update against the loopback recording server, beside
// curl sending the same request as a process of its own.
#include "HttpClient.h"
#include "MessageSink.h"
#include "RecordingHttpServer.h"
#include "ShoutcastUpdate.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

const QString Song = QStringLiteral("Rock & Roll - Night");

struct CountingSink : MessageSink {
    int successes = 0;
    int failures = 0;
    void AppendMessage(const QString &line) override {
        (line.startsWith(QStringLiteral("Shoutcast update, ok!")) ? successes : failures)++;
    }
    void SetStatusPanel(int, const QString &) override {}
};

void RunUpdates(benchmark::State &state, const RecordingHttpServer::Answer &answer) {
    RecordingHttpServer server;
    server.SetRecording(false);
    server.SetDefaultAnswer(answer);
    HttpClient client;
    const ShoutcastSettings settings{QStringLiteral("127.0.0.1"), QString::number(server.Port()),
                                     QStringLiteral("secret"), QString(), false};
    CountingSink sink;
    for (auto _ : state)
        UpdateShoutcast(client, settings, sink, Song);
    if (sink.failures > 0)
        state.SkipWithError("an update failed");
}

void BM_UpdateShoutcast_KeptConnection(benchmark::State &state) {
    RunUpdates(state, RecordingHttpServer::Ok());
}

void BM_UpdateShoutcast_NewConnection(benchmark::State &state) {
    RunUpdates(state, {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
                       RecordingHttpServer::Answer::Then::Close});
}

// A server that sets 2,000 new cookies in every answer: with the store
// bounded, each update costs the same however long the run.
void BM_UpdateShoutcast_CookieFlood(benchmark::State &state) {
    RecordingHttpServer server;
    server.SetRecording(false);
    int next = 0;
    server.SetResponder([&next](const QByteArray &) {
        QByteArray head = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 2000; ++i, ++next)
            head += "Set-Cookie: c" + QByteArray::number(next) + "=v\r\n";
        return RecordingHttpServer::Answer{head + "Content-Length: 0\r\n\r\n",
                                           RecordingHttpServer::Answer::Then::KeepOpen};
    });
    HttpClient client;
    const ShoutcastSettings settings{QStringLiteral("127.0.0.1"), QString::number(server.Port()),
                                     QStringLiteral("secret"), QString(), false};
    CountingSink sink;
    for (auto _ : state)
        UpdateShoutcast(client, settings, sink, Song);
    if (sink.failures > 0)
        state.SkipWithError("an update failed");
}

void BM_CurlProcess(benchmark::State &state) {
    RecordingHttpServer server;
    server.SetRecording(false);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/admin.cgi?" +
        ShoutcastRequestTarget({{}, {}, QStringLiteral("secret"), {}, false}, {}, Song)
            .mid(QByteArrayLiteral("/admin.cgi?").size())
            .toStdString();
    std::vector<std::string> args{
        "curl",      "-q",
        "-s",        "-f",
        "-o",        "/dev/null",
        "--noproxy", "*",
        "-H",        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
        "-H",        "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
        "-H",        "Authorization: Basic Og==",
        url};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

BENCHMARK(BM_UpdateShoutcast_KeptConnection)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateShoutcast_NewConnection)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateShoutcast_CookieFlood)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_CurlProcess)->UseRealTime()->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
