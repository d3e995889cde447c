#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Building an HTTP/1.1 GET request: pure functions, no sockets.

// Percent-encodes one query value: its UTF-8 bytes, ASCII letters, digits and
// "-._~" kept, every other byte as "%XX" with upper-case hex digits.
QByteArray PercentEncodeValue(const QString &value);

// True when `text` can go into a header line as it stands: no spaces, no
// control characters (CR, LF, ...), no other white space.
bool IsSafeHeaderToken(const QString &text);

// The TCP port of a Port field: empty means `defaultPort` (80, or 443 over
// TLS); otherwise ASCII digits only, 1..65535. Anything else gives nullopt.
std::optional<quint16> ParsePortText(const QString &portText, quint16 defaultPort = 80);

// The Host line's value: the host as typed, plus ":" and the port text unless
// that is empty or the scheme's own port ("80", or "443" over TLS).
QString HostHeaderValue(const QString &host, const QString &portText, bool tls = false);

// The Authorization line's value for HTTP Basic: "Basic " + Base64 of the
// UTF-8 bytes of user, ":" and password. Empty user and password give "Basic Og==".
QByteArray BasicAuthorization(const QString &user, const QString &password);

// The whole request: "GET <target> HTTP/1.1", then Host, Accept, User-Agent,
// Authorization and, when `cookie` is not empty, Cookie; then the empty line.
// The caller has checked every part for control characters.
QByteArray BuildGetRequest(const QByteArray &target, const QString &hostHeader,
                           const QByteArray &authorization, const QByteArray &cookie);

// A request of the web hook's kind: any method, an optional extra header line
// and, with a content type, a body.
struct HttpMessage {
    QByteArray method = "GET";
    QByteArray target;      // path and query, percent-encoded
    QByteArray headerName;  // one extra header line; empty: none
    QByteArray headerValue; //
    QByteArray contentType; // empty: no body is sent
    QByteArray body;
};

// True when `name` is an HTTP header name (letters, digits and "!#$%&'*+-.^_`|~").
bool IsHeaderName(const QByteArray &name);

// The whole request: "<method> <target> HTTP/1.1", then Host, Accept, User-Agent,
// the extra header line, Cookie when `cookie` is not empty, Content-Type and
// Content-Length when there is a content type; then the empty line and the body.
// The caller has checked every part for control characters.
QByteArray BuildRequest(const HttpMessage &message, const QString &hostHeader,
                        const QByteArray &cookie);
