// The window's side of Settings.ini: which control holds each key.
#include "FormMain.h"

#include "ErrorBox.h"
#include "MemoText.h"
#include "SkinManager.h"
#include "ui_FormMain.h"

#include <QSignalBlocker>

namespace {

// The control that holds a key, for keys kept in a text field, a check box or
// a memo; empty for the keys the window handles one by one. Saving and loading
// both go through here, so they cannot disagree about a key's control.
struct Control {
    QLineEdit *field = nullptr;
    QCheckBox *box = nullptr;
    QPlainTextEdit *memo = nullptr;
};

Control ControlOf(const Ui::TFormMain &ui, SettingKey key) {
    switch (key) {
    case SettingKey::FtpHost:
        return {.field = ui.edHostName};
    case SettingKey::FtpFolder:
        return {.field = ui.edFolder};
    case SettingKey::FtpPort:
        return {.field = ui.edPort};
    case SettingKey::FtpUserName:
        return {.field = ui.edUserName};
    case SettingKey::FtpPassword:
        return {.field = ui.edPassword};
    case SettingKey::FtpLogFile:
        return {.field = ui.edLogFile};
    case SettingKey::FtpUpload:
        return {.box = ui.chBoxFTPUpload};
    case SettingKey::ShoutcastActive:
        return {.box = ui.chBoxActiveShoutcast};
    case SettingKey::ShoutcastUrl:
        return {.field = ui.edURLShoutcast};
    case SettingKey::ShoutcastPort:
        return {.field = ui.edPortShoutcast};
    case SettingKey::ShoutcastDelay:
        return {.field = ui.edDelayShoutcast};
    case SettingKey::ShoutcastSid:
        return {.field = ui.edSID};
    case SettingKey::ShoutcastV2:
        return {.box = ui.cbUseV2};
    case SettingKey::ShoutcastPassword:
        return {.field = ui.edPasswordShoutcast};
    case SettingKey::OnlyCurrentPlayingSong:
        return {.box = ui.chBoxOnlyCurrentPlayingSong};
    case SettingKey::OutputMask:
        return {.field = ui.edOutputStr};
    case SettingKey::LogFilePath:
        return {.field = ui.edLogFilePath};
    case SettingKey::DbAutoSave:
        return {.box = ui.chbAutoSave};
    case SettingKey::DbServer:
        return {.field = ui.edDBServer};
    case SettingKey::DbDataBase:
        return {.field = ui.edDBDataBase};
    case SettingKey::DbUser:
        return {.field = ui.edDBUser};
    case SettingKey::DbPassword:
        return {.field = ui.edDBPassword};
    case SettingKey::DbPort:
        return {.field = ui.edDBPort};
    case SettingKey::ReplaceList:
        return {.memo = ui.MemoReplace};
    case SettingKey::HtmlHeader:
        return {.memo = ui.MemoHeader};
    case SettingKey::HtmlPlayedBody:
        return {.memo = ui.MemoPlayed};
    case SettingKey::HtmlCurrentBody:
        return {.memo = ui.MemoCurrent};
    case SettingKey::HtmlUpcomingBody:
        return {.memo = ui.MemoUpcoming};
    case SettingKey::HtmlBottom:
        return {.memo = ui.MemoBottom};
    case SettingKey::SkinDirectory:
        return {.field = ui.SkinsDirectoryEdit};
    case SettingKey::FormLeft:
    case SettingKey::FormTop:
    case SettingKey::FormWidth:
    case SettingKey::FormHeight:
    case SettingKey::Format:
    case SettingKey::Duration:
    case SettingKey::LastModified:
    case SettingKey::RefreshInterval:
    case SettingKey::SkinName:
    case SettingKey::SkinActive:
        return {};
    }
    return {};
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
    const Control control = ControlOf(ui, key);
    if (control.field)
        return control.field->text();
    if (control.box)
        return control.box->isChecked();
    if (control.memo)
        return MemoText(control.memo);
    switch (key) {
    case SettingKey::FormLeft:
        return pos().x();
    case SettingKey::FormTop:
        return pos().y();
    case SettingKey::FormWidth:
        return frameGeometry().width();
    case SettingKey::FormHeight:
        return frameGeometry().height();
    case SettingKey::Format:
        return ui.cmbFormat->currentIndex();
    case SettingKey::Duration:
        return ui.DTDuration->time();
    case SettingKey::LastModified:
        return m_state.LastModifiedDate;
    case SettingKey::RefreshInterval:
        return ui.dtRefreshInterval->time();
    case SettingKey::SkinName:
        return m_skinManager->SkinName();
    case SettingKey::SkinActive:
        return m_skinManager->Active();
    default:
        return {};
    }
}

void TFormMain::SetValue(SettingKey key, const QVariant &value) {
    Ui::TFormMain &ui = *m_ui;
    const Control control = ControlOf(ui, key);
    // setText and setChecked run the change handler only when the value really changes.
    if (control.field)
        return control.field->setText(value.toString());
    if (control.box)
        return control.box->setChecked(value.toBool());
    if (control.memo)
        return SetMemoText(control.memo, value.toString());
    switch (key) {
    case SettingKey::FormLeft:
        move(value.toInt(), pos().y());
        return;
    case SettingKey::FormTop:
        move(pos().x(), value.toInt());
        return;
    case SettingKey::FormWidth:
        m_outerSize.setWidth(value.toInt());
        ApplyOuterSize();
        return;
    case SettingKey::FormHeight:
        m_outerSize.setHeight(value.toInt());
        ApplyOuterSize();
        return;
    case SettingKey::Format: {
        const int index = value.toInt();
        ui.cmbFormat->setCurrentIndex(index >= 0 && index < ui.cmbFormat->count() ? index : -1);
        return;
    }
    case SettingKey::Duration:
        ui.DTDuration->setTime(value.toTime());
        return;
    case SettingKey::LastModified:
        m_state.LastModifiedDate = value.toDouble();
        return;
    case SettingKey::RefreshInterval: {
        // Setting a picker runs no handler; KeyLoaded runs it in any case.
        const QSignalBlocker blocker(ui.dtRefreshInterval);
        ui.dtRefreshInterval->setTime(value.toTime());
        return;
    }
    case SettingKey::SkinName:
        m_skinManager->SetSkinName(value.toString());
        return;
    case SettingKey::SkinActive:
        m_skinManager->SetActive(value.toBool());
        return;
    default:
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

void TFormMain::ApplyOuterSize() {
    // The stored size includes the frame; the frame is known once the window is
    // shown, so showEvent applies the stored size again.
    const QSize frame = frameGeometry().size() - size();
    resize(m_outerSize.width() >= 0 ? m_outerSize.width() - frame.width() : width(),
           m_outerSize.height() >= 0 ? m_outerSize.height() - frame.height() : height());
}

void TFormMain::ReportError(const QString &message) {
    ShowErrorBox(message, this);
}
