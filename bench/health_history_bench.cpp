// The outlets' history: what one recorded result costs with its line written
// to the history file, and what a start costs that reads back a full history
// (three files of 1 MiB each).

#include "HealthLogFile.h"
#include "OutletHealth.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString ResultLine =
    QStringLiteral("Error, can't connect to FTP server! Cannot connect to 127.0.0.1:2121: "
                   "Connection refused");

void BM_RecordWithFile(benchmark::State &state) {
    QTemporaryDir dir;
    OutletHealth health(std::make_unique<HealthLogFile>(dir.path()));
    for (auto _ : state)
        health.Record(Outlet::Ftp, Outcome::Failure, ResultLine);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordWithFile);

void BM_RestoreFullHistory(benchmark::State &state) {
    QTemporaryDir dir;
    {
        // Fills all three files: each rotation leaves 1 MiB behind.
        HealthLogFile file(dir.path());
        HealthEvent event{QDateTime::currentDateTime(), Outlet::Ftp, Outcome::Failure, ResultLine};
        const qint64 line = HealthLogFile::LineOf(event).toUtf8().size() + 1;
        const qint64 lines = 3 * HealthLogFile::DefaultMaxBytes / line;
        for (qint64 i = 0; i < lines; ++i)
            file.Append(event);
        state.counters["events"] = double(lines);
    }
    for (auto _ : state) {
        OutletHealth health(std::make_unique<HealthLogFile>(dir.path()));
        benchmark::DoNotOptimize(health.History().size());
    }
}
BENCHMARK(BM_RestoreFullHistory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
