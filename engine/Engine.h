#pragma once

#include "DataBaseFlusher.h"
#include "FtpConnectionCheck.h"
#include "RefreshCycle.h"
#include "SettingsAccess.h"
#include "SettingsFile.h"
#include "SettingsStore.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class EngineCycleHost;
class EngineOutput;
class FtpClient;
class FtpOutlet;
class PostedResults;
struct RetryDelays;
class LogWatcher;
class QThread;
class QTimer;
class ShoutcastDelayTimer;
class ShoutcastResendTimer;
class TDataBaseWorker;
class TitleOutlet;
class WebHookOutlet;
struct TDataBaseQueueOptions;

// Everything that publishes, without a widget: the settings (store and file),
// the refresh timer and cycle, the watcher of the playout log, the Shoutcast
// delay and resend timers, the outlets (FTP, title update, web hook, each on a
// thread of its own) and the database worker.
// The window and the headless program are its two front ends: each owns one
// and they differ only in their EngineOutput. Errors of the engine's own
// handlers (timer ticks, setting changes) go to the output and the engine goes on.
class Engine : public QObject, private SettingsAccess {
    Q_OBJECT
public:
    // `resendMinute`: the length of a minute for the Shoutcast resend timer; tests shorten it.
    Engine(const QString &settingsPath, EngineOutput &output, QObject *parent = nullptr,
           std::chrono::milliseconds resendMinute = std::chrono::minutes(1));
    ~Engine() override;

    SettingsStore &Settings() { return m_store; }
    const SettingsStore &Settings() const { return m_store; }
    CycleState &State() { return m_state; }
    const CycleState &State() const { return m_state; }
    QTimer &TimerRefresh() const { return *m_timerRefresh; }
    ShoutcastDelayTimer &TimerShoutcast() const { return *m_timerShoutcast; }
    ShoutcastResendTimer &TimerResend() const { return *m_timerResend; }
    // The web hook's delay after a change (the same kind of timer as the title's).
    ShoutcastDelayTimer &TimerWebHook() const { return *m_timerWebHook; }
    TDataBaseWorker *DataBaseWorker() const { return m_worker.get(); }
    QString SettingsPath() const { return m_settingsPath; }

    // How the database worker made by Start() retries (tests shorten it).
    void SetDataBaseTiming(const FlushTiming &timing) { m_dataBaseTiming = timing; }
    // How a failed FTP upload is tried again (tests shorten it).
    void SetFtpRetryDelays(const RetryDelays &delays);

    // Reads Settings.ini into the store once; the changes run their handling
    // (Shoutcast delay, refresh interval). Every failure is reported, loading
    // goes on. Then creates the database worker from the loaded settings.
    void Start();

    // Writes the store to Settings.ini. Throws OravineError ("Unable to write
    // to <path>") when the file cannot be written; the result names passwords
    // that could not be protected (see SettingsFile::SaveSettings).
    QStringList SaveSettings();

    // Reads Settings.ini again while running (SIGHUP without a window): the
    // keys edited in the file since it was last loaded or saved take effect
    // with their change handling; every other key keeps what the engine holds
    // (see SettingsFile::ReloadSettings). Failures are reported, never thrown.
    // Returns the keys taken.
    QList<SettingKey> ReloadSettings();

    // A refresh cycle now: the upload cycle ("Upload FTP") or, with preview
    // set, the "Test HTML" preview. Throws what the cycle throws. `uploadEnded`
    // (see JobEnded) tells when the upload this cycle handed out has its
    // result, or at once when it handed out none.
    void RunCycle(bool forceUpload, bool preview = false,
                  std::function<void()> uploadEnded = nullptr);
    // Hands `song` to the title update now ("Manual update"); its result
    // comes back as an event, and then `ended` (see JobEnded). The resend
    // timer keeps counting for the song on air: this text is a test.
    void SendShoutcast(const QString &song, std::function<void()> ended = nullptr);

    // Hands the web hook a call with the song on air now, whatever its Delay
    // and its Active box (the Web Hook page's Test). Its result line comes back
    // as an event, like a delayed call's, and then `ended` (see JobEnded).
    void SendWebHookNow(std::function<void()> ended = nullptr);

    // The FTP page's Test: every step of an upload with the FTP settings as
    // they stand, one line per step, and over SFTP the host key seen (see
    // CheckFtpConnectionReport). Blocks like an upload; never throws.
    FtpCheckReport CheckFtpConnection();
    // The same on a thread of its own, so that a silent server holds no
    // window: `done` gets the report on the engine's thread (not at all once
    // the engine is gone). False, and nothing started, while one runs.
    bool CheckFtpConnectionInBackground(std::function<void(const FtpCheckReport &)> done);

    // The playout log was written (the file watcher's signal): a timer cycle at
    // once, unless the refresh interval is 0, which means "never by itself".
    void LogChanged();

    LogWatcher &Watcher() const { return *m_watcher; }

    // No outlet works on a job and none waits; results already reported may
    // still be on their way to the output (they arrive as events).
    bool OutletsIdle() const;

    // Every outlet is told to stop: each running job's connection is shut
    // down first (so is that of a database Test running in the background),
    // then each thread is waited for, so no server holds the stop.
    // Nothing is handed out afterwards; the last results still arrive as
    // events. The destructor does this too.
    void StopOutlets();

private:
    // A job's `ended` for `done`: `done` runs once, on the engine's thread,
    // after the results the outlet reported before (not at all once the
    // engine is gone, nor for a job a stop dropped before it ran). Empty for
    // an empty `done`.
    std::function<void()> JobEnded(std::function<void()> done);

    // SettingsAccess, for the settings file.
    QVariant Value(SettingKey key) const override;
    void SetValue(SettingKey key, const QVariant &value) override;
    void KeyLoaded(SettingKey key) override;
    void ReportError(const QString &message) override;

    void SettingChanged(SettingKey key);
    void ApplyRefreshInterval();
    // Points the file watcher at the log, on while WatchLog is set and the
    // refresh timer runs.
    void FollowLog();
    void TimerCycle();
    // One refresh cycle, told to the output before it starts and when it fails.
    void Cycle(bool forceUpload);
    void ShoutcastFired();
    void ResendDue(const QString &song);
    // An update of the song on air ended (called on the title outlet's thread).
    void TitleEnded(const QString &song);
    void WebHookFired();
    int DataBasePort() const;
    void CreateDataBaseWorker();
    // The "Last update DB:" time (the rows' arrival in the table).
    void DataBaseRowsSaved(const QDateTime &at);
    void CheckCodePage();
    template <class Handler> void Guarded(Handler &&handler);

    QString m_settingsPath;
    EngineOutput &m_output;
    SettingsStore m_store;
    SettingsFile m_file;
    CycleState m_state;
    QTimer *m_timerRefresh = nullptr;
    ShoutcastDelayTimer *m_timerShoutcast = nullptr;
    ShoutcastResendTimer *m_timerResend = nullptr;
    ShoutcastDelayTimer *m_timerWebHook = nullptr;
    LogWatcher *m_watcher = nullptr;
    std::unique_ptr<FtpClient> m_ftp;
    // The FTP page's Test in the background: its thread, and whether it runs
    // (both on the engine's thread only).
    std::unique_ptr<QThread> m_ftpCheck;
    bool m_ftpCheckRunning = false;
    std::unique_ptr<TDataBaseWorker> m_worker;
    FlushTiming m_dataBaseTiming;
    std::unique_ptr<PostedResults> m_posted;
    // After m_posted: stopped before it goes.
    std::unique_ptr<FtpOutlet> m_ftpOutlet;
    std::unique_ptr<TitleOutlet> m_titleOutlet;
    std::unique_ptr<WebHookOutlet> m_webHookOutlet;
    std::unique_ptr<EngineCycleHost> m_host;
};
