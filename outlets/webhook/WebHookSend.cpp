/*
 * Turns the [WebHook] settings and a song into one HTTP request and its outcome. SendWebHook fills
 * the URL and splits it with ParseWebHookUrl into host, port and an encoded request target. It
 * then adds the method, the single header line and, for POST, the filled body, and hands the
 * message to HttpClient. Every failure line passes through MaskWebHookHeader before it leaves, so
 * the header's secret never shows. A server's text is then folded to one line.
 */
#include "WebHookSend.h"

#include "HttpClient.h"
#include "PasswordMask.h"
#include "ServerText.h"

#include <exception>

namespace {

// Of an answer's body only the start goes into the line.
constexpr qsizetype BodyShownChars = 200;

// Percent-encodes each UTF-8 byte that is a control character, a space, DEL or above 127, and
// keeps printable ASCII, "%" included. Sequences that are already encoded therefore stay as they
// are. For example, "/a b" gives "/a%20b" and "é" gives "%C3%A9".
QByteArray EncodeTargetBytes(const QString &text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

} // namespace

std::optional<WebHookTarget> ParseWebHookUrl(const QString &url, QString &error) {
    WebHookTarget target;
    const QString trimmed = url.trimmed();
    qsizetype rest = 0;
    // The scheme is matched in any case; rest is the length of the prefix, where the authority
    // starts.
    if (trimmed.startsWith(u"https://", Qt::CaseInsensitive)) {
        target.tls = true;
        rest = 8;
    } else if (trimmed.startsWith(u"http://", Qt::CaseInsensitive)) {
        rest = 7;
    } else {
        error = QStringLiteral("URL must begin with http:// or https://");
        return std::nullopt;
    }
    qsizetype end = rest;
    // The authority runs up to the first "/", "?" or "#", or to the end of the text.
    while (end < trimmed.size() && trimmed[end] != u'/' && trimmed[end] != u'?' &&
           trimmed[end] != u'#')
        ++end;
    const QString authority = trimmed.sliced(rest, end - rest);
    if (authority.contains(u'@')) {
        error = QStringLiteral("URL holds a user name; put credentials in the header field");
        return std::nullopt;
    }
    // A bracketed IPv6 literal holds colons that are not the port's, so only what follows "]" may
    // give a port. For example, "[::1]:8080" gives host "::1" and port text "8080".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            error = QStringLiteral("URL's host is not valid");
            return std::nullopt;
        }
        target.host = authority.sliced(1, close - 1);
        const QString after = authority.sliced(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':')) {
            error = QStringLiteral("URL's host is not valid");
            return std::nullopt;
        }
        target.portText = after.mid(1);
    } else {
        // Without brackets the first colon ends the host. The port text is taken as written and
        // not checked here.
        const qsizetype colon = authority.indexOf(u':');
        target.host = colon < 0 ? authority : authority.left(colon);
        target.portText = colon < 0 ? QString() : authority.mid(colon + 1);
    }
    if (target.host.isEmpty()) {
        error = QStringLiteral("URL has no host");
        return std::nullopt;
    }
    QString pathAndQuery = trimmed.sliced(end);
    const qsizetype hash = pathAndQuery.indexOf(u'#');
    if (hash >= 0)
        pathAndQuery.truncate(hash);
    if (!pathAndQuery.startsWith(u'/'))
        pathAndQuery.prepend(u'/');
    target.pathAndQuery = EncodeTargetBytes(pathAndQuery);
    return target;
}

QString MaskWebHookHeader(const QString &text, const QString &header) {
    // With no colon, indexOf gives -1, so mid(0) takes the whole line as the value.
    const qsizetype colon = header.indexOf(u':');
    const QString value = header.mid(colon + 1).trimmed();
    if (value.isEmpty())
        return text;
    QStringList secrets{value};
    // For "Bearer abc", "abc" is masked too, so the token is hidden wherever it appears without
    // its scheme. A one-word value adds no second entry.
    const QString lastWord = value.section(u' ', -1);
    if (lastWord != value && !lastWord.isEmpty())
        secrets.append(lastWord);
    return MaskSecrets(text, secrets);
}

WebHookOutcome SendWebHook(HttpClient &client, const WebHookSettings &settings,
                           const WebHookSong &song) {
    const auto failed = [&](const QString &text, bool fromServer) {
        // Masked before a server's text is folded and cut, so no part of the secret is left.
        const QString masked = MaskWebHookHeader(text, settings.Header);
        return WebHookOutcome{false, fromServer ? ServerTextAsOneLine(masked) : masked};
    };
    try {
        QString error;
        const std::optional<WebHookTarget> target =
            ParseWebHookUrl(FillWebHookUrl(settings.URL, song), error);
        if (!target)
            return failed(error, false);
        HttpMessage message;
        // The method is sent upper-cased. Only "POST" gets a content type and body below; any
        // other method goes without a body.
        message.method = settings.Method.trimmed().toUpper().toLatin1();
        message.target = target->pathAndQuery;
        if (!settings.Header.trimmed().isEmpty()) {
            const qsizetype colon = settings.Header.indexOf(u':');
            // colon <= 0 refuses a line with no colon and also one starting with ":", whose name
            // would be empty.
            if (colon <= 0)
                return failed(QStringLiteral("Header field is not one \"Name: value\" line"),
                              false);
            message.headerName = settings.Header.left(colon).trimmed().toLatin1();
            message.headerValue = settings.Header.mid(colon + 1).trimmed().toUtf8();
        }
        if (message.method == "POST") {
            // An empty content type sends text/plain, and BodyEncodingFor of the empty setting
            // then picks Plain, which matches it.
            message.contentType = settings.ContentType.trimmed().isEmpty()
                                      ? QByteArrayLiteral("text/plain; charset=utf-8")
                                      : settings.ContentType.trimmed().toUtf8();
            message.body =
                FillWebHookBody(settings.Body, BodyEncodingFor(settings.ContentType), song);
        }
        // The pin text goes into the endpoint as written; it is not parsed in this function.
        const HttpEndpoint endpoint{target->host, target->portText, target->tls,
                                    settings.CertificateSHA256};
        const HttpGetResult result = client.Send(endpoint, message);
        switch (result.kind) {
        case HttpGetResult::Kind::Success:
            return {true, {}};
        case HttpGetResult::Kind::HttpStatus: {
            QString text = result.errorText;
            // At most 4 * BodyShownChars bytes are decoded, since no UTF-8 sequence is longer than
            // four bytes. The text is then cut to BodyShownChars characters.
            const QString body =
                QString::fromUtf8(result.body.left(BodyShownChars * 4)).left(BodyShownChars);
            if (!body.trimmed().isEmpty())
                text += QStringLiteral(": ") + body;
            return failed(text, true);
        }
        // A web hook answers; a server that hangs up has not taken the call.
        case HttpGetResult::Kind::ClosedEarly:
            return failed(QStringLiteral("The server closed the connection without answering"),
                          false);
        case HttpGetResult::Kind::Failure:
            break;
        }
        // Only Failure reaches this line, and it carries the client's own error text.
        return failed(result.errorText, false);
    } catch (const std::exception &error) {
        // The client reports its failures as results; this is only out of memory and the like.
        return failed(QString::fromLocal8Bit(error.what()), false);
    }
}
