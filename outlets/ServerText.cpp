#include "ServerText.h"

QString ServerTextAsOneLine(QString text) {
    // No line break or escape sequence from a server may split the line or
    // reach the terminal that shows standard error.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.isSpace())
            c = u' ';
    }
    text = text.simplified();
    if (text.size() > MaxServerTextLength)
        text = text.left(MaxServerTextLength - 3) + QStringLiteral("...");
    return text;
}
