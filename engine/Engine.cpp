#include "Engine.h"

#include "DataBaseWorker.h"
#include "EngineCycleHost.h"
#include "EngineOutput.h"
#include "FtpClient.h"
#include "FtpConnectionCheck.h"
#include "FtpOutlet.h"
#include "LocalTime.h"
#include "LogWatcher.h"
#include "OravineError.h"
#include "PostedResults.h"
#include "ShoutcastDelayTimer.h"
#include "ShoutcastResendTimer.h"
#include "TitleOutlet.h"
#include "WebHookOutlet.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <atomic>

using K = SettingKey;

namespace {

bool IsWholeNumber(const QString &text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

Engine::Engine(const QString &settingsPath, EngineOutput &output, QObject *parent,
               std::chrono::milliseconds resendMinute)
    : QObject(parent)
    , m_settingsPath(settingsPath)
    , m_output(output)
    , m_file(settingsPath)
    , m_ftp(std::make_unique<FtpClient>())
    , m_posted(std::make_unique<PostedResults>(*this, output))
    , m_ftpOutlet(std::make_unique<FtpOutlet>(*m_posted))
    , m_titleOutlet(std::make_unique<TitleOutlet>(*m_posted,
                                                  [this](const TitleJob &job) {
                                                      if (job.onAir)
                                                          TitleEnded(job.song);
                                                  }))
    , m_webHookOutlet(std::make_unique<WebHookOutlet>(*m_posted)) {
    m_timerRefresh = new QTimer(this);
    m_timerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    m_timerRefresh->setInterval(60000);
    m_timerRefresh->start();
    m_timerShoutcast = new ShoutcastDelayTimer(this);
    m_timerShoutcast->setObjectName(QStringLiteral("TimerShoutcast"));
    m_timerResend = new ShoutcastResendTimer(this, resendMinute);
    m_timerResend->setObjectName(QStringLiteral("TimerResend"));
    m_timerWebHook = new ShoutcastDelayTimer(this);
    m_timerWebHook->setObjectName(QStringLiteral("TimerWebHook"));
    m_timerWebHook->SetDelayText(QStringLiteral("0"));
    // Off until the settings are loaded and say where the log is.
    m_watcher = new LogWatcher(this);
    m_watcher->SetEnabled(false);
    m_host = std::make_unique<EngineCycleHost>(
        EngineCycleHost::Parts{&m_store, &m_output, &m_state, &m_worker, m_timerShoutcast,
                               m_ftpOutlet.get(), m_timerResend, m_timerWebHook});

    connect(m_timerRefresh, &QTimer::timeout, this, [this] { Guarded([this] { TimerCycle(); }); });
    connect(m_timerShoutcast, &ShoutcastDelayTimer::Fired, this,
            [this] { Guarded([this] { ShoutcastFired(); }); });
    connect(m_timerWebHook, &ShoutcastDelayTimer::Fired, this,
            [this] { Guarded([this] { WebHookFired(); }); });
    connect(m_timerResend, &ShoutcastResendTimer::Due, this,
            [this](const QString &song) { Guarded([this, &song] { ResendDue(song); }); });
    // The refresh timer stays the fallback: a network file system reports no
    // change made by another machine.
    connect(m_watcher, &LogWatcher::Changed, this, &Engine::LogChanged);
    connect(&m_store, &SettingsStore::Changed, this,
            [this](SettingKey key) { Guarded([this, key] { SettingChanged(key); }); });
}

Engine::~Engine() {
    StopOutlets();
    // reset() clears the pointer first, then destroys the worker it held.
    m_worker.reset();
}

template <class Handler> void Engine::Guarded(Handler &&handler) {
    try {
        handler();
    } catch (const OravineError &error) {
        m_output.ReportError(error.Message());
    } catch (const std::exception &error) {
        m_output.ReportError(QString::fromUtf8(error.what()));
    } catch (...) {
        // Anything else is a programming error; still keep publishing.
        m_output.ReportError(QStringLiteral("Unknown error"));
    }
}

void Engine::Start() {
    m_file.LoadSettings(*this);
    FollowLog();
    Guarded([this] { CreateDataBaseWorker(); });
    // The song on air is shown right away, and a log that changed while the
    // program was not running is published, rather than at the first tick.
    if (m_timerRefresh->isActive()) {
        m_state.showAtStart = true;
        QTimer::singleShot(0, this, [this] { Guarded([this] { TimerCycle(); }); });
    }
}

void Engine::CreateDataBaseWorker() {
    TDataBaseQueueOptions options;
    // Beside the settings, so each station's copy keeps its own rows; the
    // worker falls back itself when that folder is not writable.
    options.folder = QFileInfo(m_settingsPath).absolutePath();
    options.timing = m_dataBaseTiming;
    m_worker = std::make_unique<TDataBaseWorker>(
        m_store.Text(K::DbServer), m_store.Text(K::DbDataBase), m_store.Text(K::DbUser),
        m_store.Text(K::DbPassword), DataBasePort(),
        [this](TDataBaseWorker *, const QString &message) { m_output.DataBaseMessage(message); },
        options);
    m_worker->SetOneRowPerAiring(m_store.Flag(K::DbOneRowPerAiring));
    connect(m_worker.get(), &TDataBaseWorker::RowsSaved, this,
            [this](const QDateTime &at, int) { DataBaseRowsSaved(at); });
    connect(m_worker.get(), &TDataBaseWorker::WaitingRowsChanged, this,
            [this](qint64 rows) { m_output.SetDataBaseWaiting(rows); });
    // Rows an earlier run left behind.
    if (m_worker->WaitingRows() > 0)
        m_output.SetDataBaseWaiting(m_worker->WaitingRows());
}

void Engine::DataBaseRowsSaved(const QDateTime &at) {
    m_output.SetStatusPanel(5, LongTimeText(at.time()));
}

void Engine::CheckCodePage() {
    QString message;
    CodePage::FromSetting(m_store.Text(K::CodePage), &message);
    if (!message.isEmpty())
        m_output.ReportError(message);
}

QStringList Engine::SaveSettings() {
    return m_file.SaveSettings(*this);
}

QList<SettingKey> Engine::ReloadSettings() {
    return m_file.ReloadSettings(*this);
}

void Engine::RunCycle(bool forceUpload, bool preview, std::function<void()> uploadEnded) {
    if (preview)
        m_state.isTestHTML = true;
    m_host->SetUploadEnded(JobEnded(std::move(uploadEnded)));
    // However the cycle ends: one that handed out no upload has ended now.
    struct NoUpload {
        EngineCycleHost &host;
        ~NoUpload() {
            if (const std::function<void()> ended = host.TakeUploadEnded())
                ended();
        }
    } const noUpload{*m_host};
    Cycle(forceUpload);
}

std::function<void()> Engine::JobEnded(std::function<void()> done) {
    if (!done)
        return nullptr;
    // A failed upload tried again ends once more: only the first counts.
    auto told = std::make_shared<std::atomic_bool>(false);
    return [this, told, done = std::move(done)] {
        if (!told->exchange(true))
            QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    };
}

void Engine::Cycle(bool forceUpload) {
    const QString log = m_store.Text(K::LogFilePath);
    m_output.CycleStarting(log);
    try {
        RefreshPlaylist(*m_host, forceUpload);
    } catch (const OravineError &error) {
        m_output.CycleFailed(error, log);
        throw;
    }
}

void Engine::SendShoutcast(const QString &song, std::function<void()> ended) {
    m_titleOutlet->Submit({m_host->ShoutcastFields(), song, false, JobEnded(std::move(ended))});
}

FtpCheckReport Engine::CheckFtpConnection() {
    return ::CheckFtpConnectionReport(*m_ftp, m_host->FtpFields());
}

void Engine::SetFtpRetryDelays(const RetryDelays &delays) {
    m_ftpOutlet->SetRetryDelays(delays);
}

bool Engine::OutletsIdle() const {
    return m_ftpOutlet->Idle() && m_titleOutlet->Idle() && m_webHookOutlet->Idle();
}

bool Engine::CheckFtpConnectionInBackground(std::function<void(const FtpCheckReport &)> done) {
    if (m_ftpCheckRunning)
        return false;
    if (m_ftpCheck)
        m_ftpCheck->wait(); // it has ended: its report came back
    m_ftpCheckRunning = true;
    m_ftpCheck.reset(QThread::create([this, fields = m_host->FtpFields(), done = std::move(done)] {
        FtpCheckReport report = ::CheckFtpConnectionReport(*m_ftp, fields);
        QMetaObject::invokeMethod(
            this,
            [this, done, report = std::move(report)] {
                m_ftpCheckRunning = false;
                done(report);
            },
            Qt::QueuedConnection);
    }));
    m_ftpCheck->start();
    return true;
}

void Engine::StopOutlets() {
    // Every connection is shut down before any thread is waited for.
    m_ftp->Abort();
    m_titleOutlet->Abort();
    m_webHookOutlet->Abort();
    if (m_worker)
        m_worker->AbortTest();
    if (m_ftpCheck)
        m_ftpCheck->wait();
    m_ftpOutlet->Stop();
    m_titleOutlet->Stop();
    m_webHookOutlet->Stop();
}

void Engine::LogChanged() {
    if (m_timerRefresh->isActive())
        Guarded([this] { TimerCycle(); });
}

QVariant Engine::Value(SettingKey key) const {
    if (key == K::LastModified)
        return m_state.LastModifiedDate;
    return m_store.Value(key);
}

void Engine::SetValue(SettingKey key, const QVariant &value) {
    if (key == K::LastModified)
        m_state.LastModifiedDate = value.toDouble();
    m_store.SetValue(key, value);
}

void Engine::KeyLoaded(SettingKey key) {
    switch (key) {
    case K::ShoutcastDelay: {
        // Also when loading left the value as it was: the timer's design
        // interval is not the field's default.
        const QString delay = m_store.Text(K::ShoutcastDelay);
        if (IsWholeNumber(delay))
            m_timerShoutcast->SetDelayText(delay);
        return;
    }
    case K::RefreshInterval:
        ApplyRefreshInterval();
        return;
    case K::WebHookDelay:
        m_timerWebHook->SetDelayText(QString::number(m_store.Value(K::WebHookDelay).toInt()));
        return;
    default:
        return;
    }
}

void Engine::ReportError(const QString &message) {
    m_output.ReportError(message);
}

void Engine::SettingChanged(SettingKey key) {
    switch (key) {
    case K::ShoutcastDelay:
        m_timerShoutcast->SetDelayText(m_store.Text(K::ShoutcastDelay));
        return;
    case K::RefreshInterval:
        ApplyRefreshInterval();
        FollowLog();
        return;
    case K::LogFilePath:
    case K::WatchLog:
        FollowLog();
        return;
    case K::ShoutcastActive:
        // Switched off: no title goes out any more, not even a resend.
        if (!m_store.Flag(K::ShoutcastActive))
            m_timerResend->Stop();
        return;
    case K::WebHookDelay:
        m_timerWebHook->SetDelayText(QString::number(m_store.Value(K::WebHookDelay).toInt()));
        return;
    case K::WebHookActive:
        if (!m_store.Flag(K::WebHookActive))
            m_timerWebHook->SetEnabled(false);
        return;
    case K::ShoutcastResendMinutes:
        m_timerResend->SetMinutes(m_store.Value(K::ShoutcastResendMinutes).toInt());
        return;
    case K::DbOneRowPerAiring:
        if (m_worker)
            m_worker->SetOneRowPerAiring(m_store.Flag(K::DbOneRowPerAiring));
        return;
    case K::CodePage:
        CheckCodePage();
        return;
    case K::DbServer:
    case K::DbDataBase:
    case K::DbUser:
    case K::DbPassword:
    case K::DbPort:
        // Loading changes these before the worker exists.
        if (m_worker)
            m_worker->SetConnectionParams(m_store.Text(K::DbServer), m_store.Text(K::DbDataBase),
                                          m_store.Text(K::DbUser), m_store.Text(K::DbPassword),
                                          DataBasePort());
        return;
    default:
        return;
    }
}

void Engine::ApplyRefreshInterval() {
    // The time of day held, whatever the locale's clock format.
    const int ms = m_store.Value(K::RefreshInterval).toTime().msecsSinceStartOfDay() / 1000 * 1000;
    if (ms == 0) {
        // A zero-interval QTimer would fire continuously; zero means "never".
        m_timerRefresh->stop();
        m_timerRefresh->setInterval(0);
        return;
    }
    if (m_timerRefresh->interval() != ms || !m_timerRefresh->isActive())
        m_timerRefresh->start(ms);
}

void Engine::FollowLog() {
    const QString log = m_store.Text(K::LogFilePath);
    // Setting the same path again would drop a change that is settling.
    if (m_watcher->Path() != (log.isEmpty() ? QString() : QFileInfo(log).absoluteFilePath()))
        m_watcher->SetPath(log);
    m_watcher->SetEnabled(m_store.Flag(K::WatchLog) && m_timerRefresh->isActive());
}

void Engine::TimerCycle() {
    Cycle(false);
}

void Engine::SendWebHookNow(std::function<void()> ended) {
    const PlaylistEntry &song = m_state.SongOnAir;
    m_webHookOutlet->Submit({m_host->WebHookFields(),
                             {song.Artist, song.Title, song.DurationText},
                             JobEnded(std::move(ended))});
}

void Engine::WebHookFired() {
    SendWebHookNow();
    m_timerWebHook->SetEnabled(false);
}

void Engine::ShoutcastFired() {
    m_titleOutlet->Submit({m_host->ShoutcastFields(), m_state.ShoutcastSong, true});
    // Now, in order with the timer's Stop() calls, rather than when the update
    // ends: a title switched off meanwhile stays off. Its end restarts the count.
    m_timerResend->Sent(m_state.ShoutcastSong);
    m_timerShoutcast->SetEnabled(false);
}

void Engine::ResendDue(const QString &song) {
    m_titleOutlet->Submit({m_host->ShoutcastFields(), song, true});
}

void Engine::TitleEnded(const QString &song) {
    // On the outlet's thread: the timer lives on the engine's, and the call
    // is dropped once the engine is gone.
    QMetaObject::invokeMethod(
        this, [this, song] { m_timerResend->Ended(song); }, Qt::QueuedConnection);
}

int Engine::DataBasePort() const {
    bool ok = false;
    const int port = m_store.Text(K::DbPort).toInt(&ok);
    return ok ? port : 3306;
}
