#pragma once

#include <QByteArray>
#include <QString>

// Filling the web hook's URL and body for one song: pure functions, no
// sockets. The placeholders %artist, %title, %duration and %seconds (letters in
// any case) are replaced in one pass, left to right; a value put in is not
// searched again, so an artist "%title" stays that text.

// The song the web hook announces, as the log gives it.
struct WebHookSong {
    QString artist;
    QString title;
    QString duration; // as written in the log ("03:25")
};

// How values are written into the body, chosen by the content type: a JSON
// type ("application/json" or any "+json") escapes them as a JSON string's
// content, "application/x-www-form-urlencoded" form-encodes them, any other
// type puts them in as they are.
enum class WebHookBodyEncoding { Plain, Json, Form };

WebHookBodyEncoding BodyEncodingFor(const QString &contentType);

// The URL with every placeholder replaced by its percent-encoded UTF-8 value
// (letters, digits and "-._~" kept), so a title holding "&", "#", "/" or a
// space cannot change the request's shape.
QString FillWebHookUrl(const QString &urlTemplate, const WebHookSong &song);

// The body, as UTF-8, with every placeholder replaced as `encoding` says:
// JSON-escaped (quotes, backslashes, control characters; a lone surrogate as
// U+FFFD), form-encoded (space as "+", the rest as in the URL) or as it is.
QByteArray FillWebHookBody(const QString &bodyTemplate, WebHookBodyEncoding encoding,
                           const WebHookSong &song);
