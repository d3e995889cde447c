#pragma once

#include <QString>

// Longer server texts are cut there and end with "...".
inline constexpr qsizetype MaxServerTextLength = 200;

// A text from a server (a status line, a message, an FTP reply) made fit for
// one line of the message area and the terminal: white space and control
// characters (line breaks, escape sequences, BEL, backspace, DEL) folded into
// single blanks, at most MaxServerTextLength characters. A password in it
// must be masked before, so that no part of it survives the cut.
QString ServerTextAsOneLine(QString text);
