// The window's side of Settings.ini: which control holds each key.
#include "FormMain.h"

#include "ErrorBox.h"
#include "MemoText.h"
#include "SkinManager.h"
#include "ui_FormMain.h"

#include <QSignalBlocker>

namespace {

void SetText(QLineEdit *field, const QVariant &value) {
    // setText runs the change handler only when the text really changes.
    field->setText(value.toString());
}

void SetChecked(QCheckBox *box, const QVariant &value) {
    box->setChecked(value.toBool());
}

bool IsWholeNumber(const QString &text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QVariant TFormMain::Value(SettingKey key) const {
    const Ui::TFormMain &ui = *m_ui;
    switch (key) {
    case SettingKey::FormLeft:
        return pos().x();
    case SettingKey::FormTop:
        return pos().y();
    case SettingKey::FormWidth:
        return width();
    case SettingKey::FormHeight:
        return height();
    case SettingKey::FtpHost:
        return ui.edHostName->text();
    case SettingKey::FtpFolder:
        return ui.edFolder->text();
    case SettingKey::FtpPort:
        return ui.edPort->text();
    case SettingKey::FtpUserName:
        return ui.edUserName->text();
    case SettingKey::FtpPassword:
        return ui.edPassword->text();
    case SettingKey::FtpLogFile:
        return ui.edLogFile->text();
    case SettingKey::FtpUpload:
        return ui.chBoxFTPUpload->isChecked();
    case SettingKey::ShoutcastActive:
        return ui.chBoxActiveShoutcast->isChecked();
    case SettingKey::ShoutcastUrl:
        return ui.edURLShoutcast->text();
    case SettingKey::ShoutcastPort:
        return ui.edPortShoutcast->text();
    case SettingKey::ShoutcastDelay:
        return ui.edDelayShoutcast->text();
    case SettingKey::ShoutcastSid:
        return ui.edSID->text();
    case SettingKey::ShoutcastV2:
        return ui.cbUseV2->isChecked();
    case SettingKey::ShoutcastPassword:
        return ui.edPasswordShoutcast->text();
    case SettingKey::Format:
        return ui.cmbFormat->currentIndex();
    case SettingKey::Duration:
        return ui.DTDuration->time();
    case SettingKey::OnlyCurrentPlayingSong:
        return ui.chBoxOnlyCurrentPlayingSong->isChecked();
    case SettingKey::LastModified:
        return m_state.LastModifiedDate;
    case SettingKey::RefreshInterval:
        return ui.dtRefreshInterval->time();
    case SettingKey::OutputMask:
        return ui.edOutputStr->text();
    case SettingKey::LogFilePath:
        return ui.edLogFilePath->text();
    case SettingKey::DbAutoSave:
        return ui.chbAutoSave->isChecked();
    case SettingKey::DbServer:
        return ui.edDBServer->text();
    case SettingKey::DbDataBase:
        return ui.edDBDataBase->text();
    case SettingKey::DbUser:
        return ui.edDBUser->text();
    case SettingKey::DbPassword:
        return ui.edDBPassword->text();
    case SettingKey::DbPort:
        return ui.edDBPort->text();
    case SettingKey::ReplaceList:
        return MemoText(ui.MemoReplace);
    case SettingKey::HtmlHeader:
        return MemoText(ui.MemoHeader);
    case SettingKey::HtmlPlayedBody:
        return MemoText(ui.MemoPlayed);
    case SettingKey::HtmlCurrentBody:
        return MemoText(ui.MemoCurrent);
    case SettingKey::HtmlUpcomingBody:
        return MemoText(ui.MemoUpcoming);
    case SettingKey::HtmlBottom:
        return MemoText(ui.MemoBottom);
    case SettingKey::SkinDirectory:
        return ui.SkinsDirectoryEdit->text();
    case SettingKey::SkinName:
        return m_skinManager->SkinName();
    case SettingKey::SkinActive:
        return m_skinManager->Active();
    }
    return {};
}

void TFormMain::SetValue(SettingKey key, const QVariant &value) {
    Ui::TFormMain &ui = *m_ui;
    switch (key) {
    case SettingKey::FormLeft:
        move(value.toInt(), pos().y());
        return;
    case SettingKey::FormTop:
        move(pos().x(), value.toInt());
        return;
    case SettingKey::FormWidth:
        resize(value.toInt(), height());
        return;
    case SettingKey::FormHeight:
        resize(width(), value.toInt());
        return;
    case SettingKey::FtpHost:
        return SetText(ui.edHostName, value);
    case SettingKey::FtpFolder:
        return SetText(ui.edFolder, value);
    case SettingKey::FtpPort:
        return SetText(ui.edPort, value);
    case SettingKey::FtpUserName:
        return SetText(ui.edUserName, value);
    case SettingKey::FtpPassword:
        return SetText(ui.edPassword, value);
    case SettingKey::FtpLogFile:
        return SetText(ui.edLogFile, value);
    case SettingKey::FtpUpload:
        return SetChecked(ui.chBoxFTPUpload, value);
    case SettingKey::ShoutcastActive:
        return SetChecked(ui.chBoxActiveShoutcast, value);
    case SettingKey::ShoutcastUrl:
        return SetText(ui.edURLShoutcast, value);
    case SettingKey::ShoutcastPort:
        return SetText(ui.edPortShoutcast, value);
    case SettingKey::ShoutcastDelay:
        return SetText(ui.edDelayShoutcast, value);
    case SettingKey::ShoutcastSid:
        return SetText(ui.edSID, value);
    case SettingKey::ShoutcastV2:
        return SetChecked(ui.cbUseV2, value);
    case SettingKey::ShoutcastPassword:
        return SetText(ui.edPasswordShoutcast, value);
    case SettingKey::Format: {
        const int index = value.toInt();
        ui.cmbFormat->setCurrentIndex(index >= 0 && index < ui.cmbFormat->count() ? index : -1);
        return;
    }
    case SettingKey::Duration:
        ui.DTDuration->setTime(value.toTime());
        return;
    case SettingKey::OnlyCurrentPlayingSong:
        return SetChecked(ui.chBoxOnlyCurrentPlayingSong, value);
    case SettingKey::LastModified:
        m_state.LastModifiedDate = value.toDouble();
        return;
    case SettingKey::RefreshInterval: {
        // Setting a picker runs no handler; KeyLoaded runs it in any case.
        const QSignalBlocker blocker(ui.dtRefreshInterval);
        ui.dtRefreshInterval->setTime(value.toTime());
        return;
    }
    case SettingKey::OutputMask:
        return SetText(ui.edOutputStr, value);
    case SettingKey::LogFilePath:
        return SetText(ui.edLogFilePath, value);
    case SettingKey::DbAutoSave:
        return SetChecked(ui.chbAutoSave, value);
    case SettingKey::DbServer:
        return SetText(ui.edDBServer, value);
    case SettingKey::DbDataBase:
        return SetText(ui.edDBDataBase, value);
    case SettingKey::DbUser:
        return SetText(ui.edDBUser, value);
    case SettingKey::DbPassword:
        return SetText(ui.edDBPassword, value);
    case SettingKey::DbPort:
        return SetText(ui.edDBPort, value);
    case SettingKey::ReplaceList:
        return SetMemoText(ui.MemoReplace, value.toString());
    case SettingKey::HtmlHeader:
        return SetMemoText(ui.MemoHeader, value.toString());
    case SettingKey::HtmlPlayedBody:
        return SetMemoText(ui.MemoPlayed, value.toString());
    case SettingKey::HtmlCurrentBody:
        return SetMemoText(ui.MemoCurrent, value.toString());
    case SettingKey::HtmlUpcomingBody:
        return SetMemoText(ui.MemoUpcoming, value.toString());
    case SettingKey::HtmlBottom:
        return SetMemoText(ui.MemoBottom, value.toString());
    case SettingKey::SkinDirectory:
        return SetText(ui.SkinsDirectoryEdit, value);
    case SettingKey::SkinName:
        m_skinManager->SetSkinName(value.toString());
        return;
    case SettingKey::SkinActive:
        m_skinManager->SetActive(value.toBool());
        return;
    }
}

void TFormMain::KeyLoaded(SettingKey key) {
    switch (key) {
    case SettingKey::ShoutcastDelay: {
        // Also when loading left the field as it was: the timer's design
        // interval is not the field's default.
        const QString delay = m_ui->edDelayShoutcast->text();
        if (IsWholeNumber(delay))
            edDelayShoutcastChange();
        return;
    }
    case SettingKey::RefreshInterval:
        dtRefreshIntervalChange();
        return;
    default:
        return;
    }
}

void TFormMain::ReportError(const QString &message) {
    ShowErrorBox(message, this);
}
