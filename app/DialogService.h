#pragma once

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

// Every box, file dialog and shell action of the window goes through this
// service, so tests can install one with pre-set answers.
class DialogService {
public:
    virtual ~DialogService() = default;

    // A box with the error icon and one OK button. Returns at once: the box
    // stays open beside the window, which keeps running (timers, uploads,
    // closing). While a box with the same title and text is open, a repeat
    // opens no second one.
    virtual void ShowError(QWidget *parent, const QString &title, const QString &text) = 0;
    // The same with the information icon.
    virtual void ShowInformation(QWidget *parent, const QString &title, const QString &text) = 0;
    // A modal question with Yes and No, No the default; true for Yes.
    virtual bool Confirm(QWidget *parent, const QString &title, const QString &text) = 0;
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
    bool Confirm(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> OpenFileName(QFileDialog &dialog) override;
    std::optional<QString> ExistingFolder(QWidget *parent, const QString &start) override;
    void OpenDocument(const QString &path) override;
};

// The service in use: the real dialogs unless SetDialogs installed another one.
DialogService &Dialogs();

// Installs `service` for the whole process (nullptr restores the real dialogs).
// The caller keeps ownership and must keep it alive while it is installed.
void SetDialogs(DialogService *service);

// Echoes `text` to standard error, then shows it through Dialogs(). Every box
// the program raises goes through these two, so a terminal or a service log
// sees what a box said even when nobody is at the screen.
void OpenErrorBox(QWidget *parent, const QString &title, const QString &text);
void OpenInformationBox(QWidget *parent, const QString &title, const QString &text);
