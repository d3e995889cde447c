// The window's side of the settings: which control holds each key, and the
// binding between the controls and the engine's settings store.
#include "FormMain.h"

#include "CodePage.h"
#include "Engine.h"
#include "ErrorBox.h"
#include "FtpClient.h"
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
    case SettingKey::DbOneRowPerAiring:
        return {.box = ui.chbOneRowPerAiring};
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
    case SettingKey::FtpPassive:
        return {.box = ui.chBoxPassive};
    case SettingKey::FtpCertificateSha256:
        return {.field = ui.edFtpCertificate};
    case SettingKey::FtpSafeReplace:
        return {.box = ui.chBoxSafeReplace};
    case SettingKey::FtpKeyFile:
        return {.field = ui.edFtpKeyFile};
    case SettingKey::ShoutcastMount:
        return {.field = ui.edMount};
    case SettingKey::ShoutcastUser:
        return {.field = ui.edUserShoutcast};
    case SettingKey::ShoutcastHttps:
        return {.box = ui.chBoxHTTPS};
    case SettingKey::ShoutcastCertificateSha256:
        return {.field = ui.edShoutcastCertificate};
    case SettingKey::HtmlEscape:
        return {.box = ui.chBoxEscapeHtml};
    case SettingKey::WebHookActive:
        return {.box = ui.chBoxActiveWebHook};
    case SettingKey::WebHookUrl:
        return {.field = ui.edWebHookUrl};
    case SettingKey::WebHookContentType:
        return {.field = ui.edWebHookContentType};
    case SettingKey::WebHookBody:
        return {.memo = ui.MemoWebHookBody};
    case SettingKey::WebHookHeader:
        return {.field = ui.edWebHookHeader};
    case SettingKey::WebHookCertificateSha256:
        return {.field = ui.edWebHookCertificate};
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
    case SettingKey::WatchLog:
    case SettingKey::FtpEncryption:
    case SettingKey::ShoutcastServerType:
    case SettingKey::ShoutcastResendMinutes:
    case SettingKey::CodePage:
    case SettingKey::WebHookMethod:
    case SettingKey::WebHookDelay:
    case SettingKey::Count:
        return {};
    }
    return {};
}

// Shows item `index` of `box`, or no item for a number it has none for. The
// store keeps that number, so the outlet names it and saving keeps it.
void ShowItem(QComboBox *box, int index) {
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

} // namespace

void TFormMain::BindControls() {
    Ui::TFormMain &ui = *m_ui;
    SettingsStore &store = m_engine->Settings();
    // Controls -> store, at every change the user (or the program) makes.
    for (const SettingInfo &info : SettingTable()) {
        const SettingKey key = info.key;
        const Control control = ControlOf(ui, key);
        if (control.field)
            connect(control.field, &QLineEdit::textChanged, this,
                    [&store, key](const QString &text) { store.SetValue(key, text); });
        else if (control.box)
            connect(control.box, &QCheckBox::toggled, this,
                    [&store, key](bool checked) { store.SetValue(key, checked); });
        else if (QPlainTextEdit *memo = control.memo)
            connect(memo, &QPlainTextEdit::textChanged, this,
                    [&store, key, memo] { store.SetValue(key, MemoText(memo)); });
    }
    connect(ui.cmbFormat, &QComboBox::currentIndexChanged, this,
            [&store](int index) { store.SetValue(SettingKey::Format, index); });
    ui.cmbCodePage->addItems(CodePage::OfferedNames());
    connect(ui.cmbCodePage, &QComboBox::currentTextChanged, this,
            [&store](const QString &name) { store.SetValue(SettingKey::CodePage, name); });
    connect(ui.DTDuration, &QTimeEdit::timeChanged, this,
            [&store](QTime time) { store.SetValue(SettingKey::Duration, time); });
    connect(ui.dtRefreshInterval, &QTimeEdit::timeChanged, this,
            [&store](QTime time) { store.SetValue(SettingKey::RefreshInterval, time); });
    connect(ui.cmbEncryption, &QComboBox::currentIndexChanged, this,
            [&store](int index) { store.SetValue(SettingKey::FtpEncryption, index); });
    // Only the user's own choice proposes SSH's port: a loaded file keeps
    // the port it holds.
    connect(ui.cmbEncryption, &QComboBox::activated, this, [&ui](int index) {
        if (index == int(FtpEncryption::Sftp) && ui.edPort->text() == QStringLiteral("21"))
            ui.edPort->setText(QStringLiteral("22"));
    });
    connect(ui.cmbServerType, &QComboBox::currentIndexChanged, this,
            [&store](int index) { store.SetValue(SettingKey::ShoutcastServerType, index); });
    connect(ui.seResendMinutes, &QSpinBox::valueChanged, this,
            [&store](int minutes) { store.SetValue(SettingKey::ShoutcastResendMinutes, minutes); });
    connect(ui.cmbWebHookMethod, &QComboBox::currentTextChanged, this,
            [&store](const QString &method) { store.SetValue(SettingKey::WebHookMethod, method); });
    connect(ui.seWebHookDelay, &QSpinBox::valueChanged, this,
            [&store](int seconds) { store.SetValue(SettingKey::WebHookDelay, seconds); });

    // Store -> controls: the loaded settings, and any change made elsewhere.
    connect(&store, &SettingsStore::Changed, this,
            [this](SettingKey key) { RunGuarded([this, key] { ShowSetting(key); }, this); });
    for (const SettingInfo &info : SettingTable())
        ShowSetting(info.key);
}

void TFormMain::ShowSetting(SettingKey key) {
    Ui::TFormMain &ui = *m_ui;
    const QVariant value = m_engine->Settings().Value(key);
    const Control control = ControlOf(ui, key);
    // Setting a control to what it holds runs nothing; a real change runs its
    // handlers (and echoes back into the store, which ignores an equal value).
    if (control.field) {
        if (control.field->text() != value.toString())
            control.field->setText(value.toString());
        return;
    }
    if (control.box)
        return control.box->setChecked(value.toBool());
    if (control.memo) {
        if (MemoText(control.memo) != value.toString())
            SetMemoText(control.memo, value.toString());
        return;
    }
    if (!value.isValid())
        return; // the window's place and size, until the file gives them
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
    case SettingKey::Duration: {
        const QSignalBlocker blocker(ui.DTDuration);
        ui.DTDuration->setTime(value.toTime());
        return;
    }
    case SettingKey::RefreshInterval: {
        // The engine sets the timer from the store itself.
        const QSignalBlocker blocker(ui.dtRefreshInterval);
        ui.dtRefreshInterval->setTime(value.toTime());
        return;
    }
    case SettingKey::FtpEncryption:
        ShowItem(ui.cmbEncryption, value.toInt());
        return;
    case SettingKey::ShoutcastServerType:
        ShowItem(ui.cmbServerType, value.toInt());
        EnableShoutcastFields();
        return;
    case SettingKey::ShoutcastResendMinutes: {
        // Beyond the box's range the timer counts the same as the box shows;
        // the stored number stays as it was.
        const QSignalBlocker blocker(ui.seResendMinutes);
        ui.seResendMinutes->setValue(value.toInt());
        return;
    }
    case SettingKey::CodePage: {
        // A name spelt otherwise than offered, or one this version does not
        // know (the engine reports it and uses windows-1252), is listed as it
        // is stored, so a save keeps it until the user picks another.
        const QString name = value.toString();
        int index = ui.cmbCodePage->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            ui.cmbCodePage->addItem(name);
            index = ui.cmbCodePage->count() - 1;
        }
        ui.cmbCodePage->setCurrentIndex(index);
        return;
    }
    case SettingKey::WebHookMethod: {
        // A method typed into the file is listed as it is, so a save keeps
        // it (the call then says what is allowed).
        const QString method = value.toString();
        int index = ui.cmbWebHookMethod->findText(method, Qt::MatchExactly);
        if (index < 0) {
            ui.cmbWebHookMethod->addItem(method);
            index = ui.cmbWebHookMethod->count() - 1;
        }
        ui.cmbWebHookMethod->setCurrentIndex(index);
        return;
    }
    case SettingKey::WebHookDelay: {
        const QSignalBlocker blocker(ui.seWebHookDelay);
        ui.seWebHookDelay->setValue(value.toInt());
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

void TFormMain::StoreWindowState() {
    SettingsStore &store = m_engine->Settings();
    // The store echoes these back to ShowSetting, which must find them as they are.
    m_outerSize = frameGeometry().size();
    store.SetValue(SettingKey::FormLeft, pos().x());
    store.SetValue(SettingKey::FormTop, pos().y());
    store.SetValue(SettingKey::FormWidth, frameGeometry().width());
    store.SetValue(SettingKey::FormHeight, frameGeometry().height());
    store.SetValue(SettingKey::SkinName, m_skinManager->SkinName());
    store.SetValue(SettingKey::SkinActive, m_skinManager->Active());
}

void TFormMain::ApplyOuterSize() {
    // The stored size includes the frame; the frame is known once the window is
    // shown, so showEvent applies the stored size again.
    const QSize frame = frameGeometry().size() - size();
    resize(m_outerSize.width() >= 0 ? m_outerSize.width() - frame.width() : width(),
           m_outerSize.height() >= 0 ? m_outerSize.height() - frame.height() : height());
}
