#pragma once

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

// Every modal box, file dialog and shell action of the window goes through this
// service, so tests can install one with pre-set answers and never block on a
// modal dialog.
class DialogService {
public:
    virtual ~DialogService() = default;

    // A modal box with the error icon and one OK button; returns when it is closed.
    virtual void ShowError(QWidget *parent, const QString &title, const QString &text) = 0;
    // A modal box with the information icon and one OK button.
    virtual void ShowInformation(QWidget *parent, const QString &title, const QString &text) = 0;
    // Runs the open-file dialog; the chosen file's full path, or nothing when cancelled.
    virtual std::optional<QString> OpenFileName(QFileDialog &dialog) = 0;
    // A folder chooser starting at `start`; the chosen folder, or nothing when cancelled.
    virtual std::optional<QString> ExistingFolder(QWidget *parent, const QString &start) = 0;
    // Shows a local file in the program the user associates with its type.
    virtual void OpenDocument(const QString &path) = 0;
};

// The real dialogs.
class QtDialogService final : public DialogService {
public:
    void ShowError(QWidget *parent, const QString &title, const QString &text) override;
    void ShowInformation(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> OpenFileName(QFileDialog &dialog) override;
    std::optional<QString> ExistingFolder(QWidget *parent, const QString &start) override;
    void OpenDocument(const QString &path) override;
};

// The service in use: the real dialogs unless SetDialogs installed another one.
DialogService &Dialogs();

// Installs `service` for the whole process (nullptr restores the real dialogs).
// The caller keeps ownership and must keep it alive while it is installed.
void SetDialogs(DialogService *service);
