// How long a song change takes to reach the station's peers: from the write of
// a changed playout log to (a) the playlist complete on a pyftpdlib server,
// (b) the title request at our recording HTTP server (Delay 0) and (c) the row
// in MariaDB. The engine runs as `oravine --headless` runs it, with all three
// outlets on; each change is a new song, waited for at all three peers before
// the next. Two ways of noticing the change: the log watcher (the refresh
// timer at its default minute, as the fallback), and the watcher off with a
// 1 s refresh timer. Reported as counters: the median and 95th percentile of
// each outlet's latency, in milliseconds, over all changes.
//
// A third run has the FTP server answer each step after 2 s, so an upload is
// always under way: the title and the row must not wait for it. The playlist
// reaches that server only now and then (the newest one wins), so that run
// waits for the title and the row alone.
#include "Engine.h"
#include "EngineOutput.h"
#include "FtpServer.h"
#include "MariaDbServer.h"
#include "RecordingHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChanges = 60;
// The longest one change may take to reach all three before the run fails.
constexpr auto kChangeLimit = std::chrono::seconds(15);

MariaDbServer *g_db = nullptr;

class CountingOutput final : public EngineOutput {
public:
    void Report(const OutletResult &result) override {
        // A playlist replaced by a newer one while the slow server had the
        // one before is no failure.
        if (result.outcome == Outcome::Skipped)
            ++m_skipped;
        else if (result.outcome != Outcome::Success)
            Fail(result.text);
    }
    void ReportError(const QString &message) override { Fail(message); }
    void DataBaseMessage(const QString &) override {}

    // Uploads a newer playlist replaced before they ran.
    int Skipped() const { return m_skipped; }

    QString FirstFailure() const {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    void Fail(const QString &text) {
        std::lock_guard lock(m_mutex);
        if (m_failure.isEmpty())
            m_failure = text;
    }
    mutable std::mutex m_mutex;
    QString m_failure;
    std::atomic<int> m_skipped = 0;
};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The value below which `share` of the sorted values lie (nearest rank).
double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// What the three peers have of change `n`: the time each first had it.
struct Arrivals {
    std::optional<Clock::time_point> ftp, title, row;
    // All awaited: without `withFtp`, the title and the row.
    bool Complete(bool withFtp) const { return (ftp || !withFtp) && title && row; }
};

// Watches the FTP server's file and the table from a thread of its own (its
// own database connection), 1 ms apart, while the engine works on the main
// thread; the recording server notes the title request as it arrives.
class Peers {
public:
    // Without `withFtp`, a change has arrived once the title and the row have.
    Peers(const FtpServer &ftp, RecordingHttpServer &http, bool withFtp)
        : m_file(ftp.PathOf(QStringLiteral("playing1_A.log")))
        , m_withFtp(withFtp) {
        http.SetRecording(false);
        http.SetResponder([this](const QByteArray &request) {
            const auto at = Clock::now();
            std::lock_guard lock(m_mutex);
            if (m_waiting && !m_arrivals.title && request.contains(QByteArray("song=" + m_song)))
                m_arrivals.title = at;
            return RecordingHttpServer::Ok();
        });
        m_thread = std::thread([this] { Watch(); });
    }
    ~Peers() {
        m_stop = true;
        m_thread.join();
    }
    Peers(const Peers &) = delete;
    Peers &operator=(const Peers &) = delete;

    // Waits, running the engine's events meanwhile, until the change with
    // file text `list`, title `song` (percent-encoded) and `rows` rows in the
    // table has reached all three (or the two awaited). False when it did not
    // within the limit.
    bool WaitFor(const QByteArray &list, const QByteArray &song, int rows, Arrivals &arrivals) {
        QEventLoop loop;
        {
            std::lock_guard lock(m_mutex);
            m_arrivals = {};
            m_list = list;
            m_song = song;
            m_rows = rows;
            m_loop = &loop;
            m_waiting = true;
        }
        QTimer::singleShot(kChangeLimit, &loop, &QEventLoop::quit);
        loop.exec();
        std::lock_guard lock(m_mutex);
        m_waiting = false;
        m_loop = nullptr;
        arrivals = m_arrivals;
        return arrivals.Complete(m_withFtp);
    }

    // Waits until the watching thread's database connection is open or failed.
    bool WaitConnected() {
        std::unique_lock lock(m_mutex);
        m_connectedChanged.wait(lock, [this] { return m_connected.has_value(); });
        return *m_connected;
    }

    QString ConnectError() const {
        std::lock_guard lock(m_mutex);
        return m_connectError;
    }

private:
    void Watch() {
        const QString name = QStringLiteral("latency-poll");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setHostName(g_db->Host());
            db.setPort(g_db->Port());
            db.setUserName(QString::fromLatin1(MariaDbServer::FullUser));
            db.setPassword(QString::fromLatin1(MariaDbServer::FullPassword));
            const bool open = db.open();
            {
                std::lock_guard lock(m_mutex);
                m_connected = open;
                if (!open)
                    m_connectError = db.lastError().text();
            }
            m_connectedChanged.notify_all();
            QSqlQuery count(db);
            while (!m_stop) {
                QByteArray list;
                int rows = 0;
                bool needFile = false, needRow = false;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_waiting) {
                        list = m_list;
                        rows = m_rows;
                        needFile = m_withFtp && !m_arrivals.ftp;
                        needRow = !m_arrivals.row;
                    }
                }
                // Looked at outside the lock: the title's arrival is noted
                // by the server's thread meanwhile.
                const auto now = Clock::now();
                bool gotFile = false, gotRow = false;
                if (needFile) {
                    QFile file(m_file);
                    gotFile = file.open(QIODevice::ReadOnly) && file.readAll() == list;
                }
                if (needRow && db.isOpen())
                    gotRow =
                        count.exec(QStringLiteral("SELECT COUNT(*) FROM `radio`.`playlist`")) &&
                        count.next() && count.value(0).toInt() >= rows;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_waiting) {
                        if (gotFile && !m_arrivals.ftp)
                            m_arrivals.ftp = now;
                        if (gotRow && !m_arrivals.row)
                            m_arrivals.row = now;
                        if (m_arrivals.Complete(m_withFtp) && m_loop) {
                            QMetaObject::invokeMethod(m_loop, &QEventLoop::quit,
                                                      Qt::QueuedConnection);
                            m_loop = nullptr;
                        }
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    const QString m_file;
    const bool m_withFtp;
    mutable std::mutex m_mutex;
    bool m_waiting = false;
    Arrivals m_arrivals;
    QByteArray m_list;
    QByteArray m_song;
    int m_rows = 0;
    QEventLoop *m_loop = nullptr;
    QString m_connectError;
    std::optional<bool> m_connected;
    std::condition_variable m_connectedChanged;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Runs the event loop for `ms` milliseconds.
void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One run: the log watched (or the 1 s timer), each FTP reply held
// `ftpReplyDelayMs` (0: at once, and each change waited for on the FTP
// server too).
void PublishLatency(benchmark::State &state, bool watch, int ftpReplyDelayMs) {
    const bool withFtp = ftpReplyDelayMs == 0;
    QTemporaryDir dir;
    FtpServer ftp({.replyDelayMs = ftpReplyDelayMs});
    RecordingHttpServer http;
    if (!dir.isValid() || !ftp.IsRunning()) {
        state.SkipWithError("the FTP server or the folder is missing");
        return;
    }
    g_db->Exec(QStringLiteral("DROP DATABASE IF EXISTS `radio`"));
    const QString log = dir.filePath(QStringLiteral("playing1_A.log"));
    const QString settings = dir.filePath(QStringLiteral("Settings.ini"));
    {
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write(
            QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\nUserName=radio\r\n"
                           "Password=secret\r\nFTPUpload=1\r\n"
                           "[Shoutcast]\r\nActiveShoutcast=1\r\nURL=127.0.0.1\r\nPort=%2\r\n"
                           "Delay=0\r\nPassword=sc-pw\r\n"
                           "[Settings]\r\nRefreshInterval=%3\r\nLogFilePath=%4\r\nWatchLog=%5\r\n"
                           "[DBConnect]\r\nAutoSaveToDataBase=1\r\nServer=127.0.0.1\r\n"
                           "DataBase=radio\r\nUser=%6\r\nPassword=%7\r\nPort=%8\r\n")
                .arg(ftp.Port())
                .arg(http.Port())
                .arg(watch ? QStringLiteral("00:01:00") : QStringLiteral("00:00:01"), log,
                     watch ? QStringLiteral("1") : QStringLiteral("0"),
                     QString::fromLatin1(MariaDbServer::FullUser),
                     QString::fromLatin1(QByteArray(MariaDbServer::FullPassword).toBase64()))
                .arg(g_db->Port())
                .toUtf8());
    }

    // The same pauses between changes for both ways: spread over a whole
    // second, so that the 1 s timer meets each change at another point of
    // its round.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pause(0, 999);

    // Connected before the engine starts: the database client library must not
    // be set up by two threads at once.
    Peers peers(ftp, http, withFtp);
    if (!peers.WaitConnected()) {
        state.SkipWithError((QStringLiteral("no connection to MariaDB: ") + peers.ConnectError())
                                .toUtf8()
                                .constData());
        return;
    }
    CountingOutput output;
    Engine engine(settings, output);
    engine.Start();
    std::vector<double> ftpMs, titleMs, rowMs;
    int change = 0;
    for (auto _ : state) {
        ++change;
        const QByteArray artist = "Artist " + QByteArray::number(change);
        const QByteArray title = "Song " + QByteArray::number(change);
        const auto start = Clock::now();
        {
            QFile file(log);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write("|03:25| " + artist + ", " + title + "\r\n");
        }
        Arrivals arrivals;
        const bool reached =
            peers.WaitFor(artist + " - " + title + " - 03:25\n",
                          QByteArray(artist + " - " + title).toPercentEncoding(), change, arrivals);
        if (!reached) {
            const QString failure = output.FirstFailure() + peers.ConnectError();
            state.SkipWithError(QByteArray("change " + QByteArray::number(change) +
                                           " did not reach the peers: " + failure.toUtf8())
                                    .constData());
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(
                std::max({arrivals.ftp.value_or(start), *arrivals.title, *arrivals.row}) - start)
                .count());
        if (withFtp)
            ftpMs.push_back(Milliseconds(*arrivals.ftp - start));
        titleMs.push_back(Milliseconds(*arrivals.title - start));
        rowMs.push_back(Milliseconds(*arrivals.row - start));
        Idle(pause(random));
    }
    if (!output.FirstFailure().isEmpty() && !state.error_occurred())
        state.SkipWithError(output.FirstFailure().toUtf8().constData());
    if (titleMs.empty())
        return;
    for (const auto &[name, values] :
         {std::pair{"ftp", &ftpMs}, std::pair{"title", &titleMs}, std::pair{"row", &rowMs}}) {
        if (values->empty())
            continue;
        state.counters[std::string(name) + "_median_ms"] = Percentile(*values, 0.5);
        state.counters[std::string(name) + "_p95_ms"] = Percentile(*values, 0.95);
    }
    state.counters["changes"] = double(titleMs.size());
    // How busy the slow server kept the upload: most playlists never got there.
    if (!withFtp)
        state.counters["ftp_skipped"] = double(output.Skipped());
}

void BM_PublishLatency(benchmark::State &state) {
    PublishLatency(state, state.range(0) != 0, 0);
}

// The log watched, the FTP server answering each step after 2 s.
void BM_PublishLatencySlowFtp(benchmark::State &state) {
    PublishLatency(state, true, 2000);
}

// One run of kChanges changes each, whatever repetitions the command line
// asks for: the percentiles are taken over the changes.
BENCHMARK(BM_PublishLatency)
    ->ArgName("watch")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kChanges)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PublishLatencySlowFtp)
    ->Iterations(kChanges)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The program's settings folder when Settings.ini's own is not writable.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    MariaDbServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "MariaDB server did not start: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    g_db = &server;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_db = nullptr;
    return 0;
}
