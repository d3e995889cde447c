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

// The TCP port of a Port field: empty means 80; otherwise ASCII digits only,
// 1..65535. Anything else gives nullopt.
std::optional<quint16> ParsePortText(const QString &portText);

// The Host line's value: the host as typed, plus ":" and the port text unless
// that is "80" or empty.
QString HostHeaderValue(const QString &host, const QString &portText);

// The whole request: "GET <target> HTTP/1.1", then Host, Accept, User-Agent,
// Authorization (Basic with empty user and password) and, when `cookie` is not
// empty, Cookie; then the empty line. The caller has checked every part for
// control characters.
QByteArray BuildGetRequest(const QByteArray &target, const QString &hostHeader,
                           const QByteArray &cookie);
