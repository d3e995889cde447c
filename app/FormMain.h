#pragma once

#include "RefreshCycle.h"
#include "SettingsAccess.h"
#include "SettingsFile.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class FtpClient;
class HealthStrip;
class HttpClient;
class OutletHealth;
class QFileDialog;
class QLabel;
class QTimer;
class ShoutcastDelayTimer;
class SkinManager;
class TDataBaseWorker;
class WindowCycleHost;
class WindowHealth;

namespace Ui {
class TFormMain;
}

// Where the window keeps its files. Tests point both elsewhere.
struct FormMainOptions {
    // Full path of Settings.ini; empty: beside the executable.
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
// the status bar, and everything that runs (both timers, the FTP and HTTP
// clients, the database worker, the skin manager). Constructing it runs the
// start-up sequence (settings loaded, worker created); closing it saves the
// settings and refuses to close when they cannot be written.
class TFormMain : public QMainWindow, private SettingsAccess {
    Q_OBJECT
public:
    explicit TFormMain(FormMainOptions options = {}, QWidget *parent = nullptr);
    ~TFormMain() override;

    // For tests: the parts that have no widget.
    QTimer &TimerRefresh() const { return *m_timerRefresh; }
    ShoutcastDelayTimer &TimerShoutcast() const { return *m_timerShoutcast; }
    TDataBaseWorker *DataBaseWorker() const { return FDataBaseWorker.get(); }
    SkinManager &Skins() const { return *m_skinManager; }
    const CycleState &State() const { return m_state; }
    OutletHealth &Health() const { return *m_health; }
    HealthStrip &Lights() const { return *m_healthStrip; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handlers, named for the control and event they serve.
    void FormCreate();
    bool FormCloseQuery();
    void FormDestroy();
    void PageControlChange();
    void TimerRefreshTimer();
    void btnFillTableClick();
    void btnTestHTMLClick();
    void dtRefreshIntervalChange();
    void btnOpenLogFileClick();
    void TimerShoutcastTimer();
    void edDelayShoutcastChange();
    void cbUseV2Click();
    void btnTestClick();
    void edDBServerChange();
    bool edDBPortKeyPress(QKeyEvent *event);
    void btnTestConnectClick();
    void SkinsDirectoryEditChange();
    void SkinsDirectoryBrowseClick();
    void OnDataBaseMessage(TDataBaseWorker *sender, const QString &message);

    void ConnectHandlers();
    // A refresh cycle, its outcome recorded for the playout log's light.
    void RunCycle(bool forceUpload);
    // Status panels show the last successes the history knows of.
    void RestoreStatusTimes();
    // A handler bound to a signal; errors go to the general error handling.
    std::function<void()> Guard(void (TFormMain::*handler)());
    int DataBasePort() const;

    // SettingsAccess, in FormMainSettings.cpp.
    QVariant Value(SettingKey key) const override;
    void SetValue(SettingKey key, const QVariant &value) override;
    void KeyLoaded(SettingKey key) override;
    void ReportError(const QString &message) override;

    FormMainOptions m_options;
    std::unique_ptr<Ui::TFormMain> m_ui;
    QList<QLabel *> m_panels;
    QTimer *m_timerRefresh = nullptr;
    ShoutcastDelayTimer *m_timerShoutcast = nullptr;
    std::unique_ptr<FtpClient> IdFTP;
    std::unique_ptr<HttpClient> IdHTTP;
    QFileDialog *OpenDialog = nullptr;
    SkinManager *m_skinManager = nullptr;
    QString m_skinChooserStart;
    SettingsFile m_settings;

    // isTestHTML, tmpHTMLFile, LastModifiedDate and ShoutcastSong.
    CycleState m_state;
    std::unique_ptr<TDataBaseWorker> FDataBaseWorker;
    std::unique_ptr<WindowCycleHost> m_cycleHost;

    // The outlets' lights and history.
    OutletHealth *m_health = nullptr;
    std::unique_ptr<WindowHealth> m_windowHealth;
    HealthStrip *m_healthStrip = nullptr;
};
