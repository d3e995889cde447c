#pragma once

#include <QString>

class HttpClient;
class MessageSink;

// The Shoutcast fields of the window, read afresh at each attempt.
struct ShoutcastSettings {
    QString URL;      // host name or address as typed, no scheme, port or path
    QString Port;     // as typed; empty means 80
    QString Password; // goes only into the request's "pass" value
    QString SID;      // used only with UseV2
    bool UseV2 = false;
};

// The path and query of the title update: "/admin.cgi?pass=..&mode=updinfo&song=.."
// (version 2: "sid=..&type=xml&" in front). Each value is percent-encoded.
QByteArray ShoutcastRequestTarget(const ShoutcastSettings &settings, const QString &song);

// `text` with the password masked as "*****": as typed, and percent-encoded
// as it goes into the request (upper- and lower-case hex digits), and its
// UTF-8 bytes read as Latin-1.
QString MaskShoutcastPassword(const QString &text, const QString &password);

// Sends `song` to the Shoutcast server once through `client` and reports the
// outcome to `sink`: on success the line "Shoutcast update, ok!" + time and
// the time in status panel 3; otherwise "Error, can't connect to Shoutcast
// server! " + the error text, the password masked. Nothing is thrown, nothing is retried.
void UpdateShoutcast(HttpClient &client, const ShoutcastSettings &settings, MessageSink &sink,
                     const QString &song);
