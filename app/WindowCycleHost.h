#pragma once

#include "FtpUpload.h"
#include "RefreshCycle.h"
#include "ShoutcastUpdate.h"

#include <QList>

#include <memory>

class FtpClient;
class QLabel;
class QWidget;
class ShoutcastDelayTimer;
class TDataBaseWorker;
class WindowHealth;

namespace Ui {
class TFormMain;
}

// The window's side of the refresh cycle and of the outlets: reads the settings
// from the controls at the moment of use and puts the results into the message
// area, the status bar and the timers. Holds only references into the window,
// which owns it and everything it points at.
class WindowCycleHost final : public CycleHost, public FtpUploadHost {
public:
    struct Parts {
        QWidget *window;
        Ui::TFormMain *ui;
        QList<QLabel *> panels;
        CycleState *state;
        std::unique_ptr<TDataBaseWorker> *worker;
        ShoutcastDelayTimer *shoutcastTimer;
        FtpClient *ftp;
        // Records each result for the outlets' lights and history.
        WindowHealth *health;
    };
    explicit WindowCycleHost(Parts parts);

    // The Shoutcast and FTP fields as they stand now.
    ShoutcastSettings ShoutcastFields() const;
    FtpSettings FtpFields() const;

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
    bool SaveCurrentSong(const QString &artist, const QString &title) override;
    void SetDatabaseStatus(const QString &timeText) override;
    void SetMessageArea(const QStringList &output) override;
    void SetShoutcastTimerEnabled(bool enabled) override;
    void UploadToFTP(const QString &remoteName, const QStringList &output) override;
    void OpenPreview(const QString &path) override;

    // FtpUploadHost (and MessageSink for the Shoutcast update)
    void AppendMessage(const QString &line) override;
    void SetStatusPanel(int index, const QString &text) override;
    void ShowFolderError(const QString &text) override;

private:
    Parts m_parts;
};
