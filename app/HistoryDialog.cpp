/*
 * Shows OutletHealth's history as read-only, selectable text in a non-modal dialog with Close and
 * "Copy all" buttons. Fill rebuilds the whole text from History() each time the dialog is shown
 * and on each Recorded signal while it is visible. A hidden dialog ignores Recorded and catches up
 * through showEvent the next time it opens.
 */
#include "HistoryDialog.h"

#include "OutletHealth.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

HistoryDialog::HistoryDialog(OutletHealth &health, QWidget *parent)
    : QDialog(parent)
    , m_health(health) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("Oravine history"));
    setModal(false);
    resize(720, 360);
    auto *layout = new QVBoxLayout(this);
    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("HistoryView"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *copy = buttons->addButton(QStringLiteral("&Copy all"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("btnCopyHistory"));
    layout->addWidget(buttons);
    // Close only closes this dialog; the strip keeps its pointer and shows the same dialog again
    // later.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_view->toPlainText()); });
    // Refilling only while visible avoids rebuilding text nobody sees; showEvent brings a hidden
    // dialog up to date.
    connect(&health, &OutletHealth::Recorded, this, [this] {
        if (isVisible())
            Fill();
    });
}

QString HistoryDialog::Text() const {
    return m_view->toPlainText();
}

void HistoryDialog::showEvent(QShowEvent *event) {
    // Filling before the base showEvent means the text is already in place when the dialog
    // appears.
    Fill();
    QDialog::showEvent(event);
}

void HistoryDialog::Fill() {
    // Compiled once. "\r\n" is listed first so a CRLF becomes a single " / " rather than two.
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(m_health.History().size()));
    for (const HealthEvent &event : m_health.History())
        lines << OutletHealth::LineOf(event).replace(lineBreaks, QStringLiteral(" / "));
    m_view->setPlainText(lines.join(u'\n'));
}
