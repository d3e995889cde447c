#include "DialogService.h"

#include "ConsoleEcho.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

namespace {

// The boxes open now, by title and text: a repeat of an open box is dropped,
// so an error that recurs on every tick cannot pile up boxes.
QHash<QString, QPointer<QMessageBox>> &OpenBoxes() {
    static QHash<QString, QPointer<QMessageBox>> boxes;
    return boxes;
}

// Never exec(): a box waiting in its own event loop inside a timer's handler
// would keep that timer from firing until someone clicks OK. Not modal either,
// so the window can still be closed (and the program ended) while it is open.
void ShowBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text) {
    const QString key = title + QChar(0) + text;
    const QPointer<QMessageBox> open = OpenBoxes().value(key);
    if (open && open->isVisible())
        return;
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // Log lines and server replies never decide markup, links or image loads.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    OpenBoxes().insert(key, box);
    QObject::connect(box, &QObject::destroyed, [key] {
        const QPointer<QMessageBox> entry = OpenBoxes().value(key);
        if (!entry)
            OpenBoxes().remove(key);
    });
    box->show();
}

} // namespace

void QtDialogService::ShowError(QWidget *parent, const QString &title, const QString &text) {
    ShowBox(QMessageBox::Critical, parent, title, text);
}

void QtDialogService::ShowInformation(QWidget *parent, const QString &title, const QString &text) {
    ShowBox(QMessageBox::Information, parent, title, text);
}

bool QtDialogService::Confirm(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogService::OpenFileName(QFileDialog &dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogService::ExistingFolder(QWidget *parent, const QString &start) {
    const QString folder = QFileDialog::getExistingDirectory(parent, QString(), start);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void QtDialogService::OpenDocument(const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {
DialogService *g_installed = nullptr;
}

DialogService &Dialogs() {
    static QtDialogService real;
    return g_installed ? *g_installed : real;
}

void SetDialogs(DialogService *service) {
    g_installed = service;
}

void OpenErrorBox(QWidget *parent, const QString &title, const QString &text) {
    EchoToConsole(text);
    Dialogs().ShowError(parent, title, text);
}

void OpenInformationBox(QWidget *parent, const QString &title, const QString &text) {
    EchoToConsole(text);
    Dialogs().ShowInformation(parent, title, text);
}
