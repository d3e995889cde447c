#include "ShellRender.h"

#include "CodePage.h"
#include "OravineError.h"
#include "RefreshCycle.h"
#include "SettingsSession.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

using K = SettingKey;

namespace {

void Note(const QString &text) {
    std::fputs(qPrintable(QStringLiteral("oravine: ") + text + QLatin1Char('\n')), stderr);
}

// A refresh cycle's host that publishes nowhere: the cycle's "upload" hands
// over the list and the remote name, and that is all it does.
class RenderHost final : public CycleHost {
public:
    explicit RenderHost(const SettingsStore &store)
        : m_store(store) {
        // Any log time is newer: the cycle reads the log whatever was published.
        m_state.LastModifiedDate = -1e9;
    }

    bool Rendered() const { return m_rendered; }
    QStringList Output() const { return m_output; }
    QString RemoteName() const { return m_remoteName; }

    CycleState &State() override { return m_state; }
    QString LogFilePath() const override { return m_store.Text(K::LogFilePath); }
    QTime MinimumDuration() const override { return m_store.Value(K::Duration).toTime(); }
    int Format() const override { return m_store.Value(K::Format).toInt(); }
    bool OnlyCurrentPlayingSong() const override { return m_store.Flag(K::OnlyCurrentPlayingSong); }
    QString ReplaceList() const override { return m_store.Text(K::ReplaceList); }
    RenderTemplates Templates() const override {
        return RenderTemplates{m_store.Text(K::OutputMask),       m_store.Text(K::HtmlHeader),
                               m_store.Text(K::HtmlPlayedBody),   m_store.Text(K::HtmlCurrentBody),
                               m_store.Text(K::HtmlUpcomingBody), m_store.Text(K::HtmlBottom)};
    }
    bool AutoSaveToDataBase() const override { return false; }
    bool ActiveShoutcast() const override { return false; }
    // The cycle then hands the list to UploadToFTP below, as it would to the upload.
    bool FTPUpload() const override { return true; }
    QString LogFile() const override { return m_store.Text(K::FtpLogFile); }
    CodePage TextCodePage() const override {
        return CodePage::FromSetting(m_store.Text(K::CodePage));
    }

    void SetUploadButtonEnabled(bool) override {}
    void ProcessPendingMessages() override {}
    void SetCurrentSongLabel(const QString &) override {}
    bool SaveCurrentSong(const QString &, const QString &, std::chrono::milliseconds) override {
        return false;
    }
    void SetMessageArea(const QStringList &) override {}
    void SetShoutcastTimerEnabled(bool) override {}
    void UploadToFTP(const QString &remoteName, const QStringList &output) override {
        m_rendered = true;
        m_remoteName = remoteName;
        m_output = output;
    }
    // The JSON feed: UTF-8 whatever the code page, as the upload sends it.
    void UploadFeedToFTP(const QString &remoteName, const QStringList &output) override {
        UploadToFTP(remoteName, output);
        m_feed = true;
    }
    void OpenPreview(const QString &) override {}
    bool IsFeed() const { return m_feed; }

private:
    const SettingsStore &m_store;
    CycleState m_state;
    bool m_rendered = false;
    bool m_feed = false;
    QStringList m_output;
    QString m_remoteName;
};

} // namespace

RenderResult RenderPlaylist(const SettingsStore &settings) {
    RenderResult playlist;
    RenderHost host(settings);
    const QString log = settings.Text(K::LogFilePath);
    try {
        RefreshPlaylist(host, false);
    } catch (const OravineError &error) {
        playlist.error = error.Message();
        return playlist;
    }
    if (!host.Rendered()) {
        // The cycle passes over a log that is not a file without a word.
        const QFileInfo info(log);
        playlist.error = QStringLiteral("The playout log %1 %2")
                             .arg(QDir::toNativeSeparators(info.absoluteFilePath()),
                                  !info.exists() ? QStringLiteral("is not there")
                                  : info.isDir() ? QStringLiteral("is a folder")
                                                 : QStringLiteral("is not a file"));
        return playlist;
    }
    playlist.output = host.Output();
    playlist.remoteName = host.RemoteName();
    playlist.bytes =
        OutputText(playlist.output, host.IsFeed() ? JsonCodePage() : host.TextCodePage());
    return playlist;
}

int RenderCommand(const QString &settingsPath, const QString &file) {
    SettingsSession session(settingsPath);
    session.Load();
    for (const QString &error : session.Errors())
        Note(error);
    QString codePageError;
    CodePage::FromSetting(session.Store().Text(K::CodePage), &codePageError);
    if (!codePageError.isEmpty())
        Note(codePageError);
    const RenderResult playlist = RenderPlaylist(session.Store());
    if (!playlist.error.isEmpty()) {
        Note(playlist.error);
        return 1;
    }
    if (file.isEmpty()) {
        std::fwrite(playlist.bytes.constData(), 1, size_t(playlist.bytes.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QSaveFile out(file);
    // Unbuffered, for the same reason as the settings file: a full disk must
    // not leave a cut-short file in place of the old one.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        out.write(playlist.bytes) != playlist.bytes.size() || out.error() != QFileDevice::NoError ||
        !out.commit()) {
        Note(QStringLiteral("cannot write %1 (%2)").arg(file, out.errorString()));
        return 1;
    }
    return 0;
}
