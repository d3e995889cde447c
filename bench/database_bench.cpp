// One song save against a loopback MariaDB server, beside the `mariadb` command-line
// client running the same insert as a process of its own.
#include "DataBaseWorker.h"
#include "MariaDbServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

MariaDbServer *g_server = nullptr;
const QString kDataBase = QStringLiteral("bench_db");

// The structure is checked once before timing, so each iteration is what a save
// costs from the second save on: connect, one insert, disconnect.
void BM_SaveCurrentSong(benchmark::State &state) {
    TDataBaseWorker worker(g_server->Host(), kDataBase,
                           QString::fromLatin1(MariaDbServer::FullUser),
                           QString::fromLatin1(MariaDbServer::FullPassword), g_server->Port(), {});
    if (!worker.Test()) {
        state.SkipWithError(worker.LastError().toStdString().c_str());
        return;
    }
    const QString artist = QStringLiteral("Abba");
    const QString title = QStringLiteral("Dancing Queen");
    for (auto _ : state) {
        if (!worker.SaveCurrentSong(artist, title)) {
            state.SkipWithError(worker.LastError().toStdString().c_str());
            break;
        }
    }
}
BENCHMARK(BM_SaveCurrentSong)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ReportAggregatesOnly(true);

// The same insert through the MariaDB client program over TCP, one process each.
void BM_MariaDbClientProcess(benchmark::State &state) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"),
                       QString::fromLatin1(MariaDbServer::FullPassword));
    const QStringList arguments{
        QStringLiteral("--no-defaults"),
        QStringLiteral("--protocol=TCP"),
        QStringLiteral("--host=") + g_server->Host(),
        QStringLiteral("--port=%1").arg(g_server->Port()),
        QStringLiteral("--user=") + QString::fromLatin1(MariaDbServer::FullUser),
        QStringLiteral("--execute=INSERT INTO bench_db.playlist (date, hour, artist, title)"
                       " VALUES (CURDATE(), CURTIME(), 'Abba', 'Dancing Queen')"),
    };
    for (auto _ : state) {
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(QStringLiteral("mariadb"), arguments);
        if (!client.waitForFinished(30000) || client.exitCode() != 0) {
            state.SkipWithError(client.readAllStandardError().constData());
            break;
        }
    }
}
BENCHMARK(BM_MariaDbClientProcess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MariaDbServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "MariaDB server did not start: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    g_server = &server;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server = nullptr;
    return 0;
}
