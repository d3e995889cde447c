#pragma once

#include <QString>
#include <QStringList>

// `text` with every occurrence of `password` replaced by "*****", for error
// texts that reach message boxes and logs. An empty password changes nothing.
// Servers echo what they received re-encoded, so an occurrence is found
// whatever the case of its letters, with any character in any of the forms
// a server may echo it in: itself, percent-encoded (either hex case, as
// UTF-8 or, below 256, as Latin-1), "+" for a blank, an HTML/XML character
// reference (numeric, decimal or hex, or &amp; &lt; &gt; &quot; &apos;), or
// its UTF-8 bytes read as Latin-1; a line break (CR, LF, with the blanks and
// tabs that follow it) anywhere inside it is part of the occurrence.
QString MaskPassword(const QString &text, const QString &password);

// MaskPassword for each of `secrets` in turn.
QString MaskSecrets(const QString &text, const QStringList &secrets);
