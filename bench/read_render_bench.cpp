// Reading and rendering a playout log against merely reading and decoding it.
//
//   read_render_bench                      the timings (Google Benchmark flags apply)
//   read_render_bench --peak-rss           peak memory of one read+render+OutputText
//                                          of the large log per format, each in a
//                                          fresh process, and what stays resident
//                                          once the pass is over and its memory
//                                          given back (as a cycle does)
//
// Read + render is the pass a cycle makes: the reader's songs straight into the
// text form, no list of entries kept (only the message area's first ones).
//
// The logs (20, 10,000 and 1,000,000 song lines, about 50 bytes a line, ANSI
// encoded, blocks of played and upcoming songs) are generated into a temporary
// folder at start.

#include "AnsiCodePage.h"
#include "MemoryPages.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"
#include "RefreshCycle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int Sizes[] = {20, 10'000, 1'000'000};

// Ten rules of the kind stations use: accents folded, HTML escaped.
const QString Rules = u"\u00e9||e\n&||&amp;\n<||&lt;\n>||&gt;\n\u00e4||ae\n\u00f6||oe\n"
                      u"\u00fc||ue\n\u00df||ss\n  || \n`||'"_s;

// The large log renders far more than the program publishes (its output limit
// stops at 16 Mi characters); lifted here so the timings compare across runs.
SizeLimits BenchLimits() {
    SizeLimits limits;
    limits.outputChars = qsizetype(1) << 30;
    return limits;
}

QTemporaryDir *g_dir = nullptr;

// Writes a log of `lines` song lines: blocks of 1,000 songs (or fewer) split
// by blank lines, every tenth artist with an accent, every 25th title with "&".
QString GenerateLog(int lines) {
    const QString path = g_dir->filePath(u"log_%1.log"_s.arg(lines));
    if (QFileInfo::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const int block = lines < 1000 ? qMax(1, lines / 2) : 1000;
    QByteArray chunk;
    for (int i = 0; i < lines; ++i) {
        if (i > 0 && i % block == 0)
            chunk += "\r\n";
        char line[128];
        const int n = std::snprintf(line, sizeof line, "|%02d:%02d| %s %06d, %s %06d\r\n",
                                    2 + i % 5, i % 60, i % 10 == 0 ? "Caf\xe9 Band" : "Artist", i,
                                    i % 25 == 0 ? "Rock & Song no." : "Title of song no", i);
        chunk.append(line, n);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

const QString &LogPath(int lines) {
    static std::map<int, QString> paths;
    QString &path = paths[lines];
    if (path.isEmpty())
        path = GenerateLog(lines);
    return path;
}

// What read+render is measured against: the file read and decoded to text.
QString ReadDecode(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return ansi::Decode(file.readAll());
}

// As a cycle renders for the engine: the text form, and the entries the
// message area shows.
RenderOptions TextOptions(const QString &path) {
    RenderOptions options;
    options.list = false;
    options.text = true;
    options.shownEntries = MessageAreaEntries;
    options.expectedBytes = QFileInfo(path).size();
    options.takesLogBytes = true;
    return options;
}

QByteArray ReadRender(const QString &path, int format, qsizetype *entries = nullptr) {
    PlayoutLogReader reader(Rules, 0, false, BenchLimits());
    reader.Load(path);
    PlaylistRenderer renderer(BenchLimits());
    renderer.BeginOutput(format, DefaultTemplates(), TextOptions(path));
    SongView song;
    while (reader.Next(song))
        renderer.AddSong(song);
    RenderedPlaylist output = renderer.Finish();
    if (entries)
        *entries = output.count;
    return std::move(output.text);
}

void BM_ReadDecode(benchmark::State &state) {
    const QString &path = LogPath(int(state.range(0)));
    for (auto _ : state) {
        QString text = ReadDecode(path);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_ReadRender(benchmark::State &state) {
    const QString &path = LogPath(int(state.range(0)));
    const int format = int(state.range(1));
    qsizetype entries = 0;
    for (auto _ : state) {
        QByteArray bytes = ReadRender(path, format, &entries);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["entries"] = double(entries);
}

// The reader alone, to tell its share from the renderer's.
void BM_ReadOnly(benchmark::State &state) {
    const QString &path = LogPath(int(state.range(0)));
    for (auto _ : state) {
        PlayoutLogReader reader(Rules, 0, false, BenchLimits());
        reader.Load(path);
        SongView song;
        while (reader.Next(song))
            benchmark::DoNotOptimize(song.artist.data());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

// The renderer alone, from entries read beforehand: fill, place, OutputText.
void BM_RenderOnly(benchmark::State &state) {
    const QString &path = LogPath(int(state.range(0)));
    QList<PlaylistEntry> entries;
    PlayoutLogReader reader(Rules, 0, false, BenchLimits());
    reader.Load(path);
    for (PlaylistEntry entry; reader.Next(entry);)
        entries.append(entry);
    for (auto _ : state) {
        PlaylistRenderer renderer(BenchLimits());
        renderer.BeginOutput(int(state.range(1)), DefaultTemplates(), TextOptions(path));
        for (const PlaylistEntry &entry : entries)
            renderer.AddEntry(entry);
        QByteArray bytes = renderer.Finish().text;
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void Sizes3(benchmark::internal::Benchmark *b) {
    b->ArgNames({"lines"});
    for (int lines : Sizes)
        b->Arg(lines);
}

void SizesFormats(benchmark::internal::Benchmark *b) {
    b->ArgNames({"lines", "html"});
    for (int lines : Sizes)
        for (int format : {0, FormatHtml})
            b->Args({lines, format});
}

BENCHMARK(BM_ReadDecode)->Apply(Sizes3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly)->Apply(Sizes3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRender)->Apply(SizesFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnly)->Apply(SizesFormats)->Unit(benchmark::kMillisecond);

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long RssKiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One measured pass in this (fresh) process; prints "<baseline KiB> <peak KiB>
// <bytes> <resident KiB before> <resident KiB after>", the last once the pass's
// memory has been given back as a cycle gives it back.
int PeakChild(const QString &path, const QString &mode) {
    const long before = PeakRssKiB();
    const long residentBefore = RssKiB();
    qsizetype size = 0;
    if (mode == u"decode"_s)
        size = ReadDecode(path).size();
    else
        size = ReadRender(path, mode == u"html"_s ? FormatHtml : 0).size();
    const long peak = PeakRssKiB();
    ReturnFreeMemory();
    std::printf("%ld %ld %lld %ld %ld\n", before, peak, static_cast<long long>(size),
                residentBefore, RssKiB());
    return 0;
}

// Only the large log: what a small one needs is lost in the high-water mark
// that starting the process has already set. The table's rows have five
// fields; the lines on what stays resident after the pass have four.
int PeakReport(const QString &self) {
    std::printf("%-10s %-7s %10s %12s %8s\n", "lines", "mode", "file MiB", "peak+ MiB", "x file");
    QStringList after;
    for (int lines : {1'000'000}) {
        const QString path = LogPath(lines);
        const double fileMiB = QFileInfo(path).size() / 1048576.0;
        for (const QString &mode : {u"decode"_s, u"text"_s, u"html"_s}) {
            QProcess child;
            child.start(self, {u"--peak-child"_s, path, mode});
            if (!child.waitForFinished(300'000) || child.exitCode() != 0)
                qFatal("peak child failed");
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            const double grownMiB = (fields.value(1).toLong() - fields.value(0).toLong()) / 1024.0;
            std::printf("%-10d %-7s %10.2f %12.2f %8.2f\n", lines, qPrintable(mode), fileMiB,
                        grownMiB, grownMiB / fileMiB);
            after << u"resident-after %1 %2 %3"_s.arg(lines).arg(mode).arg(
                (fields.value(4).toLong() - fields.value(3).toLong()) / 1024.0, 0, 'f', 2);
        }
    }
    std::printf("# resident after the pass, memory given back (MiB more than before it)\n");
    for (const QString &line : after)
        std::printf("%s\n", qPrintable(line));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0)
        return PeakChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    g_dir = &dir;
    if (argc == 2 && std::strcmp(argv[1], "--peak-rss") == 0)
        return PeakReport(QCoreApplication::applicationFilePath());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
