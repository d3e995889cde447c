// One refresh cycle of a long playout log through the window against the same
// cycle without one (the engine as `oravine --headless` runs it): what the
// window adds on top is showing the result (the message area, the label, the
// lights). Each iteration moves the log's last-write time on and runs one timer
// cycle; FTP, Shoutcast and the database are off, so the cycle is the reading,
// rendering and showing. "Test HTML" on the same log, for the preview's time.
//
//   cycle_window_bench        (Google Benchmark flags apply; offscreen unless
//                              QT_QPA_PLATFORM says otherwise)

#include "DialogService.h"
#include "Engine.h"
#include "EngineOutput.h"
#include "FormMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int Lines = 100'000;

QTemporaryDir *g_dir = nullptr;

// Boxes would wait for a click; a failure ends the run instead.
class FailingDialogs final : public DialogService {
public:
    void ShowError(QWidget *, const QString &, const QString &text) override {
        qFatal("error box: %s", qPrintable(text));
    }
    void ShowInformation(QWidget *, const QString &, const QString &) override {}
    bool Confirm(QWidget *, const QString &, const QString &text) override {
        qFatal("question box: %s", qPrintable(text));
    }
    std::optional<QString> OpenFileName(QFileDialog &) override { return std::nullopt; }
    std::optional<QString> ExistingFolder(QWidget *, const QString &) override {
        return std::nullopt;
    }
    void OpenDocument(const QString &) override {}
};

class QuietOutput final : public EngineOutput {
public:
    void Report(const OutletResult &) override {}
    void ReportError(const QString &message) override { qFatal("error: %s", qPrintable(message)); }
    void DataBaseMessage(const QString &) override {}
};

QString LogPath() {
    return g_dir->filePath(u"playing1_A.log"_s);
}

// Blocks of 1,000 songs, played and upcoming in turn.
void WriteLog() {
    QFile file(LogPath());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the log");
    QByteArray text;
    for (int i = 0; i < Lines; ++i) {
        if (i > 0 && i % 1000 == 0)
            text += "\r\n";
        text += "|03:" + QByteArray::number(10 + i % 50) + "| Artist " + QByteArray::number(i) +
                ", Title of song no " + QByteArray::number(i) + "\r\n";
    }
    file.write(text);
}

// Settings of a station of its own in `folder`: HTML, every song, only the
// refresh cycle's own work.
QString Station(const QString &folder) {
    QDir().mkpath(folder);
    const QString path = folder + u"/Settings.ini"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the settings");
    file.write(u"[Settings]\r\nFormat=1\r\nDuration=00:00:00\r\nRefreshInterval=00:30:00\r\n"
               u"WatchLog=0\r\nLogFilePath=%1\r\n"_s.arg(LogPath())
                   .toUtf8());
    return path;
}

// The log looks written anew, so the next timer cycle passes the gate.
void TouchLog() {
    static QDateTime written = QDateTime::currentDateTime().addDays(-1);
    written = written.addSecs(1);
    QFile file(LogPath());
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(written, QFileDevice::FileModificationTime))
        qFatal("cannot touch the log");
}

void BM_CycleHeadless(benchmark::State &state) {
    QuietOutput output;
    Engine engine(Station(g_dir->filePath(u"headless"_s)), output);
    engine.Start();
    for (auto _ : state) {
        state.PauseTiming();
        TouchLog();
        state.ResumeTiming();
        engine.RunCycle(false);
    }
    state.counters["lines"] = Lines;
}

// The same cycle, started by the window's refresh timer: the engine's cycle,
// then everything the window does with what it reports, up to the next time
// the event loop is idle (the message area laid out and painted).
void BM_CycleWindow(benchmark::State &state) {
    FormMainOptions options;
    options.settingsPath = Station(g_dir->filePath(u"window"_s));
    options.tempFolder = g_dir->path();
    options.historyFolder = g_dir->filePath(u"history"_s);
    TFormMain window(std::move(options));
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        TouchLog();
        const double before = window.State().LastModifiedDate;
        state.ResumeTiming();
        window.TimerRefresh().start(0);
        while (window.State().LastModifiedDate == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.TimerRefresh().stop();
        QApplication::processEvents();
    }
    state.counters["lines"] = Lines;
}

// "Test HTML": the whole log read, rendered and written to the preview file,
// then handed to the desktop to open (here a no-op; the desktop's launcher is
// started without being waited for). All of it on the window's thread: local
// work whose time this measures.
void BM_TestHtmlWindow(benchmark::State &state) {
    FormMainOptions options;
    options.settingsPath = Station(g_dir->filePath(u"preview"_s));
    options.tempFolder = g_dir->path();
    options.historyFolder = g_dir->filePath(u"history"_s);
    TFormMain window(std::move(options));
    window.show();
    QApplication::processEvents();
    auto *button = window.findChild<QPushButton *>(u"btnTestHTML"_s);
    button->setEnabled(true);
    for (auto _ : state) {
        button->click();
        QApplication::processEvents();
    }
    state.counters["lines"] = Lines;
}

BENCHMARK(BM_CycleHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestHtmlWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    g_dir = &dir;
    // Nothing of the user's: the settings key and the history live here too.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(u"state"_s)));
    FailingDialogs dialogs;
    SetDialogs(&dialogs);
    WriteLog();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetDialogs(nullptr);
    return 0;
}
