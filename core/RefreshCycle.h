#pragma once

#include "CodePage.h"
#include "PlaylistRenderer.h"
#include "SizeLimits.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>

// What the cycle keeps from one cycle to the next: the last published log
// time, the preview request and the song for the title update and the web
// hook. Its host owns it.
struct CycleState {
    double LastModifiedDate = 0; // day count, see LocalTime.h
    bool isTestHTML = false;
    QString tmpHTMLFile;
    QString ShoutcastSong;
    PlaylistEntry SongOnAir; // the web hook's song: its fields one by one
    // The first cycle after the program starts: a log unchanged since the last
    // publish is read and shown (the song on air, the message area) but not
    // published again. Cleared by the cycle.
    bool showAtStart = false;
};

// Everything the refresh cycle needs of its host (the engine): the settings and
// the places its results go. Settings are read at the moment of use, because
// pending messages run inside the cycle and the user may change a field
// meanwhile.
class CycleHost {
public:
    virtual ~CycleHost() = default;

    virtual CycleState &State() = 0;

    virtual QString LogFilePath() const = 0;
    virtual QTime MinimumDuration() const = 0; // [Settings] Duration, as a time of day
    virtual int Format() const = 0;
    virtual bool OnlyCurrentPlayingSong() const = 0;
    virtual QString ReplaceList() const = 0;
    virtual RenderTemplates Templates() const = 0;
    virtual bool AutoSaveToDataBase() const = 0;
    virtual bool ActiveShoutcast() const = 0;
    virtual bool FTPUpload() const = 0;
    virtual QString LogFile() const = 0;
    // The code page of logs without a byte-order mark and of the preview file
    // ([Settings] CodePage; CodePage::FromSetting resolves the stored name).
    // The upload gets the output list and encodes it itself: it has to use the
    // same code page (OutputText(output, TextCodePage())). Windows-1252 unless
    // the host says otherwise.
    virtual CodePage TextCodePage() const { return CodePage(); }

    virtual void SetUploadButtonEnabled(bool enabled) = 0;
    virtual void ProcessPendingMessages() = 0;
    virtual void SetCurrentSongLabel(const QString &text) = 0;
    // duration: the song's length from the log (zero when it cannot be read).
    virtual bool SaveCurrentSong(const QString &artist, const QString &title,
                                 std::chrono::milliseconds duration) = 0;
    // The first MessageAreaEntries entries of the output list, and when there
    // are more a last line that says so (MoreEntriesLine).
    virtual void SetMessageArea(const QStringList &output) = 0;
    virtual void SetShoutcastTimerEnabled(bool enabled) = 0;
    // The web hook's delay, armed like the Shoutcast timer; hosts without a
    // web hook keep the defaults.
    virtual bool ActiveWebHook() const { return false; }
    virtual void SetWebHookTimerEnabled(bool /*enabled*/) {}
    virtual void UploadToFTP(const QString &remoteName, const QStringList &output) = 0;
    // As UploadToFTP, for the JSON feed: the text form goes out as UTF-8
    // (OutputText(output, JsonCodePage())) whatever TextCodePage() says.
    virtual void UploadFeedToFTP(const QString &remoteName, const QStringList &output) = 0;
    virtual void OpenPreview(const QString &path) = 0;

    // [HTML Template] EscapeHtml: placeholder values escaped in HTML mode
    // (RenderOptions::EscapeHtml). Off unless the host says otherwise.
    virtual bool EscapeHtml() const { return false; }
    // How the upload takes the playlist. A host that says true gets its text
    // form (OutputText in TextCodePage()) through UploadText, never the list
    // through UploadToFTP, and the cycle builds no list: a long log then costs
    // the bytes it publishes, not a string per entry on top.
    virtual bool UploadsText() const { return false; }
    virtual void UploadText(const QString & /*remoteName*/, const QByteArray & /*text*/) {}
};

// How many entries of the output list the message area shows: a long log's
// playlist is published whole, but a window that laid out every line of it
// would spend more on that than on the whole cycle.
inline constexpr qsizetype MessageAreaEntries = 1000;

// The line after the shown entries: "… and <more> more entries of <count>, not
// shown here; the published playlist holds them all".
QString MoreEntriesLine(qsizetype more, qsizetype count);

// One refresh cycle: gate on the log's last-write time (timer cycles only),
// read, render, show, then preview or arm the Shoutcast and web hook timers
// and upload.
// Whether it is a preview is decided by isTestHTML when the cycle starts.
// Throws OravineError for the failures the general error handling shows
// (unreadable log, bad duration, preview not writable, invalid remote name) and
// lets the host's own exceptions through; its last acts (upload button on,
// isTestHTML off) run whatever happens. A log, a field, an entry or an output
// above its size limit ends the cycle with the message that names the limit,
// and a failed allocation anywhere in the cycle with OutOfMemoryMessage.
void RefreshPlaylist(CycleHost &host, bool ForceUpload, const SizeLimits &limits = SizeLimits());

// "Not enough memory to read the playout log "<full path>" and publish its
// playlist".
QString OutOfMemoryMessage(const QString &logPath);

// The remote file name. Text mode: logFile unchanged. HTML mode: the file-name
// part of logFile (after its last '\\', '/' or ':') less its extension, with
// ".html" (".json" for the JSON feed); throws OravineError("Invalid characters
// in path") when logFile holds a control character, '"', '<', '>' or '|'.
QString RemoteFileName(const QString &logFile, int format);

// The code page of the JSON feed's text form: UTF-8, without a byte-order mark.
CodePage JsonCodePage();

// Where a JSON preview is written: the preview file's path with ".json" in
// place of its extension, so the browser shows the document as text instead
// of reading it as a page.
QString JsonPreviewPath(const QString &tmpHTMLFile);

// Artist " - " title, or whichever of the two is not empty.
QString CurrentSongText(const QString &artist, const QString &title);
