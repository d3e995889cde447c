#include "DialogService.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

void QtDialogService::ShowError(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

void QtDialogService::ShowInformation(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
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
