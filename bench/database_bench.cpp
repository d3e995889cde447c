// The song database against a loopback MariaDB server, each beside the `mariadb`
// command-line client doing the same work as a process of its own:
// - one save, from the call until the row is in the table and out of the queue;
// - sending 1,000 rows queued during an outage, beside the client inserting the
//   same rows from a file.
#include "DataBaseFlusher.h"
#include "DataBaseWorker.h"
#include "MariaDbServer.h"
#include "SongQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

MariaDbServer *g_server = nullptr;
const QString kDataBase = QStringLiteral("bench_db");

DataBaseParams Params() {
    return DataBaseParams{g_server->Host(), kDataBase, QString::fromLatin1(MariaDbServer::FullUser),
                          QString::fromLatin1(MariaDbServer::FullPassword), g_server->Port()};
}

SongRow RowFor(int i) {
    return SongRow{QDate(2024, 3, 1).addDays(i / 480), QTime(0, 0).addSecs((i % 480) * 180),
                   QStringLiteral("Artist %1").arg(i), QStringLiteral("Title of song %1").arg(i)};
}

QProcessEnvironment ClientEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"),
                       QString::fromLatin1(MariaDbServer::FullPassword));
    return environment;
}

// The client over TCP, as the worker reaches the server.
QStringList ClientArguments() {
    return {
        QStringLiteral("--no-defaults"),
        QStringLiteral("--protocol=TCP"),
        QStringLiteral("--host=") + g_server->Host(),
        QStringLiteral("--port=%1").arg(g_server->Port()),
        QStringLiteral("--user=") + QString::fromLatin1(MariaDbServer::FullUser),
    };
}

bool EmptyTable(benchmark::State &state) {
    QString error;
    g_server->Exec(QStringLiteral("TRUNCATE bench_db.playlist"), &error);
    if (!error.isEmpty())
        state.SkipWithError(error.toStdString().c_str());
    return error.isEmpty();
}

// What an outage leaves behind: `rows` rows in the queue file, added in one
// transaction (a save commits each on its own; only the result matters here).
bool FillQueue(const QString &file, int rows) {
    {
        SongQueue queue(file);
        if (!queue.Append(RowFor(0)))
            return false;
    }
    bool ok = true;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(file);
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO songs (aired_date, aired_time, artist, title)"
                                      " VALUES (?, ?, ?, ?)"));
        for (int i = 1; ok && i < rows; ++i) {
            const SongRow row = RowFor(i);
            insert.addBindValue(row.date.toString(QStringLiteral("yyyy-MM-dd")));
            insert.addBindValue(row.hour.toString(QStringLiteral("HH:mm:ss")));
            insert.addBindValue(row.artist);
            insert.addBindValue(row.title);
            ok = insert.exec();
        }
        insert.finish();
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

// From the call until the row is in the table and gone from the queue: the
// queue's commit, the hop to the worker's thread, connect, one insert,
// disconnect. The structure is checked once before timing.
void BM_SaveCurrentSong(benchmark::State &state) {
    QTemporaryDir folder;
    TDataBaseQueueOptions options;
    options.folder = folder.path();
    const DataBaseParams params = Params();
    TDataBaseWorker worker(params.Server, params.DataBase, params.UserName, params.Password,
                           params.Port, {}, options);
    if (!worker.Test()) {
        state.SkipWithError(worker.LastError().toStdString().c_str());
        return;
    }
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&worker, &TDataBaseWorker::AttemptFinished, &loop, [&](bool attemptOk) {
        ok = attemptOk;
        loop.quit();
    });
    const QString artist = QStringLiteral("Abba");
    const QString title = QStringLiteral("Dancing Queen");
    for (auto _ : state) {
        worker.SaveCurrentSong(artist, title);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!ok) {
            state.SkipWithError(worker.LastError().toStdString().c_str());
            break;
        }
    }
}

// The same insert through the MariaDB client program over TCP, one process each.
void BM_MariaDbClientProcess(benchmark::State &state) {
    const QProcessEnvironment environment = ClientEnvironment();
    const QStringList arguments =
        ClientArguments() + QStringList{QStringLiteral(
                                "--execute=INSERT INTO bench_db.playlist (date, hour, artist, "
                                "title) VALUES (CURDATE(), CURTIME(), 'Abba', 'Dancing Queen')")};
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

// One attempt of the flusher over a queue file that holds range(0) rows, the
// structure already checked by an earlier attempt: connect, the rows in
// transactions of FlushTiming::batchRows, each batch then removed from the file.
void BM_FlushQueue(benchmark::State &state) {
    const int rows = int(state.range(0));
    QTemporaryDir folder;
    const QString file = folder.filePath(QString::fromLatin1(SongQueue::FileName));
    DataBaseFlusher flusher(file, Params(), FlushTiming{});
    qint64 waiting = -1;
    bool ok = false;
    QObject::connect(&flusher, &DataBaseFlusher::AttemptFinished,
                     [&](bool attemptOk, const QString &, qint64 left, int, const QDateTime &) {
                         ok = attemptOk;
                         waiting = left;
                     });
    if (!FillQueue(file, 1)) {
        state.SkipWithError("cannot fill the queue");
        return;
    }
    flusher.Flush();
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = EmptyTable(state) && FillQueue(file, rows);
        state.ResumeTiming();
        if (!ready)
            break;
        flusher.Flush();
        if (!ok || waiting != 0) {
            state.SkipWithError("the rows were not all sent");
            break;
        }
    }
    flusher.Shutdown();
    state.counters["rows"] = rows;
}

// The same rows inserted by the client from a file, one INSERT a row in one
// transaction, as the quickest plain way to load them.
void BM_MariaDbClientFile(benchmark::State &state) {
    const int rows = int(state.range(0));
    QTemporaryFile sql;
    if (!sql.open()) {
        state.SkipWithError("cannot write the SQL file");
        return;
    }
    QByteArray text = "START TRANSACTION;\n";
    for (int i = 0; i < rows; ++i) {
        const SongRow row = RowFor(i);
        text += QStringLiteral("INSERT INTO bench_db.playlist (date, hour, artist, title) "
                               "VALUES ('%1', '%2', '%3', '%4');\n")
                    .arg(row.date.toString(QStringLiteral("yyyy-MM-dd")),
                         row.hour.toString(QStringLiteral("HH:mm:ss")), row.artist, row.title)
                    .toUtf8();
    }
    text += "COMMIT;\n";
    sql.write(text);
    sql.flush();

    const QProcessEnvironment environment = ClientEnvironment();
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = EmptyTable(state);
        state.ResumeTiming();
        if (!ready)
            break;
        QProcess client;
        client.setProcessEnvironment(environment);
        client.setStandardInputFile(sql.fileName());
        client.start(QStringLiteral("mariadb"), ClientArguments());
        if (!client.waitForFinished(60000) || client.exitCode() != 0) {
            state.SkipWithError(client.readAllStandardError().constData());
            break;
        }
    }
    state.counters["rows"] = rows;
}

// Baselines first: scripts/bench compares each measure with the first baseline
// registered whose arguments it shares.
BENCHMARK(BM_MariaDbClientFile)
    ->ArgName("rows")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FlushQueue)
    ->ArgName("rows")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MariaDbClientProcess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveCurrentSong)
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
    {
        // The database and the table, for the client's rows too.
        PlaylistTable table({});
        table.SetParams(Params());
        if (!table.Connect() || !table.CheckStructure()) {
            std::fprintf(stderr, "%s\n", table.LastError().toLocal8Bit().constData());
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server = nullptr;
    return 0;
}
