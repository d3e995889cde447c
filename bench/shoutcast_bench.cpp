// One title update against loopback servers (our recording server, behind a
// TLS front for HTTPS, and a real icecast2), each beside curl sending the same
// request as a process of its own.
#include "HttpClient.h"
#include "IcecastServer.h"
#include "MessageSink.h"
#include "RecordingHttpServer.h"
#include "ShoutcastUpdate.h"
#include "TestCertificate.h"
#include "TlsFront.h"
#include "TlsPin.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The one title every update and every curl request carries, so both sides send the same request
// target.
const QString Song = QStringLiteral("Rock & Roll - Night");

// Counts reported outcomes; any outcome other than Success counts as a failure, and the benchmarks
// check only that the failure count stayed zero.
struct CountingSink : MessageSink {
    int successes = 0;
    int failures = 0;
    void Report(const OutletResult &result) override {
        (result.outcome == Outcome::Success ? successes : failures)++;
    }
};

// Updates against a server that answers as `configure` sets it up.
void RunUpdates(benchmark::State &state,
                const std::function<void(RecordingHttpServer &)> &configure) {
    // The server is up and configured before the settings take its port; the one client serves
    // every iteration, so the server's answer decides whether a connection is reused.
    RecordingHttpServer server;
    server.SetRecording(false);
    configure(server);
    HttpClient client;
    const ShoutcastSettings settings{QStringLiteral("127.0.0.1"), QString::number(server.Port()),
                                     QStringLiteral("secret"), QString(), false};
    CountingSink sink;
    for (auto _ : state)
        UpdateShoutcast(client, settings, sink, Song);
    // Failures are checked only after the loop, so a failed update still ran through the timings;
    // the whole run is then marked as an error.
    if (sink.failures > 0)
        state.SkipWithError("an update failed");
}

void RunUpdates(benchmark::State &state, const RecordingHttpServer::Answer &answer) {
    // The lambda is called once inside the other overload, while `answer` is still alive, and
    // makes it the server's default answer.
    RunUpdates(state, [&answer](RecordingHttpServer &server) { server.SetDefaultAnswer(answer); });
}

void BM_UpdateShoutcast_KeptConnection(benchmark::State &state) {
    RunUpdates(state, RecordingHttpServer::Ok());
}

// Connection: close and Then::Close make the server end the connection after each answer, so every
// update has to connect anew.
void BM_UpdateShoutcast_NewConnection(benchmark::State &state) {
    RunUpdates(state, {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
                       RecordingHttpServer::Answer::Then::Close});
}

// A server that sets 2,000 new cookies in every answer: with the store
// bounded, each update costs the same however long the run.
void BM_UpdateShoutcast_CookieFlood(benchmark::State &state) {
    // Shared by every answer, so cookie names never repeat: the first answer sets c0 to c1999, the
    // second c2000 to c3999, and so on.
    int next = 0;
    RunUpdates(state, [&next](RecordingHttpServer &server) {
        server.SetResponder([&next](const QByteArray &) {
            QByteArray head = "HTTP/1.1 200 OK\r\n";
            for (int i = 0; i < 2000; ++i, ++next)
                head += "Set-Cookie: c" + QByteArray::number(next) + "=v\r\n";
            return RecordingHttpServer::Answer{head + "Content-Length: 0\r\n\r\n",
                                               RecordingHttpServer::Answer::Then::KeepOpen};
        });
    });
}

// Runs curl with `args` once per iteration; the run fails when curl does.
void RunCurl(benchmark::State &state, std::vector<std::string> args) {
    // Points into `args`, which this function owns and leaves unchanged, so the pointers stay
    // valid through every iteration; posix_spawnp needs the closing null.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // Each iteration spawns curl and waits for it; a spawn error, a wrong pid, an abnormal end
        // or a non-zero exit stops the run.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

// curl's options for the request our client sends: no proxy, our Accept and
// User-Agent lines; the caller adds the authorization and the URL.
std::vector<std::string> CurlArgs() {
    // The first element is curl's argv[0]; -q, which curl only honours as the first option, skips
    // its config file, -f turns HTTP errors into a non-zero exit and -o /dev/null discards the
    // body.
    return {"curl",      "-q",
            "-s",        "-f",
            "-o",        "/dev/null",
            "--noproxy", "*",
            "-H",        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
            "-H",        "User-Agent: Mozilla/3.0 (compatible; Indy Library)"};
}

void BM_CurlProcess(benchmark::State &state) {
    RecordingHttpServer server;
    server.SetRecording(false);
    std::vector<std::string> args = CurlArgs();
    // curl sends a fixed Authorization line; the target comes from ShoutcastRequestTarget with
    // password "secret" and the same song, as RunUpdates' settings give our client.
    args.insert(args.end(), {"-H", "Authorization: Basic Og=="});
    args.push_back("http://127.0.0.1:" + std::to_string(server.Port()) +
                   ShoutcastRequestTarget({{}, {}, QStringLiteral("secret"), {}, false}, {}, Song)
                       .toStdString());
    RunCurl(state, std::move(args));
}

// --- Icecast 2 ----------------------------------------------------------------
// case 0: kept connection, 1: new connection (the server closes), 2: HTTPS, new
// connection, 3: HTTPS, kept connection (all against the recording server);
// 4: a real icecast2, which closes after every answer.

const QByteArray IcecastConfirmation =
    "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata update successful</message>"
    "<return>1</return></iceresponse>\n";

RecordingHttpServer::Answer IcecastAnswer(bool keepOpen) {
    // Keeping open answers as HTTP/1.1; closing answers as HTTP/1.0 with Connection: Close.
    // Content-Length always matches the confirmation's size.
    return {
        QByteArray(keepOpen ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\nConnection: Close\r\n") +
            "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
            QByteArray::number(IcecastConfirmation.size()) + "\r\n\r\n" + IcecastConfirmation,
        keepOpen ? RecordingHttpServer::Answer::Then::KeepOpen
                 : RecordingHttpServer::Answer::Then::Close};
}

// The peer of one case, and the settings that reach it.
struct IcecastPeer {
    // Cases 0 to 3 use recording, cases 2 and 3 also certificate and front, case 4 only icecast; a
    // non-empty error means the peer could not be set up.
    std::unique_ptr<RecordingHttpServer> recording;
    std::unique_ptr<TestCertificate> certificate;
    std::unique_ptr<TlsFront> front;
    std::unique_ptr<IcecastServer> icecast;
    ShoutcastSettings settings;
    QString error;

    explicit IcecastPeer(int which) {
        settings.URL = QStringLiteral("127.0.0.1");
        settings.ServerType = ShoutcastSettings::Icecast2;
        // Case 4: the real server must start and have a source on /stream; on either failure the
        // constructor returns with `error` filled in and the port left unset.
        if (which == 4) {
            icecast = std::make_unique<IcecastServer>();
            if (!icecast->Start(&error) ||
                !icecast->ConnectSource(QStringLiteral("/stream"), &error))
                return;
            settings.Port = QString::number(icecast->Port());
            settings.Password = QLatin1String(IcecastServer::SourcePassword);
            return;
        }
        settings.Password = QStringLiteral("secret");
        recording = std::make_unique<RecordingHttpServer>();
        recording->SetRecording(false);
        // Cases 0 and 3 keep the connection open; 1 and 2 close it after each answer.
        recording->SetDefaultAnswer(IcecastAnswer(which == 0 || which == 3));
        settings.Port = QString::number(recording->Port());
        if (which == 2 || which == 3) {
            certificate = std::make_unique<TestCertificate>();
            // The TLS front forwards to the recording server's port, and the client is pointed at
            // the front, pinning the test certificate's fingerprint.
            front = std::make_unique<TlsFront>(certificate->CertificatePath(),
                                               certificate->KeyPath(), recording->Port());
            if (!certificate->IsValid() || !front->IsRunning()) {
                error = certificate->Error() + front->Error();
                return;
            }
            settings.Port = QString::number(front->Port());
            settings.HTTPS = true;
            settings.CertificateSHA256 = CertificateFingerprint(certificate->Certificate());
        }
    }
};

void BM_IcecastUpdate(benchmark::State &state) {
    IcecastPeer peer(static_cast<int>(state.range(0)));
    if (!peer.error.isEmpty()) {
        state.SkipWithError(peer.error.toStdString().c_str());
        return;
    }
    HttpClient client;
    CountingSink sink;
    for (auto _ : state)
        UpdateShoutcast(client, peer.settings, sink, Song);
    if (sink.failures > 0)
        state.SkipWithError("an update failed");
}

void BM_CurlIcecast(benchmark::State &state) {
    IcecastPeer peer(static_cast<int>(state.range(0)));
    if (!peer.error.isEmpty()) {
        state.SkipWithError(peer.error.toStdString().c_str());
        return;
    }
    const ShoutcastSettings &settings = peer.settings;
    std::vector<std::string> args = CurlArgs();
    // The settings' user and password go as Basic authorization, joined by a colon.
    args.insert(args.end(),
                {"-u", QString(settings.User + u':' + settings.Password).toStdString()});
    // curl trusts the test certificate as an authority; ours pins it.
    if (peer.certificate)
        args.insert(args.end(), {"--cacert", peer.certificate->CertificatePath().toStdString()});
    // The URL is built from the same settings and IcecastRequestTarget, so curl reaches the same
    // peer and path as our client in the same case.
    args.push_back((settings.HTTPS ? "https://" : "http://") + settings.URL.toStdString() + ':' +
                   settings.Port.toStdString() +
                   IcecastRequestTarget(settings.Mount, Song).toStdString());
    RunCurl(state, std::move(args));
}

// Real time, so waiting on the server and on curl processes counts, not only this thread's CPU
// time; with repetitions, only the aggregates are reported.
BENCHMARK(BM_UpdateShoutcast_KeptConnection)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateShoutcast_NewConnection)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateShoutcast_CookieFlood)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_CurlProcess)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_IcecastUpdate)
    ->ArgName("case")
    ->DenseRange(0, 4)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CurlIcecast)
    ->ArgName("case")
    ->DenseRange(0, 4)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

} // namespace

// No shared server here: each benchmark starts its own peers and tears them down when it returns.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
