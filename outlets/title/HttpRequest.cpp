/*
 * Builds request text and checks its pieces, with no sockets. PercentEncodeValue,
 * IsSafeHeaderToken, IsHeaderName and ParsePortText judge or prepare what the caller supplies.
 * HostHeaderValue and BasicAuthorization form header values that BuildGetRequest and BuildRequest
 * join into the wire form. The builders check nothing themselves, so every part must pass the
 * checks first.
 */
#include "HttpRequest.h"

namespace {

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

// Worked example: "a b/é" gives "a%20b%2F%C3%A9", since é is the UTF-8 bytes C3 A9. The reserve is
// the worst case, with every byte growing to three characters.
QByteArray PercentEncodeValue(const QString &value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (IsUnreserved(c)) {
            out += c;
        } else {
            // Going through unsigned char keeps bytes of 0x80 and above positive, so the shift and
            // mask index the 16-entry table in range. For example, 0xC3 gives 'C' then '3'.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

// Iterates UTF-16 units, so an empty text passes and is reported safe.
bool IsSafeHeaderToken(const QString &text) {
    for (const QChar c : text) {
        // Other_Control covers C0, DEL and C1; isSpace covers blanks and line separators.
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<quint16> ParsePortText(const QString &portText, quint16 defaultPort) {
    if (portText.isEmpty())
        return defaultPort;
    // Capping at five characters before summing keeps the int small (at most 99999). Leading zeros
    // pass, so "0080" gives 80, while "0", "+80" and "80 " are rejected.
    if (portText.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const QChar c : portText) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// Compares text, not numbers, so "0443" over TLS is not dropped. For example, host "example.org"
// with "8080" gives "example.org:8080".
QString HostHeaderValue(const QString &host, const QString &portText, bool tls) {
    if (portText.isEmpty() || portText == (tls ? u"443" : u"80"))
        return host;
    return host + u':' + portText;
}

QByteArray BasicAuthorization(const QString &user, const QString &password) {
    // Worked example: user "a" and password "b" encode "a:b" to give "Basic YTpi".
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

QByteArray BuildGetRequest(const QByteArray &target, const QString &hostHeader,
                           const QByteArray &authorization, const QByteArray &cookie) {
    QByteArray request;
    request.reserve(256 + target.size() + cookie.size());
    request += "GET " + target + " HTTP/1.1\r\n";
    request += "Host: " + hostHeader.toUtf8() + "\r\n";
    request += "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
    request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    request += "Authorization: " + authorization + "\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    return request;
}

// Only ASCII letters, digits and the listed symbols pass. A byte of 0x80 or above is always
// rejected.
bool IsHeaderName(const QByteArray &name) {
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// Content-Length counts the body's bytes and is sent only with a content type. Without a content
// type, the body is not appended at all.
QByteArray BuildRequest(const HttpMessage &message, const QString &hostHeader,
                        const QByteArray &cookie) {
    QByteArray request;
    request.reserve(256 + message.target.size() + cookie.size() + message.body.size());
    request += message.method + ' ' + message.target + " HTTP/1.1\r\n";
    request += "Host: " + hostHeader.toUtf8() + "\r\n";
    request += "Accept: */*\r\n";
    request += "User-Agent: Oravine\r\n";
    if (!message.headerName.isEmpty())
        request += message.headerName + ": " + message.headerValue + "\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    if (!message.contentType.isEmpty()) {
        request += "Content-Type: " + message.contentType + "\r\n";
        request += "Content-Length: " + QByteArray::number(message.body.size()) + "\r\n";
    }
    request += "\r\n";
    if (!message.contentType.isEmpty())
        request += message.body;
    return request;
}
