#pragma once

#include "EngineOutput.h"
#include "RefreshCycle.h"
#include "SettingsKeys.h"

#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QString>

struct FtpCheckReport;

#include <functional>
#include <memory>

class Engine;
class HealthStrip;
class OutletHealth;
class QFileDialog;
class QLabel;
class QTimer;
class ShoutcastDelayTimer;
class SkinManager;
class TDataBaseWorker;
class HealthRecorder;

namespace Ui {
class TFormMain;
}

// Where the window keeps its files. Tests point both elsewhere.
struct FormMainOptions {
    // Full path of Settings.ini; empty: DefaultSettingsPath().
    QString settingsPath;
    // Folder of the preview file TestHTML.html; empty: the user's temporary folder.
    QString tempFolder;
    // Folder of the history file; empty: HealthLogFile::DefaultFolder().
    QString historyFolder;
    // Tests only: also receives the database worker's messages, which the
    // window itself drops.
    std::function<void(const QString &)> dataBaseMessageTap;
};

// The program's one window: every setting on seven tab pages, the message area,
// the status bar and the skins. What publishes (timers, cycle, outlets, the
// settings file) is the Engine it owns; the window binds its controls to the
// engine's settings store and shows what the engine reports. Constructing it
// runs the start-up sequence (settings loaded, worker created); closing it
// saves the settings and refuses to close when they cannot be written.
class TFormMain : public QMainWindow, private EngineOutput {
    Q_OBJECT
public:
    explicit TFormMain(FormMainOptions options = {}, QWidget *parent = nullptr);
    ~TFormMain() override;

    // For tests: the parts that have no widget.
    QTimer &TimerRefresh() const;
    ShoutcastDelayTimer &TimerShoutcast() const;
    TDataBaseWorker *DataBaseWorker() const;
    SkinManager &Skins() const { return *m_skinManager; }
    const CycleState &State() const;
    OutletHealth &Health() const { return *m_health; }
    HealthStrip &Lights() const { return *m_healthStrip; }
    // See Engine::OutletsIdle.
    bool OutletsIdle() const;

    // SIGTERM, SIGINT, end of session: saves like closing, then ends the
    // program even when boxes are open; exit code 1 when saving failed (the
    // failure is reported, and the window cannot wait for another try).
    void CloseForSignal();

    // oravine --set changed the settings file: the keys edited in it since it
    // was loaded or saved come into the fields (every other field keeps what
    // it holds), the message area says which, and the window stays open.
    void ReloadSettingsForSignal();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handlers, named for the control and event they serve.
    void FormCreate();
    bool FormCloseQuery();
    void FormDestroy();
    void PageControlChange();
    void btnFillTableClick();
    void btnTestHTMLClick();
    void btnOpenLogFileClick();
    // The dialog that picks the playout log, made on first use.
    QFileDialog &OpenDialog();
    void cbUseV2Click();
    void cmbServerTypeChange();
    // "Use shoutcast v2" and SID for Shoutcast, Mount and User for Icecast.
    void EnableShoutcastFields();
    void btnTestClick();
    void btnTestFtpClick();
    void ShowFtpCheck(const FtpCheckReport &report);
    // After the Test: offers to pin an SFTP host key that is not trusted yet.
    void OfferHostKeyPin(const FtpCheckReport &report);
    bool edDBPortKeyPress(QKeyEvent *event);
    void btnTestConnectClick();
    void btnWebHookTestClick();
    void SkinsDirectoryEditChange();
    void SkinsDirectoryBrowseClick();

    void ConnectHandlers();
    // Status panels show the last successes the history knows of.
    void RestoreStatusTimes();
    // A handler bound to a signal; errors go to the general error handling.
    std::function<void()> Guard(void (TFormMain::*handler)());

    // The controls and the settings store, in FormMainSettings.cpp.
    void BindControls();
    // Shows the store's value of `key` in its control (or applies it to the
    // window: place, size, skins).
    void ShowSetting(SettingKey key);
    // Puts what the window holds outside the store (place, size, skins) into it.
    void StoreWindowState();
    // Sizes the window so that its outer size (frame included) is m_outerSize.
    void ApplyOuterSize();

    // EngineOutput
    void Report(const OutletResult &result) override;
    void ReportError(const QString &message) override;
    void DataBaseMessage(const QString &message) override;
    void SetStatusPanel(int index, const QString &text) override;
    void SetDataBaseWaiting(qint64 rows) override;
    void SetCurrentSong(const QString &text) override;
    void SetMessageArea(const QStringList &output) override;
    void SetUploadButtonEnabled(bool enabled) override;
    void OpenPreview(const QString &path) override;
    void CycleStarting(const QString &logPath) override;
    void CycleFailed(const OravineError &error, const QString &logPath) override;

    FormMainOptions m_options;
    std::unique_ptr<Ui::TFormMain> m_ui;
    QList<QLabel *> m_panels;
    QFileDialog *m_openDialog = nullptr;
    SkinManager *m_skinManager = nullptr;
    QString m_skinChooserStart;
    // Outer size from the settings file; -1 where the file gave none.
    QSize m_outerSize{-1, -1};
    bool m_shownOnce = false;
    bool m_closingForSignal = false;
    bool m_closeFailed = false;
    // "Upload FTP" handed out an upload whose result has not come back: the
    // button stays greyed whatever the cycles say.
    bool m_uploadWaiting = false;
    // The outlets' lights and history; made before the engine, which reports to them.
    OutletHealth *m_health = nullptr;
    std::unique_ptr<HealthRecorder> m_recorder;
    HealthStrip *m_healthStrip = nullptr;
    std::unique_ptr<Engine> m_engine;
};
