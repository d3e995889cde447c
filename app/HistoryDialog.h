#pragma once

#include <QDialog>

class OutletHealth;
class QPlainTextEdit;

// The history window: every result, error box and database message with its
// date and time, newest first, as text the user can select and copy. It
// follows the history while it is shown; it does not block the window.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // `health` must outlive the dialog.
    explicit HistoryDialog(OutletHealth &health, QWidget *parent = nullptr);

    // The text shown: one line per event (line breaks inside an event's text
    // shown as " / ").
    QString Text() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Fill();

    OutletHealth &m_health;
    QPlainTextEdit *m_view = nullptr;
};
