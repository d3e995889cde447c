/*
 * Answers a refresh cycle's questions from the settings store and carries its actions to the
 * engine's output, timers, database worker and FTP outlet, all reached through the non-owning
 * pointers in Parts. Each Fields method reads the store at call time and returns a struct of
 * copied values, so a job keeps the settings as they stood when it was handed out. Uploads are
 * encoded to bytes here. They are then submitted to the FTP outlet together with the cycle's
 * upload-ended callback.
 */
#include "EngineCycleHost.h"

#include "DataBaseWorker.h"
#include "EngineOutput.h"
#include "FtpOutlet.h"
#include "PlaylistRenderer.h"
#include "SettingsStore.h"
#include "ShoutcastDelayTimer.h"
#include "ShoutcastResendTimer.h"

using K = SettingKey;

// The pointers belong to the Engine, which declares the host last so that it is destroyed before
// the parts it points at.
EngineCycleHost::EngineCycleHost(Parts parts)
    : m_parts(std::move(parts)) {}

ShoutcastSettings EngineCycleHost::ShoutcastFields() const {
    const SettingsStore &s = *m_parts.store;
    return ShoutcastSettings{s.Text(K::ShoutcastUrl),
                             s.Text(K::ShoutcastPort),
                             s.Text(K::ShoutcastPassword),
                             s.Text(K::ShoutcastSid),
                             s.Flag(K::ShoutcastV2),
                             s.Value(K::ShoutcastServerType).toInt(),
                             s.Text(K::ShoutcastMount),
                             s.Text(K::ShoutcastUser),
                             s.Flag(K::ShoutcastHttps),
                             s.Text(K::ShoutcastCertificateSha256),
                             s.Value(K::ShoutcastResendMinutes).toInt()};
}

FtpSettings EngineCycleHost::FtpFields() const {
    const SettingsStore &s = *m_parts.store;
    return FtpSettings{
        s.Text(K::FtpHost), s.Text(K::FtpPort), s.Text(K::FtpUserName), s.Text(K::FtpPassword),
        s.Text(K::FtpFolder), s.Text(K::FtpLogFile), s.Flag(K::FtpPassive),
        // Any number: the upload names one it does not know.
        static_cast<FtpEncryption>(s.Value(K::FtpEncryption).toInt()),
        s.Text(K::FtpCertificateSha256), s.Flag(K::FtpSafeReplace), s.Text(K::FtpKeyFile)};
}

// A reference to the engine's own state, so what one cycle records there is still seen by the next
// cycle and by the engine's timer handlers.
CycleState &EngineCycleHost::State() {
    return *m_parts.state;
}
QString EngineCycleHost::LogFilePath() const {
    return m_parts.store->Text(K::LogFilePath);
}
QTime EngineCycleHost::MinimumDuration() const {
    return m_parts.store->Value(K::Duration).toTime();
}
int EngineCycleHost::Format() const {
    return m_parts.store->Value(K::Format).toInt();
}
bool EngineCycleHost::OnlyCurrentPlayingSong() const {
    return m_parts.store->Flag(K::OnlyCurrentPlayingSong);
}
QString EngineCycleHost::ReplaceList() const {
    return m_parts.store->Text(K::ReplaceList);
}

// The six template texts in the order RenderTemplates declares its fields; a change to that
// struct's field order must be mirrored here.
RenderTemplates EngineCycleHost::Templates() const {
    const SettingsStore &s = *m_parts.store;
    return RenderTemplates{s.Text(K::OutputMask),       s.Text(K::HtmlHeader),
                           s.Text(K::HtmlPlayedBody),   s.Text(K::HtmlCurrentBody),
                           s.Text(K::HtmlUpcomingBody), s.Text(K::HtmlBottom)};
}

bool EngineCycleHost::AutoSaveToDataBase() const {
    return m_parts.store->Flag(K::DbAutoSave);
}
WebHookSettings EngineCycleHost::WebHookFields() const {
    const SettingsStore &s = *m_parts.store;
    return WebHookSettings{s.Flag(K::WebHookActive),         s.Text(K::WebHookUrl),
                           s.Text(K::WebHookMethod),         s.Text(K::WebHookContentType),
                           s.Text(K::WebHookBody),           s.Text(K::WebHookHeader),
                           s.Value(K::WebHookDelay).toInt(), s.Text(K::WebHookCertificateSha256)};
}

bool EngineCycleHost::ActiveWebHook() const {
    return m_parts.store->Flag(K::WebHookActive);
}

// The engine disables this timer again once it fires and sends the web hook, so each enabling
// gives one delayed call.
void EngineCycleHost::SetWebHookTimerEnabled(bool enabled) {
    m_parts.webHookTimer->SetEnabled(enabled);
}

bool EngineCycleHost::ActiveShoutcast() const {
    return m_parts.store->Flag(K::ShoutcastActive);
}
bool EngineCycleHost::FTPUpload() const {
    return m_parts.store->Flag(K::FtpUpload);
}
QString EngineCycleHost::LogFile() const {
    return m_parts.store->Text(K::FtpLogFile);
}

void EngineCycleHost::SetUploadButtonEnabled(bool enabled) {
    m_parts.output->SetUploadButtonEnabled(enabled);
}

void EngineCycleHost::ProcessPendingMessages() {
    // Nothing to let through: the outlets work on threads of their own, so
    // reading and rendering keep the window for a moment only, and no other
    // handler runs in the middle of a cycle.
}

void EngineCycleHost::SetCurrentSongLabel(const QString &text) {
    m_parts.output->SetCurrentSong(text);
}

CodePage EngineCycleHost::TextCodePage() const {
    // The engine reports an unknown name when it is loaded or set.
    return CodePage::FromSetting(m_parts.store->Text(K::CodePage));
}

bool EngineCycleHost::SaveCurrentSong(const QString &artist, const QString &title,
                                      std::chrono::milliseconds duration) {
    // The row is only queued here: the database panel shows the time the
    // worker reports it stored (TDataBaseWorker::RowsSaved).
    TDataBaseWorker *worker = m_parts.worker->get();
    // worker points at the engine's unique_ptr rather than at the worker, so the worker that
    // Start() creates later is seen. Until then get() is null, nothing is queued and false is
    // returned.
    return worker && worker->SaveCurrentSong(artist, title, duration);
}

void EngineCycleHost::SetMessageArea(const QStringList &output) {
    m_parts.output->SetMessageArea(output);
}

void EngineCycleHost::SetShoutcastTimerEnabled(bool enabled) {
    m_parts.shoutcastTimer->SetEnabled(enabled);
    // Switching the delayed title off also stops the resend timer, so the last song sent is not
    // sent again on its minutes.
    if (!enabled)
        m_parts.resendTimer->Stop();
}

void EngineCycleHost::UploadToFTP(const QString &remoteName, const QStringList &output) {
    UploadText(remoteName, OutputText(output, TextCodePage()));
}

// Same path as UploadToFTP, but the feed is encoded with JsonCodePage() instead of the code page
// setting.
void EngineCycleHost::UploadFeedToFTP(const QString &remoteName, const QStringList &output) {
    UploadText(remoteName, OutputText(output, JsonCodePage()));
}

void EngineCycleHost::UploadText(const QString &remoteName, const QByteArray &text) {
    FtpSettings settings = FtpFields();
    // A Port that is no number stays the cycle's error box, as it always was.
    FtpPortNumber(settings.Port);
    // The job takes the cycle's upload-ended callback, so RunCycle's closing guard, which calls
    // only what it can still take, leaves reporting the end to this upload.
    m_parts.ftp->Submit(FtpJob{std::move(settings), remoteName, text, TakeUploadEnded()});
}

bool EngineCycleHost::EscapeHtml() const {
    return m_parts.store->Flag(K::HtmlEscape);
}

void EngineCycleHost::OpenPreview(const QString &path) {
    m_parts.output->OpenPreview(path);
}
