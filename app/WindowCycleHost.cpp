/*
 * Answers the refresh cycle's and the FTP upload's questions directly from the form's controls, so
 * an edited field takes effect on its next use. Results flow back the other way: message lines go
 * to the memo, the console and WindowHealth; status texts go to the panel labels; the current song
 * goes to a label and, through the database worker when one exists, to the database. Every pointer
 * in Parts is used as given and must outlive this object.
 */
#include "WindowCycleHost.h"

#include "ConsoleEcho.h"
#include "DataBaseWorker.h"
#include "DialogService.h"
#include "MemoText.h"
#include "ShoutcastDelayTimer.h"
#include "WindowHealth.h"
#include "ui_FormMain.h"

#include <QCoreApplication>

WindowCycleHost::WindowCycleHost(Parts parts)
    : m_parts(std::move(parts)) {}

// Braced initialization fills members in declaration order, so these fields must follow the order
// of ShoutcastSettings' members.
ShoutcastSettings WindowCycleHost::ShoutcastFields() const {
    const Ui::TFormMain &ui = *m_parts.ui;
    return ShoutcastSettings{ui.edURLShoutcast->text(), ui.edPortShoutcast->text(),
                             ui.edPasswordShoutcast->text(), ui.edSID->text(),
                             ui.cbUseV2->isChecked()};
}

// As above: host, port, user, password, folder and log file must follow FtpSettings' member order.
FtpSettings WindowCycleHost::FtpFields() const {
    const Ui::TFormMain &ui = *m_parts.ui;
    return FtpSettings{ui.edHostName->text(), ui.edPort->text(),   ui.edUserName->text(),
                       ui.edPassword->text(), ui.edFolder->text(), ui.edLogFile->text()};
}

CycleState &WindowCycleHost::State() {
    return *m_parts.state;
}
QString WindowCycleHost::LogFilePath() const {
    return m_parts.ui->edLogFilePath->text();
}
QTime WindowCycleHost::MinimumDuration() const {
    return m_parts.ui->DTDuration->time();
}
int WindowCycleHost::Format() const {
    return m_parts.ui->cmbFormat->currentIndex();
}

bool WindowCycleHost::OnlyCurrentPlayingSong() const {
    return m_parts.ui->chBoxOnlyCurrentPlayingSong->isChecked();
}

QString WindowCycleHost::ReplaceList() const {
    return MemoText(m_parts.ui->MemoReplace);
}

RenderTemplates WindowCycleHost::Templates() const {
    const Ui::TFormMain &ui = *m_parts.ui;
    // The memo texts arrive with CR LF line breaks, as MemoText returns them.
    return RenderTemplates{ui.edOutputStr->text(),    MemoText(ui.MemoHeader),
                           MemoText(ui.MemoPlayed),   MemoText(ui.MemoCurrent),
                           MemoText(ui.MemoUpcoming), MemoText(ui.MemoBottom)};
}

bool WindowCycleHost::AutoSaveToDataBase() const {
    return m_parts.ui->chbAutoSave->isChecked();
}
bool WindowCycleHost::ActiveShoutcast() const {
    return m_parts.ui->chBoxActiveShoutcast->isChecked();
}
bool WindowCycleHost::FTPUpload() const {
    return m_parts.ui->chBoxFTPUpload->isChecked();
}
QString WindowCycleHost::LogFile() const {
    return m_parts.ui->edLogFile->text();
}

void WindowCycleHost::SetUploadButtonEnabled(bool enabled) {
    m_parts.ui->btnFillTable->setEnabled(enabled);
}

void WindowCycleHost::ProcessPendingMessages() {
    // Handles pending GUI events during the cycle; the handlers that run here may change controls
    // that later calls read.
    QCoreApplication::processEvents();
}

void WindowCycleHost::SetCurrentSongLabel(const QString &text) {
    m_parts.ui->labCurrentSong->setText(text);
}

bool WindowCycleHost::SaveCurrentSong(const QString &artist, const QString &title) {
    // worker points at the window's unique_ptr itself, so a worker created or dropped later is
    // seen here; with no worker nothing is saved and the result is false.
    TDataBaseWorker *worker = m_parts.worker->get();
    return worker && worker->SaveCurrentSong(artist, title);
}

void WindowCycleHost::SetDatabaseStatus(const QString &timeText) {
    // Panel 5 is the time field after "Last update DB:".
    SetStatusPanel(5, timeText);
}

void WindowCycleHost::SetMessageArea(const QStringList &output) {
    SetMemoLines(m_parts.ui->Memo, output);
    // The cycle shows its output only after it has read the whole log.
    m_parts.health->LogRead(LogFilePath());
}

void WindowCycleHost::SetShoutcastTimerEnabled(bool enabled) {
    m_parts.shoutcastTimer->SetEnabled(enabled);
}

// The leading :: calls the free function from FtpUpload.h rather than this member. Passing *this
// as the host makes the upload report through AppendMessage, SetStatusPanel and ShowFolderError.
void WindowCycleHost::UploadToFTP(const QString &remoteName, const QStringList &output) {
    ::UploadToFTP(*m_parts.ftp, FtpFields(), *this, remoteName, output);
}

void WindowCycleHost::OpenPreview(const QString &path) {
    Dialogs().OpenDocument(path);
}

void WindowCycleHost::AppendMessage(const QString &line) {
    // Each message line goes to the memo, the console and the health record.
    AppendMemoLine(m_parts.ui->Memo, line);
    EchoToConsole(line);
    m_parts.health->ResultLine(line);
}

void WindowCycleHost::SetStatusPanel(int index, const QString &text) {
    // An index outside the panel list, such as -1 or 6, changes nothing.
    if (index >= 0 && index < m_parts.panels.size())
        m_parts.panels.at(index)->setText(text);
}

void WindowCycleHost::ShowFolderError(const QString &text) {
    // The folder error is recorded as an FTP failure before the error box is shown.
    m_parts.health->FolderError(text);
    Dialogs().ShowError(m_parts.window, QStringLiteral("Error"), text);
}
