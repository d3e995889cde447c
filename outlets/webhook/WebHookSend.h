#pragma once

#include "WebHookRequest.h"

#include <QByteArray>
#include <QString>

#include <optional>

class HttpClient;

// The [WebHook] settings, read afresh at each attempt.
struct WebHookSettings {
    bool Active = false;
    QString URL;                            // http[s]://host[:port]/path?query, with placeholders
    QString Method = QStringLiteral("GET"); // GET or POST
    QString ContentType;       // POST: the body's type; it decides how values are encoded
    QString Body;              // POST: the body template
    QString Header;            // one extra "Name: value" line; a secret (stored protected)
    int Delay = 0;             // seconds after the change is read
    QString CertificateSHA256; // HTTPS: a certificate accepted by its fingerprint
};

// Where a filled URL points: the parts HttpClient takes.
struct WebHookTarget {
    bool tls = false;
    QString host;     // as written; an IPv6 address without its brackets
    QString portText; // empty: the scheme's own port
    QByteArray pathAndQuery;
};

// Splits a filled URL "http[s]://host[:port][/path][?query][#fragment]"; the
// fragment is dropped, bytes a request line cannot carry are percent-encoded.
// Nothing, with `error` set, for another scheme, an empty host or a user name
// in the URL (credentials belong in the header, which is kept protected).
std::optional<WebHookTarget> ParseWebHookUrl(const QString &url, QString &error);

// `text` with the header's value masked, and its last word too (the token of
// "Bearer <token>"), in every form MaskSecrets finds.
QString MaskWebHookHeader(const QString &text, const QString &header);

// How one call ended; `text` is the error line's text (masked, one line, cut).
struct WebHookOutcome {
    bool ok = false;
    QString text;
};

// Sends `song` once through `client`: the URL and body filled, the method,
// content type and header as set. A 2xx answer is success; anything else,
// redirects included (they are not followed), fails with the status line and
// the start of the body. Nothing is thrown, nothing is retried.
WebHookOutcome SendWebHook(HttpClient &client, const WebHookSettings &settings,
                           const WebHookSong &song);
