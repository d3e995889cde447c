#include "RefreshCycle.h"

#include "DurationText.h"
#include "LocalTime.h"
#include "OravineError.h"
#include "PlayoutLogReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    if (format != FormatHtml)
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
    return name + QStringLiteral(".html");
}

QString OutOfMemoryMessage(const QString &logPath) {
    return QStringLiteral("Not enough memory to read the playout log \"%1\" and publish its "
                          "playlist")
        .arg(QDir::toNativeSeparators(QFileInfo(logPath).absoluteFilePath()));
}

namespace {

// The reader has already checked the text; a text it let through that still
// does not read gives an unknown length rather than an error.
std::chrono::milliseconds SongLength(const QString &durationText) {
    try {
        return std::chrono::milliseconds(DurationTicks(durationText) / (TicksPerSecond / 1000));
    } catch (const OravineError &) {
        return std::chrono::milliseconds(0);
    }
}

// From the minimum duration on: read, render, show, then preview or publish.
void ReadAndPublish(CycleHost &host, bool ForceUpload, bool preview, const QString &logPath,
                    const SizeLimits &limits) {
    const qint64 minimumTicks = TicksFromTime(host.MinimumDuration());
    // Read once: the preview is written in the code page the log was read in.
    const CodePage codePage = host.TextCodePage();
    PlayoutLogReader reader(host.ReplaceList(), minimumTicks, host.OnlyCurrentPlayingSong(), limits,
                            codePage);
    reader.Load(logPath);

    // The output was rendered in this format, so the remote name follows it
    // even when the user switches the format while messages run.
    const int format = host.Format();
    PlaylistRenderer renderer(limits);
    renderer.BeginOutput(format, host.Templates());

    PlaylistEntry entry;
    bool first = true;
    while (reader.Next(entry)) {
        renderer.AddEntry(entry);
        if (!first)
            continue;
        first = false;
        const QString song = CurrentSongText(entry.Artist, entry.Title);
        host.SetCurrentSongLabel(song);
        host.State().ShoutcastSong = song;
        if (host.AutoSaveToDataBase())
            host.SaveCurrentSong(entry.Artist, entry.Title, SongLength(entry.DurationText));
        host.ProcessPendingMessages();
    }

    const QStringList output = renderer.FinishOutput();
    host.SetMessageArea(output);

    if (preview) {
        const QString previewPath = host.State().tmpHTMLFile;
        WritePreview(previewPath, OutputText(output, codePage));
        host.OpenPreview(previewPath);
        return;
    }

    host.SetShoutcastTimerEnabled(host.ActiveShoutcast());
    if (ForceUpload || host.FTPUpload())
        host.UploadToFTP(RemoteFileName(host.LogFile(), format), output);
}

} // namespace

void RefreshPlaylist(CycleHost &host, bool ForceUpload, const SizeLimits &limits) {
    // Latched before messages run: a cycle nested at a pumping point clears
    // isTestHTML when it ends, and must not turn this preview into an upload.
    const bool preview = host.State().isTestHTML;

    host.SetUploadButtonEnabled(false);
    host.ProcessPendingMessages();
    const LastActs lastActs(host);

    const QString logPath = host.LogFilePath();
    const QFileInfo logInfo(logPath);
    if (!logInfo.isFile())
        return;

    if (!preview && !ForceUpload) {
        const QDateTime written = logInfo.lastModified();
        if (!written.isValid())
            return;
        const double writtenDays = AsStoredInSettings(ToDayCount(written));
        if (!(writtenDays > host.State().LastModifiedDate))
            return;
        // Stored before reading, so a log that fails to read is not read again
        // on every tick until it changes.
        host.State().LastModifiedDate = writtenDays;
    }

    try {
        ReadAndPublish(host, ForceUpload, preview, logPath, limits);
    } catch (const std::bad_alloc &) {
        // By now the cycle's lists are gone, so the message can be made. The
        // size limits keep any sound log far from this; it is what is left
        // when the machine itself runs short.
        throw OravineError(OutOfMemoryMessage(logPath), Outlet::PlayoutLog);
    }
}
