// One SFTP upload of the 30-entry HTML playlist to a loopback OpenSSH server
// (password login, the host key pinned), beside a whole curl process storing
// the same bytes to the same server by sftp:// (its host key given by its
// SHA-256 too).
#include "FtpUpload.h"
#include "PlaylistRenderer.h"
#include "SftpClient.h"
#include "SshServer.h"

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

// Set by main to the one server that lives for the whole run; both benchmarks read its port, user,
// password and host key fingerprint from it, so it must be set before RunSpecifiedBenchmarks.
SshServer *g_server = nullptr;

// Keeps the text of every result reported to it, so an iteration can check that the upload
// reported exactly one message and that it starts with the success text.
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
        // Song 0 is current, songs 1 to 13 played and songs 14 to 27 upcoming, so all three roles
        // appear in the rendered list.
        const EntryRole role = i == 0   ? EntryRole::Current
                               : i < 14 ? EntryRole::Played
                                        : EntryRole::Upcoming;
        renderer.AddEntry(PlaylistEntry{u"Artist %1"_s.arg(i), u"Title of song %1"_s.arg(i),
                                        u"03:%1"_s.arg(10 + i), role});
    }
    return renderer.FinishOutput();
}

// Sorts its own copy; with an even count it returns the upper middle value, e.g. index 2 of 4. An
// empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_UploadBySftp(benchmark::State &state) {
    const QStringList output = Playlist();
    FtpSettings settings{u"127.0.0.1"_s,   QString::number(g_server->Port()),
                         g_server->User(), g_server->Password(),
                         QString(),        u"playing1_A.log"_s};
    settings.Encryption = FtpEncryption::Sftp;
    settings.CertificateSHA256 = g_server->HostKeyFingerprint();
    FtpClient ftp;
    std::vector<double> times;
    for (auto _ : state) {
        QuietHost host;
        // The sink is made before the clock starts, so each timed span covers only UploadToFTP,
        // with the one client made outside the loop.
        QElapsedTimer clock;
        clock.start();
        UploadToFTP(ftp, settings, host, u"playing1_A.html"_s, output);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // Registered with UseManualTime, so this span is the iteration's time; the same span is
        // also kept in milliseconds for the median counter.
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e3);
        // Anything but one success message ends the run as an error carrying all the messages; the
        // failed iteration's time is already recorded.
        if (host.Messages.size() != 1 || !host.Messages[0].startsWith(u"SFTP update, ok!"_s)) {
            state.SkipWithError(host.Messages.join(u' ').toStdString().c_str());
            break;
        }
    }
    state.counters["median_ms"] = Median(times);
    state.counters["bytes"] = double(OutputText(output).size());
}

void BM_CurlSftp(benchmark::State &state) {
    const QByteArray bytes = OutputText(Playlist());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"playing1_A.html"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the upload file");
        return;
    }
    file.close();
    // The fingerprint is passed from its eighth character on to --hostpubsha256; -s with -S
    // silences progress but still prints errors, which the loop reports.
    const QStringList arguments{u"-s"_s,
                                u"-S"_s,
                                u"--hostpubsha256"_s,
                                g_server->HostKeyFingerprint().mid(7),
                                u"-u"_s,
                                g_server->User() + u':' + g_server->Password(),
                                u"-T"_s,
                                path,
                                u"sftp://127.0.0.1:%1/~/curl.html"_s.arg(g_server->Port())};
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.start(u"curl"_s, arguments);
        // The clock covers the whole process, start to exit; a curl still running after 30 seconds
        // counts as a failure like a non-zero exit.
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

// Manual time, so the spans set in the loops are what is reported, in milliseconds, over at least
// three seconds of runs.
BENCHMARK(BM_UploadBySftp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CurlSftp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    SshServer server;
    // Without a running server neither benchmark can connect, so the run stops with the server's
    // error before any benchmark starts.
    if (!server.IsRunning()) {
        fprintf(stderr, "sshd did not start: %s\n", qPrintable(server.Error()));
        return 1;
    }
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
