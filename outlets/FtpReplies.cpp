/*
 * Parses FTP control-connection replies from a byte buffer and reads the "FEAT" reply into feature
 * flags. It also builds "PORT" arguments and checks command arguments and names. TakeReply removes
 * one whole reply from the front of the buffer. While the buffer holds only part of a reply, the
 * buffer is left untouched, so the caller can append the next bytes and call again.
 */
#include "FtpReplies.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The reply code at the front of `line`, or -1 when it has none. `separator`
// receives the character after the code (0 at the end of the line).
int LeadingCode(const QByteArray &line, char &separator) {
    // A code counts only when followed by a blank, "-" or the end of the line, so "2000 x" gives
    // -1.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return -1;
    separator = line.size() > 3 ? line[3] : '\0';
    if (separator != ' ' && separator != '-' && separator != '\0')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

QString DecodeLine(const QByteArray &bytes, bool utf8) {
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

ReplyScan TakeReply(QByteArray &buffer, bool utf8, FtpReply &reply) {
    reply = FtpReply();
    qsizetype start = 0;
    int code = -1;
    QStringList lines;
    // A first line "211-" opens a multi-line reply, which runs until a line with the same code and
    // a blank. "211-Features\r\n MLST\r\n211 End\r\n" gives Code 211 and Lines {"Features", "
    // MLST", "End"}; lines with no code or another code are kept whole.
    for (;;) {
        const qsizetype end = buffer.indexOf('\n', start);
        // Returning here removes nothing from the buffer, so a partly received reply is read again
        // from its start next time.
        if (end < 0)
            return ReplyScan::Incomplete;
        QByteArray line = buffer.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;

        char separator = 0;
        const int lineCode = LeadingCode(line, separator);
        if (code < 0) {
            if (lineCode < 0) {
                // Only the bad first line is removed; any bytes after it stay for the next call.
                reply.Lines = QStringList{DecodeLine(line, utf8)};
                buffer.remove(0, start);
                return ReplyScan::Malformed;
            }
            code = lineCode;
            lines << DecodeLine(line.mid(4), utf8);
            if (separator != '-')
                break;
            continue;
        }
        if (lineCode == code) {
            lines << DecodeLine(line.mid(4), utf8);
            if (separator != '-')
                break;
        } else {
            lines << DecodeLine(line, utf8);
        }
    }
    buffer.remove(0, start);
    reply.Code = code;
    reply.Lines = lines;
    return ReplyScan::Complete;
}

FtpFeatures ParseFeatures(const FtpReply &reply) {
    FtpFeatures features;
    if (reply.Code != 211)
        return features;
    // The first and last lines are the reply's own text; features lie between.
    for (qsizetype i = 1; i + 1 < reply.Lines.size(); ++i) {
        // Each feature line's first word is taken in upper case, so " mlst type*;size*;" gives
        // "MLST".
        const QString name = reply.Lines[i].trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        if (name == u"MLST" || name == u"MLSD")
            features.MachineListing = true;
        else if (name == u"UTF8")
            features.Utf8 = true;
    }
    return features;
}

QString PortArgument(quint32 ipv4, quint16 port) {
    // The address goes high byte first, then the port's high and low bytes: 0xC0A80001 with port
    // 5001 gives "192,168,0,1,19,137".
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg((ipv4 >> 24) & 0xFF)
        .arg((ipv4 >> 16) & 0xFF)
        .arg((ipv4 >> 8) & 0xFF)
        .arg(ipv4 & 0xFF)
        .arg(port >> 8)
        .arg(port & 0xFF);
}

bool IsSafeArgument(const QString &text) {
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

// Only a to z are folded, so other letters must match exactly.
bool SameNameAsciiCase(const QString &a, const QString &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i].unicode()) != AsciiUpper(b[i].unicode()))
            return false;
    }
    return true;
}
