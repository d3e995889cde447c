#pragma once

#include "FtpUpload.h"
#include "RefreshCycle.h"
#include "ShoutcastUpdate.h"
#include "WebHookSend.h"

#include <functional>
#include <memory>
#include <utility>

class EngineOutput;
class FtpOutlet;
class SettingsStore;
class ShoutcastDelayTimer;
class ShoutcastResendTimer;
class TDataBaseWorker;

// The engine's side of the refresh cycle and of the outlets: reads the
// settings from the store at the moment of use and hands the results to the
// output. Holds only references into the engine, which owns it.
class EngineCycleHost final : public CycleHost {
public:
    struct Parts {
        const SettingsStore *store;
        EngineOutput *output;
        CycleState *state;
        std::unique_ptr<TDataBaseWorker> *worker;
        ShoutcastDelayTimer *shoutcastTimer;
        FtpOutlet *ftp;
        ShoutcastResendTimer *resendTimer;
        ShoutcastDelayTimer *webHookTimer;
    };
    explicit EngineCycleHost(Parts parts);

    // The Shoutcast and FTP settings as they stand now.
    ShoutcastSettings ShoutcastFields() const;
    FtpSettings FtpFields() const;
    WebHookSettings WebHookFields() const;

    // The next upload handed out takes `ended` as its job's (see FtpJob);
    // Take gives back what none took.
    void SetUploadEnded(std::function<void()> ended) { m_uploadEnded = std::move(ended); }
    std::function<void()> TakeUploadEnded() { return std::exchange(m_uploadEnded, nullptr); }

    // CycleHost
    CycleState &State() override;
    QString LogFilePath() const override;
    QTime MinimumDuration() const override;
    int Format() const override;
    bool OnlyCurrentPlayingSong() const override;
    QString ReplaceList() const override;
    RenderTemplates Templates() const override;
    bool AutoSaveToDataBase() const override;
    bool ActiveShoutcast() const override;
    bool FTPUpload() const override;
    QString LogFile() const override;
    void SetUploadButtonEnabled(bool enabled) override;
    void ProcessPendingMessages() override;
    void SetCurrentSongLabel(const QString &text) override;
    CodePage TextCodePage() const override;
    bool SaveCurrentSong(const QString &artist, const QString &title,
                         std::chrono::milliseconds duration) override;
    void SetMessageArea(const QStringList &output) override;
    void SetShoutcastTimerEnabled(bool enabled) override;
    bool ActiveWebHook() const override;
    void SetWebHookTimerEnabled(bool enabled) override;
    void UploadToFTP(const QString &remoteName, const QStringList &output) override;
    void UploadFeedToFTP(const QString &remoteName, const QStringList &output) override;
    void OpenPreview(const QString &path) override;
    bool EscapeHtml() const override;
    // The upload takes the text form: no list of a long log's entries is built.
    bool UploadsText() const override { return true; }
    void UploadText(const QString &remoteName, const QByteArray &text) override;

private:
    Parts m_parts;
    std::function<void()> m_uploadEnded;
};
