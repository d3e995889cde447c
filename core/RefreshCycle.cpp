#include "RefreshCycle.h"

#include "DurationText.h"
#include "JsonFeed.h"
#include "LocalTime.h"
#include "MemoryPages.h"
#include "OravineError.h"
#include "PlayoutLogReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <utility>

#include <new>

namespace {

// However a cycle ends, the "Upload FTP" button comes back and the preview
// request is used up.
class LastActs {
public:
    explicit LastActs(CycleHost &host)
        : m_host(host) {}
    ~LastActs() {
        m_host.SetUploadButtonEnabled(true);
        m_host.State().isTestHTML = false;
    }
    LastActs(const LastActs &) = delete;
    LastActs &operator=(const LastActs &) = delete;

private:
    CycleHost &m_host;
};

void WritePreview(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw OravineError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(QFileInfo(path).absoluteFilePath(), file.errorString()));
    }
}

bool IsInvalidPathChar(QChar c) {
    return c.category() == QChar::Other_Control || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

// The settings file keeps the day count with 15 significant digits. The gate
// works at that precision too, so the value read back after a restart equals
// the log's time instead of falling just short of it and publishing again.
double AsStoredInSettings(double days) {
    return QString::number(days, 'g', 15).toDouble();
}

} // namespace

QString CurrentSongText(const QString &artist, const QString &title) {
    if (title.isEmpty())
        return artist;
    if (artist.isEmpty())
        return title;
    return artist + QStringLiteral(" - ") + title;
}

QString RemoteFileName(const QString &logFile, int format) {
    if (format != FormatHtml && format != FormatJson)
        return logFile;
    for (const QChar c : logFile) {
        if (IsInvalidPathChar(c))
            throw OravineError(QStringLiteral("Invalid characters in path"), Outlet::Ftp);
    }
    qsizetype start = 0;
    for (qsizetype i = logFile.size() - 1; i >= 0; --i) {
        const QChar c = logFile[i];
        if (c == u'\\' || c == u'/' || c == u':') {
            start = i + 1;
            break;
        }
    }
    QString name = logFile.mid(start);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name + (format == FormatJson ? QStringLiteral(".json") : QStringLiteral(".html"));
}

CodePage JsonCodePage() {
    return *CodePage::FromName(QStringLiteral("UTF-8"));
}

QString JsonPreviewPath(const QString &tmpHTMLFile) {
    const QFileInfo info(tmpHTMLFile);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".json"));
}

QString OutOfMemoryMessage(const QString &logPath) {
    return QStringLiteral("Not enough memory to read the playout log \"%1\" and publish its "
                          "playlist")
        .arg(QDir::toNativeSeparators(QFileInfo(logPath).absoluteFilePath()));
}

namespace {

// The reader has already checked the text; a text it let through that still
// does not read gives an unknown length rather than an error.
std::chrono::milliseconds SongLength(QStringView durationText) {
    try {
        return std::chrono::milliseconds(DurationTicks(durationText) / (TicksPerSecond / 1000));
    } catch (const OravineError &) {
        return std::chrono::milliseconds(0);
    }
}

// After a cycle that used at least this much, the freed memory goes back to
// the system.
constexpr qint64 BigCycleBytes = 4 << 20;

// From the minimum duration on: read, render, show, then preview or publish.
// Sets big when the cycle used much memory.
void ReadAndPublish(CycleHost &host, bool ForceUpload, bool preview, bool publish,
                    const QString &logPath, const SizeLimits &limits, bool &big) {
    const qint64 minimumTicks = TicksFromTime(host.MinimumDuration());
    // Read once: the preview is written in the code page the log was read in.
    const CodePage codePage = host.TextCodePage();
    const bool onlyFirst = host.OnlyCurrentPlayingSong();
    PlayoutLogReader reader(host.ReplaceList(), minimumTicks, onlyFirst, limits, codePage);
    reader.Load(logPath);

    // The output was rendered in this format, so the remote name follows it
    // even when the user switches the format while messages run.
    const int format = host.Format();
    const bool json = format == FormatJson;
    const bool uploadsText = host.UploadsText();
    RenderOptions options;
    options.EscapeHtml = host.EscapeHtml();
    options.list = !uploadsText;
    options.text = true;
    options.textCodePage = codePage;
    options.shownEntries = MessageAreaEntries;
    // One song needs no room for the whole log.
    options.expectedBytes = onlyFirst ? 0 : QFileInfo(logPath).size();
    // The reader and the text form use the same code page.
    options.takesLogBytes = true;
    PlaylistRenderer renderer(limits);
    JsonFeed feed(limits);
    if (json)
        feed.Begin(QDateTime::currentDateTime());
    else
        renderer.BeginOutput(format, host.Templates(), options);

    SongView song;
    std::optional<PlaylistEntry> onAir;
    while (reader.Next(song)) {
        if (json)
            feed.AddEntry(PlaylistEntry{song.artist.toString(), song.title.toString(),
                                        song.durationText.toString(), song.role});
        else
            renderer.AddSong(song);
        if (!onAir)
            onAir = PlaylistEntry{song.artist.toString(), song.title.toString(),
                                  song.durationText.toString(), song.role};
    }
    // What the format finished into: the lines the message area shows, the
    // preview file and its bytes, and the upload.
    QStringList document;
    RenderedPlaylist output;
    QString previewPath;
    std::function<QByteArray()> previewBytes;
    std::function<void()> upload;
    if (json) {
        // The feed is one small document: shown, previewed and uploaded whole, as UTF-8.
        document = feed.Finish();
        previewPath = JsonPreviewPath(host.State().tmpHTMLFile);
        previewBytes = [&] { return OutputText(document, JsonCodePage()); };
        upload = [&] { host.UploadFeedToFTP(RemoteFileName(host.LogFile(), format), document); };
    } else {
        output = renderer.Finish();
        big = big || output.text.size() >= BigCycleBytes;
        if (output.count > output.shown.size())
            output.shown.append(MoreEntriesLine(output.count - output.shown.size(), output.count));
        previewPath = host.State().tmpHTMLFile;
        previewBytes = [&] { return output.text; };
        upload = [&] {
            const QString remoteName = RemoteFileName(host.LogFile(), format);
            if (uploadsText)
                host.UploadText(remoteName, output.text);
            else
                host.UploadToFTP(remoteName, output.entries);
        };
    }

    // All or nothing: only a log read and rendered to its end gives its song
    // to the label, the title, the web hook and the database, so that a bad
    // line further down never leaves the row new while the website and the
    // stream keep the old song.
    if (onAir) {
        const QString text = CurrentSongText(onAir->Artist, onAir->Title);
        host.SetCurrentSongLabel(text);
        host.State().ShoutcastSong = text;
        host.State().SongOnAir = *onAir;
        if (publish && host.AutoSaveToDataBase())
            host.SaveCurrentSong(onAir->Artist, onAir->Title, SongLength(onAir->DurationText));
    }
    host.SetMessageArea(json ? document : output.shown);

    if (preview) {
        WritePreview(previewPath, previewBytes());
        host.OpenPreview(previewPath);
        return;
    }
    if (!publish)
        return;
    host.SetShoutcastTimerEnabled(host.ActiveShoutcast());
    host.SetWebHookTimerEnabled(host.ActiveWebHook());
    if (ForceUpload || host.FTPUpload())
        upload();
}

// Gives the memory of a big cycle back however the cycle ends.
class GiveBack {
public:
    GiveBack() = default;
    ~GiveBack() {
        if (big)
            ReturnFreeMemory();
    }
    GiveBack(const GiveBack &) = delete;
    GiveBack &operator=(const GiveBack &) = delete;

    bool big = false;
};

} // namespace

QString MoreEntriesLine(qsizetype more, qsizetype count) {
    return QStringLiteral("\u2026 and %1 more entries of %2, not shown here; the published "
                          "playlist holds them all")
        .arg(more)
        .arg(count);
}

void RefreshPlaylist(CycleHost &host, bool ForceUpload, const SizeLimits &limits) {
    // Latched before messages run: a cycle nested at a pumping point clears
    // isTestHTML when it ends, and must not turn this preview into an upload.
    const bool preview = host.State().isTestHTML;
    const bool startUp = std::exchange(host.State().showAtStart, false);

    host.SetUploadButtonEnabled(false);
    host.ProcessPendingMessages();
    const LastActs lastActs(host);

    const QString logPath = host.LogFilePath();
    const QFileInfo logInfo(logPath);
    if (!logInfo.isFile())
        return;

    bool publish = true;
    if (!preview && !ForceUpload) {
        const QDateTime written = logInfo.lastModified();
        if (!written.isValid())
            return;
        const double writtenDays = AsStoredInSettings(ToDayCount(written));
        if (!(writtenDays > host.State().LastModifiedDate)) {
            if (!startUp)
                return;
            // Shown at start, not published again.
            publish = false;
        } else {
            // Stored before reading, so a log that fails to read is not read
            // again on every tick until it changes.
            host.State().LastModifiedDate = writtenDays;
        }
    }

    GiveBack giveBack;
    giveBack.big = logInfo.size() >= BigCycleBytes;
    try {
        ReadAndPublish(host, ForceUpload, preview, publish, logPath, limits, giveBack.big);
    } catch (const std::bad_alloc &) {
        // By now the cycle's lists are gone, so the message can be made. The
        // size limits keep any sound log far from this; it is what is left
        // when the machine itself runs short.
        giveBack.big = true;
        throw OravineError(OutOfMemoryMessage(logPath), Outlet::PlayoutLog);
    }
}
