#pragma once

// A window for the refresh cycle that keeps what the cycle gives it, for the
// tests of what the message area, the title and the upload get. It takes the
// upload as the engine does, as the text form, unless told to take the list.

#include "PlaylistRenderer.h"
#include "RefreshCycle.h"

#include <QStringList>

#include <chrono>

class CycleTestHost : public CycleHost {
public:
    CycleState state;
    QString logFilePath;
    int format = FormatHtml;
    RenderTemplates templates = DefaultTemplates();
    QString replaceList;
    bool escape = true;
    bool takesText = true;

    QString label;
    QString saved; // artist "|" title
    QStringList messageArea;
    QByteArray uploadedText;
    QStringList uploadedList;
    QString previewPath;

    CycleState &State() override { return state; }
    QString LogFilePath() const override { return logFilePath; }
    QTime MinimumDuration() const override { return QTime(0, 0); }
    int Format() const override { return format; }
    bool OnlyCurrentPlayingSong() const override { return false; }
    QString ReplaceList() const override { return replaceList; }
    RenderTemplates Templates() const override { return templates; }
    bool AutoSaveToDataBase() const override { return true; }
    bool ActiveShoutcast() const override { return false; }
    bool FTPUpload() const override { return true; }
    QString LogFile() const override { return QStringLiteral("playing1_A.log"); }
    void SetUploadButtonEnabled(bool) override {}
    void ProcessPendingMessages() override {}
    void SetCurrentSongLabel(const QString &text) override { label = text; }
    bool SaveCurrentSong(const QString &artist, const QString &title,
                         std::chrono::milliseconds) override {
        saved = artist + u'|' + title;
        return true;
    }
    void SetMessageArea(const QStringList &output) override { messageArea = output; }
    void SetShoutcastTimerEnabled(bool) override {}
    void UploadToFTP(const QString &, const QStringList &output) override { uploadedList = output; }
    void UploadFeedToFTP(const QString &, const QStringList &output) override {
        uploadedList = output;
    }
    void OpenPreview(const QString &path) override { previewPath = path; }
    bool EscapeHtml() const override { return escape; }
    bool UploadsText() const override { return takesText; }
    void UploadText(const QString &, const QByteArray &text) override { uploadedText = text; }
};
