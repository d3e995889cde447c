/*
 * Converts text between memo widgets and stored strings. Reading yields CRLF line ends. Writing
 * accepts CRLF, CR or LF and normalises them to LF before the text reaches the widget.
 */
#include "MemoText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {
// CRLF is replaced before lone CR, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
QString ToPlainLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

QString MemoText(const QPlainTextEdit *memo) {
    // toPlainText() would turn no-break spaces into blanks; templates keep them.
    QString text = memo->document()->toRawText();
    // Raw document text separates blocks with U+2029, so a two-line memo reads back as "a\r\nb".
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
    return text;
}

void SetMemoText(QPlainTextEdit *memo, const QString &text) {
    memo->setPlainText(ToPlainLineBreaks(text));
}

void SetMemoLines(QPlainTextEdit *memo, const QStringList &lines) {
    memo->setPlainText(ToPlainLineBreaks(lines.join(QLatin1Char('\n'))));
}

void AppendMemoLine(QPlainTextEdit *memo, const QString &line) {
    memo->appendPlainText(ToPlainLineBreaks(line));
}
