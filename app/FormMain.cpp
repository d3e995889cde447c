#include "FormMain.h"

#include "CompactTabStyle.h"
#include "ConsoleEcho.h"
#include "DataBaseWorker.h"
#include "DefaultSkinFolder.h"
#include "DialogService.h"
#include "ErrorBox.h"
#include "FtpClient.h"
#include "HealthLogFile.h"
#include "HealthStrip.h"
#include "HttpClient.h"
#include "LocalTime.h"
#include "MemoText.h"
#include "OutletHealth.h"
#include "ShoutcastDelayTimer.h"
#include "SkinManager.h"
#include "StatusPanels.h"
#include "TimePickerTyping.h"
#include "WindowCycleHost.h"
#include "WindowFont.h"
#include "WindowHealth.h"
#include "ui_FormMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

QString DefaultSettingsPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Settings.ini");
}

void RemoveIfPresent(const QString &path) {
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

} // namespace

TFormMain::TFormMain(FormMainOptions options, QWidget *parent)
    : QMainWindow(parent)
    , m_options(std::move(options))
    , m_ui(std::make_unique<Ui::TFormMain>())
    , IdFTP(std::make_unique<FtpClient>())
    , IdHTTP(std::make_unique<HttpClient>())
    , m_settings(m_options.settingsPath.isEmpty() ? DefaultSettingsPath()
                                                  : m_options.settingsPath) {
    m_ui->setupUi(this);
    setFont(WindowFont());
    UseCompactTabs(m_ui->PageControl->tabBar());
    m_panels = AddStatusPanels(m_ui->StatusBar);

    auto *digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_ui->edPortShoutcast->setValidator(digits);
    m_ui->edDelayShoutcast->setValidator(digits);
    m_ui->edPort->setValidator(digits);
    m_ui->edSID->setEnabled(m_ui->cbUseV2->isChecked());
    m_ui->edDBPort->installEventFilter(this);
    SelectSectionOnEntry(m_ui->DTDuration);
    SelectSectionOnEntry(m_ui->dtRefreshInterval);

    m_timerRefresh = new QTimer(this);
    m_timerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    m_timerRefresh->setInterval(60000);
    m_timerRefresh->start();
    m_timerShoutcast = new ShoutcastDelayTimer(this);
    m_timerShoutcast->setObjectName(QStringLiteral("TimerShoutcast"));
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setFileMode(QFileDialog::ExistingFile);

    // Beside the executable, or where the package installs them.
    m_skinManager =
        new SkinManager(this, DefaultSkinFolder(QCoreApplication::applicationDirPath()), this);
    m_skinManager->setObjectName(QStringLiteral("SkinManager"));
    BindSkinSelector(m_ui->SkinSelector, m_skinManager);

    // The lights stand above the message area, in sight on every page.
    m_health = new OutletHealth(std::make_unique<HealthLogFile>(m_options.historyFolder.isEmpty()
                                                                    ? HealthLogFile::DefaultFolder()
                                                                    : m_options.historyFolder),
                                nullptr, this);
    m_windowHealth = std::make_unique<WindowHealth>(*m_health);
    m_healthStrip = new HealthStrip(*m_health, this);
    m_ui->layoutCentral->insertWidget(1, m_healthStrip);
    SetErrorBoxObserver([this](const QString &message) { m_windowHealth->ErrorBox(message); });

    m_cycleHost = std::make_unique<WindowCycleHost>(
        WindowCycleHost::Parts{this, m_ui.get(), m_panels, &m_state, &FDataBaseWorker,
                               m_timerShoutcast, IdFTP.get(), m_windowHealth.get()});

    ConnectHandlers();
    FormCreate();
    RestoreStatusTimes();
}

TFormMain::~TFormMain() {
    FormDestroy();
    SetErrorBoxObserver(nullptr);
}

std::function<void()> TFormMain::Guard(void (TFormMain::*handler)()) {
    return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }, this); };
}

void TFormMain::ConnectHandlers() {
    Ui::TFormMain &ui = *m_ui;
    connect(ui.PageControl, &QTabWidget::currentChanged, this,
            Guard(&TFormMain::PageControlChange));
    connect(m_timerRefresh, &QTimer::timeout, this, Guard(&TFormMain::TimerRefreshTimer));
    connect(ui.btnFillTable, &QPushButton::clicked, this, Guard(&TFormMain::btnFillTableClick));
    connect(ui.btnTestHTML, &QPushButton::clicked, this, Guard(&TFormMain::btnTestHTMLClick));
    // Program code sets the picker with signals blocked and runs the handler itself.
    connect(ui.dtRefreshInterval, &QTimeEdit::timeChanged, this,
            Guard(&TFormMain::dtRefreshIntervalChange));
    connect(ui.btnOpenLogFile, &QPushButton::clicked, this, Guard(&TFormMain::btnOpenLogFileClick));
    connect(m_timerShoutcast, &ShoutcastDelayTimer::Fired, this,
            Guard(&TFormMain::TimerShoutcastTimer));
    connect(ui.edDelayShoutcast, &QLineEdit::textChanged, this,
            Guard(&TFormMain::edDelayShoutcastChange));
    connect(ui.cbUseV2, &QCheckBox::toggled, this, Guard(&TFormMain::cbUseV2Click));
    connect(ui.btnTest, &QPushButton::clicked, this, Guard(&TFormMain::btnTestClick));
    for (QLineEdit *field :
         {ui.edDBServer, ui.edDBDataBase, ui.edDBUser, ui.edDBPassword, ui.edDBPort})
        connect(field, &QLineEdit::textChanged, this, Guard(&TFormMain::edDBServerChange));
    connect(ui.btnTestConnect, &QPushButton::clicked, this, Guard(&TFormMain::btnTestConnectClick));
    connect(ui.SkinsDirectoryEdit, &QLineEdit::textChanged, this,
            Guard(&TFormMain::SkinsDirectoryEditChange));
    connect(ui.SkinsDirectoryBrowse, &QToolButton::clicked, this,
            Guard(&TFormMain::SkinsDirectoryBrowseClick));
}

void TFormMain::FormCreate() {
    // Each step reports its own failure and start-up goes on, so that the
    // window opens with the worker in place whatever went wrong.
    RunGuarded(
        [this] {
            m_ui->PageControl->setCurrentIndex(0);
            m_ui->labCurrentSong->clear();
            m_state.isTestHTML = false;
            const QString temp =
                m_options.tempFolder.isEmpty() ? QDir::tempPath() : m_options.tempFolder;
            m_state.tmpHTMLFile = QDir(temp).filePath(QStringLiteral("TestHTML.html"));
            RemoveIfPresent(m_state.tmpHTMLFile);
        },
        this);
    RunGuarded([this] { m_settings.LoadSettings(*this); }, this);
    m_skinChooserStart = QCoreApplication::applicationDirPath();
    RunGuarded(
        [this] {
            FDataBaseWorker = std::make_unique<TDataBaseWorker>(
                m_ui->edDBServer->text(), m_ui->edDBDataBase->text(), m_ui->edDBUser->text(),
                m_ui->edDBPassword->text(), DataBasePort(),
                [this](TDataBaseWorker *sender, const QString &message) {
                    OnDataBaseMessage(sender, message);
                });
        },
        this);
}

void TFormMain::closeEvent(QCloseEvent *event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TFormMain::FormCloseQuery() {
    try {
        m_settings.SaveSettings(*this);
    } catch (...) {
        // The settings would be lost: keep the window (and the preview) and let
        // the next close try again.
        ShowCurrentException(this);
        return false;
    }
    RemoveIfPresent(m_state.tmpHTMLFile);
    return true;
}

void TFormMain::FormDestroy() {
    // reset() clears the pointer first, then destroys the worker it held.
    FDataBaseWorker.reset();
}

void TFormMain::PageControlChange() {
    m_ui->btnTestHTML->setEnabled(m_ui->cmbFormat->currentIndex() == FormatHtml);
}

void TFormMain::TimerRefreshTimer() {
    RunCycle(false);
}

void TFormMain::btnFillTableClick() {
    RunCycle(true);
}

void TFormMain::btnTestHTMLClick() {
    m_state.isTestHTML = true;
    RunCycle(false);
}

void TFormMain::RunCycle(bool forceUpload) {
    const QString logPath = m_ui->edLogFilePath->text();
    m_windowHealth->BeforeCycle(logPath);
    try {
        RefreshPlaylist(*m_cycleHost, forceUpload);
    } catch (...) {
        m_windowHealth->CycleFailed(CurrentExceptionMessage(), logPath,
                                    MemoText(m_ui->MemoReplace));
        throw;
    }
}

void TFormMain::RestoreStatusTimes() {
    const std::pair<Outlet, int> panels[] = {
        {Outlet::Ftp, 1}, {Outlet::TitleUpdate, 3}, {Outlet::Database, 5}};
    for (const auto &[outlet, index] : panels) {
        const QDateTime when = m_health->Status(outlet).lastSuccess.toLocalTime();
        if (!when.isValid())
            continue;
        m_panels.at(index)->setText(LongTimeText(when.time()));
        // The date, too: after a restart the time may be of another day.
        m_panels.at(index)->setToolTip(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
}

void TFormMain::dtRefreshIntervalChange() {
    // The time of day the picker holds, whatever the locale's clock format.
    const int ms = m_ui->dtRefreshInterval->time().msecsSinceStartOfDay() / 1000 * 1000;
    if (ms == 0) {
        // A zero-interval QTimer would fire continuously; zero means "never".
        m_timerRefresh->stop();
        m_timerRefresh->setInterval(0);
        return;
    }
    if (m_timerRefresh->interval() != ms || !m_timerRefresh->isActive())
        m_timerRefresh->start(ms);
}

void TFormMain::btnOpenLogFileClick() {
    OpenDialog->selectFile(m_ui->edLogFilePath->text());
    if (const std::optional<QString> chosen = Dialogs().OpenFileName(*OpenDialog))
        m_ui->edLogFilePath->setText(*chosen);
}

void TFormMain::TimerShoutcastTimer() {
    UpdateShoutcast(*IdHTTP, m_cycleHost->ShoutcastFields(), *m_cycleHost, m_state.ShoutcastSong);
    m_timerShoutcast->SetEnabled(false);
}

void TFormMain::edDelayShoutcastChange() {
    m_timerShoutcast->SetDelayText(m_ui->edDelayShoutcast->text());
}

void TFormMain::cbUseV2Click() {
    m_ui->edSID->setEnabled(m_ui->cbUseV2->isChecked());
}

void TFormMain::btnTestClick() {
    UpdateShoutcast(*IdHTTP, m_cycleHost->ShoutcastFields(), *m_cycleHost,
                    m_ui->edTestSend->text());
}

int TFormMain::DataBasePort() const {
    bool ok = false;
    const int port = m_ui->edDBPort->text().toInt(&ok);
    return ok ? port : 3306;
}

void TFormMain::edDBServerChange() {
    // Loading the settings changes these fields before the worker exists.
    if (!FDataBaseWorker)
        return;
    FDataBaseWorker->SetConnectionParams(m_ui->edDBServer->text(), m_ui->edDBDataBase->text(),
                                         m_ui->edDBUser->text(), m_ui->edDBPassword->text(),
                                         DataBasePort());
}

bool TFormMain::edDBPortKeyPress(QKeyEvent *event) {
    // Returns true when the typed character is dropped. Keys that type no
    // character (arrows, Delete, Tab, ...) pass; copy, cut and paste do not.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Copy))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    return !(text.size() == 1 && text.front() >= QLatin1Char('0') &&
             text.front() <= QLatin1Char('9'));
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_ui->edDBPort && event->type() == QEvent::KeyPress)
        return edDBPortKeyPress(static_cast<QKeyEvent *>(event));
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::btnTestConnectClick() {
    if (!FDataBaseWorker)
        return;
    if (FDataBaseWorker->Test())
        Dialogs().ShowInformation(this, QStringLiteral("Information"), QStringLiteral("Connected"));
    else
        Dialogs().ShowError(this, QStringLiteral("Error"), FDataBaseWorker->LastError());
}

void TFormMain::SkinsDirectoryEditChange() {
    const QString folder = m_ui->SkinsDirectoryEdit->text();
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && folder != m_skinManager->Directory())
        m_skinManager->SetDirectory(folder);
}

void TFormMain::SkinsDirectoryBrowseClick() {
    if (const std::optional<QString> folder = Dialogs().ExistingFolder(this, m_skinChooserStart))
        m_ui->SkinsDirectoryEdit->setText(QDir::toNativeSeparators(*folder));
}

void TFormMain::OnDataBaseMessage(TDataBaseWorker *, const QString &message) {
    // The worker's progress and error messages stay out of the message area;
    // they go to the history (errors light the database's light) and to a
    // console running the program.
    EchoToConsole(QStringLiteral("Database: ") + message);
    m_windowHealth->DataBaseMessage(message);
    if (m_options.dataBaseMessageTap)
        m_options.dataBaseMessageTap(message);
}
