// One FTP upload of a 30-line HTML playlist to a loopback pyftpdlib server,
// beside a whole curl process storing the same bytes to the same server:
// active plain, passive plain and passive with explicit TLS (the server's
// self-signed certificate pinned by us, given to curl as its authority). And
// the reply reader taking an endless reply in 3 KB pieces.
#include "FtpClient.h"
#include "FtpReplyReader.h"
#include "FtpServer.h"
#include "FtpUpload.h"
#include "PlaylistRenderer.h"
#include "TestCertificate.h"
#include "TlsPin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

FtpServer *g_plain = nullptr;
FtpServer *g_tls = nullptr;
TestCertificate *g_certificate = nullptr;

// The server for a benchmark's arguments: passive (0/1), TLS (0/1).
FtpServer &ServerFor(const benchmark::State &state) {
    return state.range(1) ? *g_tls : *g_plain;
}

class QuietHost : public MessageSink {
public:
    QStringList Messages;
    void Report(const OutletResult &result) override { Messages << result.text; }
};

// Header, 28 songs and bottom: 30 entries as an HTML cycle renders them.
QStringList Playlist() {
    PlaylistRenderer renderer;
    renderer.BeginOutput(FormatHtml, DefaultTemplates());
    for (int i = 0; i < 28; ++i) {
        const EntryRole role = i == 0   ? EntryRole::Current
                               : i < 14 ? EntryRole::Played
                                        : EntryRole::Upcoming;
        renderer.AddEntry(PlaylistEntry{u"Artist %1"_s.arg(i), u"Title of song %1"_s.arg(i),
                                        u"03:%1"_s.arg(10 + i), role});
    }
    return renderer.FinishOutput();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_UploadToFTP(benchmark::State &state) {
    const QStringList output = Playlist();
    FtpSettings settings{u"127.0.0.1"_s, QString::number(ServerFor(state).Port()),
                         u"radio"_s,     u"secret"_s,
                         QString(),      u"playing1_A.log"_s};
    settings.Passive = state.range(0) != 0;
    if (state.range(1)) {
        settings.Encryption = FtpEncryption::ExplicitTls;
        settings.CertificateSHA256 = CertificateFingerprint(g_certificate->Certificate());
    }
    FtpClient client;
    std::vector<double> times;
    for (auto _ : state) {
        QuietHost host;
        QElapsedTimer clock;
        clock.start();
        UploadToFTP(client, settings, host, u"playing1_A.html"_s, output);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e3);
        if (host.Messages.size() != 1 || !host.Messages[0].startsWith(u"FTP update, ok!"_s)) {
            state.SkipWithError(host.Messages.join(u' ').toStdString().c_str());
            break;
        }
    }
    state.counters["median_ms"] = Median(times);
    state.counters["bytes"] = double(OutputText(output).size());
}

void BM_CurlProcess(benchmark::State &state) {
    const QByteArray bytes = OutputText(Playlist());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"playing1_A.html"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the upload file");
        return;
    }
    file.close();
    QStringList arguments{u"-s"_s, u"-S"_s};
    if (state.range(0))
        arguments << u"--ftp-pasv"_s;
    else
        arguments << u"--ftp-port"_s << u"127.0.0.1"_s;
    if (state.range(1))
        arguments << u"--ssl-reqd"_s << u"--cacert"_s << g_certificate->CertificatePath();
    arguments << u"-T"_s << path
              << u"ftp://radio:secret@127.0.0.1:%1/curl.html"_s.arg(ServerFor(state).Port());
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.start(u"curl"_s, arguments);
        const bool finished = curl.waitForFinished(30000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e3);
        if (!finished || curl.exitCode() != 0) {
            state.SkipWithError(curl.readAllStandardError().toStdString().c_str());
            break;
        }
    }
    state.counters["median_ms"] = Median(times);
    state.counters["bytes"] = double(bytes.size());
}

// An endless multi-line reply as a slow server sends it: 3 KB at a time up
// to the 1 MiB limit. Each piece must cost the same, not more as the reply
// grows.
void BM_ReplyReaderEndlessReply(benchmark::State &state) {
    QByteArray piece;
    while (piece.size() < 3000)
        piece += "220-a line of an endless greeting\r\n";
    for (auto _ : state) {
        FtpReplyReader reader;
        FtpReply reply;
        ReplyScan scan = ReplyScan::Incomplete;
        while (scan == ReplyScan::Incomplete) {
            reader.Append(piece);
            scan = reader.Take(false, reply);
        }
        benchmark::DoNotOptimize(scan);
    }
}

void Modes(benchmark::internal::Benchmark *b) {
    b->ArgNames({"passive", "tls"})->Args({0, 0})->Args({1, 0})->Args({1, 1});
}

BENCHMARK(BM_UploadToFTP)
    ->Apply(Modes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_CurlProcess)
    ->Apply(Modes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_ReplyReaderEndlessReply)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestCertificate certificate;
    if (!certificate.IsValid()) {
        fprintf(stderr, "%s\n", qPrintable(certificate.Error()));
        return 1;
    }
    FtpServer plain;
    FtpServer tls(FtpServerOptions{.tlsCertificate = certificate.CertificatePath(),
                                   .tlsKey = certificate.KeyPath()});
    for (const FtpServer *server : {&plain, &tls}) {
        if (!server->IsRunning()) {
            fprintf(stderr, "FTP server did not start: %s\n", qPrintable(server->Error()));
            return 1;
        }
    }
    g_plain = &plain;
    g_tls = &tls;
    g_certificate = &certificate;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
