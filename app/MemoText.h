#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;

// The memo's whole text with its line breaks as CR LF, characters unchanged
// (no-break spaces stay as they are).
QString MemoText(const QPlainTextEdit *memo);

// Replaces the memo's text; CR LF, lone CR and lone LF all start a new line.
void SetMemoText(QPlainTextEdit *memo, const QString &text);

// Replaces the memo's content with `lines` (entries may hold line breaks).
void SetMemoLines(QPlainTextEdit *memo, const QStringList &lines);

// Adds one line at the end of the memo.
void AppendMemoLine(QPlainTextEdit *memo, const QString &line);
