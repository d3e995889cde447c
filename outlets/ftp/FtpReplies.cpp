/*
 * Helpers for the FTP control connection: reading FEAT, EPSV and PASV replies, building PORT
 * arguments, checking command arguments, wording data-connection errors and comparing names with
 * ASCII-only case folding. Each function works only from its arguments and keeps no state.
 */
#include "FtpReplies.h"

#include <QRegularExpression>

namespace {

// Only a to z are folded, so any other letter, accented ones included, must match exactly.
char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

FtpFeatures ParseFeatures(const FtpReply &reply) {
    FtpFeatures features;
    if (reply.code != 211)
        return features;
    // The first and last lines are the reply's own text; features lie between.
    for (qsizetype i = 1; i + 1 < reply.lines.size(); ++i) {
        // Only the first word of each line counts, so " MLST type*;size*;" gives "MLST"; the word
        // is upper-cased before comparing.
        const QString name = reply.lines[i].trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        if (name == u"MLST" || name == u"MLSD")
            features.machineListing = true;
        else if (name == u"UTF8")
            features.utf8 = true;
    }
    return features;
}

QString PortArgument(quint32 ipv4, quint16 port) {
    // Example: ipv4 0xC0A80001 and port 6446 give "192,168,0,1,25,46", since 6446 = 25 * 256 + 46.
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg((ipv4 >> 24) & 0xFF)
        .arg((ipv4 >> 16) & 0xFF)
        .arg((ipv4 >> 8) & 0xFF)
        .arg(ipv4 & 0xFF)
        .arg(port >> 8)
        .arg(port & 0xFF);
}

std::optional<quint16> EpsvPort(const FtpReply &reply) {
    if (reply.code != 229)
        return std::nullopt;
    static const QRegularExpression form(
        QStringLiteral("\\(([\\x21-\\x7E])\\1\\1(\\d{1,5})\\1\\)"));
    const auto match = form.match(reply.Text());
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(2).toInt();
    // Five digits can exceed 65535, as "99999" does, and port 0 cannot be connected to.
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

std::optional<quint16> PasvPort(const FtpReply &reply) {
    if (reply.code != 227)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral(
        "(?<!\\d)(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})(?!\\d)"));
    const auto match = form.match(reply.Text());
    if (!match.hasMatch())
        return std::nullopt;
    for (int i = 1; i <= 6; ++i) {
        if (match.captured(i).toInt() > 255)
            return std::nullopt;
    }
    // Example: "(10,0,0,5,19,137)" gives 19 * 256 + 137 = 5001.
    const int port = match.captured(5).toInt() * 256 + match.captured(6).toInt();
    if (port < 1)
        return std::nullopt;
    return quint16(port);
}

bool IsSafeArgument(const QString &text) {
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

QString LimitText(int ms) {
    // Example: 60000 gives "60 s", while 1500 gives "1500 ms".
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

QString NoDataConnectionText(int limitMs, const QString &serverAddress,
                             const QStringList &refused) {
    if (refused.isEmpty())
        return QStringLiteral("The server did not open the data connection within %1")
            .arg(LimitText(limitMs));
    return QStringLiteral("Refused a data connection from %1 (not the server's address %2); the "
                          "server did not open one within %3")
        .arg(refused.join(QStringLiteral(", ")), serverAddress, LimitText(limitMs));
}

QString RefusedDataConnectionText(const QString &serverAddress, const QStringList &refused,
                                  const QString &serverText) {
    return QStringLiteral("Refused a data connection from %1 (not the server's address %2); the "
                          "server then answered: %3")
        .arg(refused.join(QStringLiteral(", ")), serverAddress, serverText);
}

bool SameNameAsciiCase(const QString &a, const QString &b) {
    // The comparison goes unit by unit, so names of different lengths never match.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i].unicode()) != AsciiUpper(b[i].unicode()))
            return false;
    }
    return true;
}
