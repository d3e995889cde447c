#include "FormMain.h"

#include "CompactTabStyle.h"
#include "ConsoleEcho.h"
#include "DataBaseWorker.h"
#include "DefaultSkinFolder.h"
#include "DialogService.h"
#include "Engine.h"
#include "ErrorBox.h"
#include "HealthLogFile.h"
#include "HealthRecorder.h"
#include "HealthStrip.h"
#include "JsonFeed.h"
#include "LocalTime.h"
#include "MemoText.h"
#include "OutletHealth.h"
#include "SettingsCommands.h"
#include "SettingsLocation.h"
#include "ShoutcastUpdate.h"
#include "SkinManager.h"
#include "StatusPanels.h"
#include "TimePickerTyping.h"
#include "TypingLengthLimit.h"
#include "WindowFont.h"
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

void RemoveIfPresent(const QString &path) {
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

} // namespace

TFormMain::TFormMain(FormMainOptions options, QWidget *parent)
    : QMainWindow(parent)
    , m_options(std::move(options))
    , m_ui(std::make_unique<Ui::TFormMain>()) {
    m_ui->setupUi(this);
    // Set here, not in the form file: a font on the form while setupUi adds
    // the pages would send every control on them a font change (and make
    // each combo box its popup list) for the same font the program has.
    setFont(WindowFont());
    UseCompactTabs(m_ui->PageControl->tabBar());
    m_panels = AddStatusPanels(m_ui->StatusBar);

    auto *digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_ui->edPortShoutcast->setValidator(digits);
    m_ui->edDelayShoutcast->setValidator(digits);
    m_ui->edPort->setValidator(digits);
    EnableShoutcastFields();
    m_ui->edDBPort->installEventFilter(this);
    SelectSectionOnEntry(m_ui->DTDuration);
    SelectSectionOnEntry(m_ui->dtRefreshInterval);
    // The folder may be typed up to 255 characters; a longer stored one loads whole.
    new TypingLengthLimit(m_ui->SkinsDirectoryEdit, 255);
    // Song texts come from the playout log: never markup.
    m_ui->labCurrentSong->setTextFormat(Qt::PlainText);
    for (QLabel *panel : m_panels)
        panel->setTextFormat(Qt::PlainText);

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
    m_recorder = std::make_unique<HealthRecorder>(*m_health);
    m_healthStrip = new HealthStrip(*m_health, this);
    m_ui->layoutCentral->insertWidget(1, m_healthStrip);
    SetErrorBoxObserver([this](const QString &message) { m_recorder->ErrorBox(message); });

    const QString settingsPath =
        m_options.settingsPath.isEmpty() ? DefaultSettingsPath() : m_options.settingsPath;
    EngineOutput &output = *this;
    m_engine = std::make_unique<Engine>(settingsPath, output);
    // Where this run keeps its settings, for whoever wonders.
    m_ui->StatusBar->setToolTip(
        QStringLiteral("Settings: ") +
        QDir::toNativeSeparators(QFileInfo(settingsPath).absoluteFilePath()));

    ConnectHandlers();
    BindControls();
    FormCreate();
    RestoreStatusTimes();
    // The database's light shows the rows its queue holds.
    if (TDataBaseWorker *worker = m_engine->DataBaseWorker()) {
        m_health->SetQueuedRows(static_cast<int>(worker->WaitingRows()));
        connect(worker, &TDataBaseWorker::WaitingRowsChanged, m_health,
                [this](qint64 rows) { m_health->SetQueuedRows(static_cast<int>(rows)); });
    }
}

TFormMain::~TFormMain() {
    FormDestroy();
    SetErrorBoxObserver(nullptr);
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

bool TFormMain::OutletsIdle() const {
    return m_engine->OutletsIdle();
}

QTimer &TFormMain::TimerRefresh() const {
    return m_engine->TimerRefresh();
}
ShoutcastDelayTimer &TFormMain::TimerShoutcast() const {
    return m_engine->TimerShoutcast();
}
TDataBaseWorker *TFormMain::DataBaseWorker() const {
    return m_engine->DataBaseWorker();
}
const CycleState &TFormMain::State() const {
    return m_engine->State();
}

std::function<void()> TFormMain::Guard(void (TFormMain::*handler)()) {
    return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }, this); };
}

void TFormMain::ConnectHandlers() {
    Ui::TFormMain &ui = *m_ui;
    connect(ui.PageControl, &QTabWidget::currentChanged, this,
            Guard(&TFormMain::PageControlChange));
    connect(ui.btnFillTable, &QPushButton::clicked, this, Guard(&TFormMain::btnFillTableClick));
    connect(ui.btnTestHTML, &QPushButton::clicked, this, Guard(&TFormMain::btnTestHTMLClick));
    connect(ui.btnOpenLogFile, &QPushButton::clicked, this, Guard(&TFormMain::btnOpenLogFileClick));
    connect(ui.cbUseV2, &QCheckBox::toggled, this, Guard(&TFormMain::cbUseV2Click));
    connect(ui.cmbServerType, &QComboBox::currentIndexChanged, this,
            Guard(&TFormMain::cmbServerTypeChange));
    connect(ui.btnTest, &QPushButton::clicked, this, Guard(&TFormMain::btnTestClick));
    connect(ui.btnTestFtp, &QPushButton::clicked, this, Guard(&TFormMain::btnTestFtpClick));
    connect(ui.btnTestConnect, &QPushButton::clicked, this, Guard(&TFormMain::btnTestConnectClick));
    connect(ui.btnWebHookTest, &QPushButton::clicked, this, Guard(&TFormMain::btnWebHookTestClick));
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
            CycleState &state = m_engine->State();
            state.isTestHTML = false;
            const QString temp =
                m_options.tempFolder.isEmpty() ? QDir::tempPath() : m_options.tempFolder;
            state.tmpHTMLFile = QDir(temp).filePath(QStringLiteral("TestHTML.html"));
            RemoveIfPresent(state.tmpHTMLFile);
            RemoveIfPresent(JsonPreviewPath(state.tmpHTMLFile));
        },
        this);
    m_skinChooserStart = QCoreApplication::applicationDirPath();
    // Loads the settings (each change shows in its control and runs its
    // handling), then creates the database worker.
    RunGuarded([this] { m_engine->Start(); }, this);
}

void TFormMain::closeEvent(QCloseEvent *event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TFormMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        ApplyOuterSize();
    }
}

bool TFormMain::FormCloseQuery() {
    QStringList unsaved;
    try {
        StoreWindowState();
        unsaved = m_engine->SaveSettings();
    } catch (...) {
        ShowCurrentException(this);
        // A signal must end the program: whoever sent it kills the process
        // soon anyway. The user's own close keeps the window (and the
        // preview), so that the next close can try again.
        if (!m_closingForSignal)
            return false;
        m_closeFailed = true;
    }
    if (!unsaved.isEmpty()) {
        // Without a parent the box outlives the window it reports on.
        ShowErrorBox(unsaved.join(QLatin1Char('\n')), nullptr);
    }
    RemoveIfPresent(m_engine->State().tmpHTMLFile);
    RemoveIfPresent(JsonPreviewPath(m_engine->State().tmpHTMLFile));
    return true;
}

void TFormMain::CloseForSignal() {
    m_closingForSignal = true;
    close();
    m_closingForSignal = false;
    // Open boxes would otherwise keep the program running.
    QCoreApplication::exit(m_closeFailed ? 1 : 0);
}

void TFormMain::ReloadSettingsForSignal() {
    if (!m_engine)
        return;
    const QList<SettingKey> taken = m_engine->ReloadSettings();
    Report(ResultNow(Outlet::Window, Outcome::Note, ReloadReport(m_engine->SettingsPath(), taken)));
}

void TFormMain::FormDestroy() {
    // The engine destroys the database worker, which closes any open connection.
    m_engine.reset();
}

void TFormMain::PageControlChange() {
    // The JSON feed has a preview too; Text mode has none.
    const int format = m_ui->cmbFormat->currentIndex();
    m_ui->btnTestHTML->setEnabled(format == FormatHtml || format == FormatJson);
}

void TFormMain::btnFillTableClick() {
    // Busy until the upload's result is back: a second press would only
    // replace it.
    m_uploadWaiting = true;
    m_ui->btnFillTable->setEnabled(false);
    m_engine->RunCycle(true, false, [this] {
        m_uploadWaiting = false;
        m_ui->btnFillTable->setEnabled(true);
    });
}

void TFormMain::btnTestHTMLClick() {
    m_engine->RunCycle(false, true);
}

QFileDialog &TFormMain::OpenDialog() {
    // Made when first wanted: building one loads the image format plugins,
    // starts threads and reads the dialog's settings, which would slow every
    // start for a button that is seldom pressed.
    if (!m_openDialog) {
        m_openDialog = new QFileDialog(this);
        m_openDialog->setObjectName(QStringLiteral("OpenDialog"));
        m_openDialog->setFileMode(QFileDialog::ExistingFile);
    }
    return *m_openDialog;
}

void TFormMain::btnOpenLogFileClick() {
    QFileDialog &dialog = OpenDialog();
    dialog.selectFile(m_ui->edLogFilePath->text());
    if (const std::optional<QString> chosen = Dialogs().OpenFileName(dialog))
        m_ui->edLogFilePath->setText(*chosen);
}

void TFormMain::cbUseV2Click() {
    EnableShoutcastFields();
}

void TFormMain::cmbServerTypeChange() {
    EnableShoutcastFields();
}

void TFormMain::EnableShoutcastFields() {
    Ui::TFormMain &ui = *m_ui;
    // A server type the box does not list enables neither set.
    const bool shoutcast = ui.cmbServerType->currentIndex() == ShoutcastSettings::Shoutcast;
    const bool icecast = ui.cmbServerType->currentIndex() == ShoutcastSettings::Icecast2;
    ui.cbUseV2->setEnabled(shoutcast);
    ui.edSID->setEnabled(shoutcast && ui.cbUseV2->isChecked());
    ui.edMount->setEnabled(icecast);
    ui.edUserShoutcast->setEnabled(icecast);
}

void TFormMain::btnTestClick() {
    // Busy until the update's result is back.
    m_ui->btnTest->setEnabled(false);
    m_engine->SendShoutcast(m_ui->edTestSend->text(), [this] { m_ui->btnTest->setEnabled(true); });
}

void TFormMain::btnTestFtpClick() {
    // The test runs in the background; the button shows that it is busy and
    // cannot start a second one.
    m_ui->btnTestFtp->setEnabled(false);
    m_engine->CheckFtpConnectionInBackground([this](const FtpCheckReport &report) {
        m_ui->btnTestFtp->setEnabled(true);
        RunGuarded([&] { ShowFtpCheck(report); }, this);
    });
}

void TFormMain::ShowFtpCheck(const FtpCheckReport &report) {
    const QStringList &lines = report.lines;
    // Only a test that got through every step ends with its test file deleted;
    // a failed step is always the last line.
    static const QRegularExpression passed(
        QStringLiteral("^Delete test file oravine-test-[0-9a-f]{8}\\.txt: ok$"));
    const QString title = QStringLiteral("FTP connection test");
    const QString text = lines.join(QLatin1Char('\n'));
    // In the history too; a test publishes nothing, so the light stays.
    m_health->Record(Outlet::Ftp, Outcome::Note, title + QStringLiteral(": ") + text);
    if (!lines.isEmpty() && passed.match(lines.constLast()).hasMatch())
        OpenInformationBox(this, title, text);
    else
        OpenErrorBox(this, title, text);
    OfferHostKeyPin(report);
}

void TFormMain::OfferHostKeyPin(const FtpCheckReport &report) {
    // Never trusted on first sight: the user compares and says yes.
    if (report.hostKey.sha256.isEmpty() || report.hostKeyStanding == HostKeyStanding::Pinned ||
        report.hostKeyStanding == HostKeyStanding::Known)
        return;
    const QString text =
        QStringLiteral("The SFTP server showed the host key\n%1\n\nPin it, so that only this key "
                       "is accepted? Say yes only when it is the fingerprint your web host gives "
                       "(ssh-keyscan HOST | ssh-keygen -lf - shows it on a machine you trust).")
            .arg(report.hostKey.Describe());
    if (Dialogs().Confirm(this, QStringLiteral("Pin the SFTP host key"), text))
        m_ui->edFtpCertificate->setText(report.hostKey.Fingerprint());
}

bool TFormMain::edDBPortKeyPress(QKeyEvent *event) {
    // Returns true when the typed character is dropped. Keys that type no
    // character (arrows, Delete, Tab, ...) pass, and so do select all and
    // copy, which change nothing; cut and paste do not.
    if (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Copy))
        return false;
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut))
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

void TFormMain::btnWebHookTestClick() {
    // Busy until the call's result is back.
    m_ui->btnWebHookTest->setEnabled(false);
    m_engine->SendWebHookNow([this] { m_ui->btnWebHookTest->setEnabled(true); });
}

void TFormMain::btnTestConnectClick() {
    TDataBaseWorker *worker = m_engine->DataBaseWorker();
    if (!worker)
        return;
    // The test runs in the background; the button shows that it is busy and
    // cannot start a second one. The worker, and with it the answer, goes
    // before the window does.
    m_ui->btnTestConnect->setEnabled(false);
    worker->TestInBackground([this, worker](bool ok) {
        m_ui->btnTestConnect->setEnabled(true);
        RunGuarded(
            [&] {
                if (ok)
                    OpenInformationBox(this, QStringLiteral("Information"),
                                       QStringLiteral("Connected"));
                else
                    OpenErrorBox(this, QStringLiteral("Error"), worker->LastError());
            },
            this);
    });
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

// EngineOutput: what the engine reports, shown in the window.

void TFormMain::Report(const OutletResult &result) {
    m_recorder->Result(result);
    // A job a newer one replaced is for the history; the message area shows
    // what went out.
    if (result.outcome == Outcome::Skipped)
        return;
    if (result.inBox) {
        OpenErrorBox(this, QStringLiteral("Error"), result.text);
        return;
    }
    if (const int panel = StatusPanelOf(result); panel >= 0)
        SetStatusPanel(panel, StatusPanelText(result));
    AppendMemoLine(m_ui->Memo, result.text);
    EchoToConsole(result.text);
}

void TFormMain::ReportError(const QString &message) {
    ShowErrorBox(message, this);
}

void TFormMain::DataBaseMessage(const QString &message) {
    // The worker's progress and error messages stay out of the message area;
    // they go to the history (errors light the database's light) and to a
    // console running the program.
    EchoToConsole(QStringLiteral("Database: ") + message);
    m_recorder->DataBaseMessage(message);
    if (m_options.dataBaseMessageTap)
        m_options.dataBaseMessageTap(message);
}

void TFormMain::SetStatusPanel(int index, const QString &text) {
    if (index >= 0 && index < m_panels.size())
        m_panels.at(index)->setText(text);
}

void TFormMain::SetDataBaseWaiting(qint64 rows) {
    // Panel 4 is the "Last update DB:" label; the time beside it is that of
    // the last rows that reached the table.
    if (m_panels.size() < 6)
        return;
    const QString tip = rows > 0 ? QStringLiteral("%1 rows wait for the database server; they are "
                                                  "kept and sent when it answers")
                                       .arg(rows)
                                 : QString();
    m_panels.at(4)->setText(rows > 0 ? QStringLiteral("DB, %1 waiting:").arg(rows)
                                     : QStringLiteral("Last update DB:"));
    m_panels.at(4)->setToolTip(tip);
    m_panels.at(5)->setToolTip(tip);
}

void TFormMain::SetCurrentSong(const QString &text) {
    m_ui->labCurrentSong->setText(text);
}

void TFormMain::SetMessageArea(const QStringList &output) {
    SetMemoLines(m_ui->Memo, output);
    // A cycle shows its output only after it has read the whole log.
    m_recorder->LogRead(m_ui->edLogFilePath->text());
}

void TFormMain::SetUploadButtonEnabled(bool enabled) {
    m_ui->btnFillTable->setEnabled(enabled && !m_uploadWaiting);
}

void TFormMain::OpenPreview(const QString &path) {
    Dialogs().OpenDocument(path);
}

void TFormMain::CycleStarting(const QString &logPath) {
    m_recorder->BeforeCycle(logPath);
}

void TFormMain::CycleFailed(const OravineError &error, const QString &logPath) {
    m_recorder->CycleFailed(error, logPath);
}
