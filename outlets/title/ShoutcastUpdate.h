#pragma once

#include <QString>
#include <QStringList>

class HttpClient;
class MessageSink;

// The [Shoutcast] settings, read afresh at each attempt.
struct ShoutcastSettings {
    // The kinds of server the title update speaks to ("ServerType").
    static constexpr int Shoutcast = 0; // version 1, or version 2 with UseV2
    static constexpr int Icecast2 = 1;

    QString URL;      // host name or address as typed, no scheme, port or path
    QString Port;     // as typed; empty means 80 (443 with HTTPS)
    QString Password; // Shoutcast: the "pass" value; Icecast: the Basic password
    QString SID;      // Shoutcast v2 only: one stream number or a comma-separated list
    bool UseV2 = false;
    // Each later field has a default, so settings that name only the five
    // above update a Shoutcast server exactly as before.
    int ServerType = Shoutcast;
    QString Mount = QStringLiteral("/stream"); // Icecast only: one mount or a comma-separated list
    QString User = QStringLiteral("source");   // Icecast only: the Basic user name
    bool HTTPS = false;
    QString CertificateSHA256 = {}; // HTTPS: a certificate accepted by its fingerprint; empty: none
    int ResendMinutes = 0;          // for ShoutcastResendTimer; not read by UpdateShoutcast
};

// The items of a comma-separated list field, each trimmed; empty items are dropped.
QStringList SplitListField(const QString &text);

// The path and query of the Shoutcast title update:
// "/admin.cgi?pass=..&mode=updinfo&song=.." (version 2: "sid=..&type=xml&" in
// front, with `sid`). Each value is percent-encoded.
QByteArray ShoutcastRequestTarget(const ShoutcastSettings &settings, const QString &sid,
                                  const QString &song);

// The path and query of the Icecast 2 title update:
// "/admin/metadata?mount=..&mode=updinfo&song=..&charset=UTF-8", values percent-encoded.
QByteArray IcecastRequestTarget(const QString &mount, const QString &song);

// `text` with the password masked as "*****" in every form MaskPassword
// finds, and the Base64 form of user and password (HTTP Basic) too.
QString MaskShoutcastPassword(const QString &text, const ShoutcastSettings &settings);

// Sends `song` to the server once through `client` and reports the outcome to
// `sink`, one result per request: on success the line "Shoutcast update, ok!"
// + its end time; otherwise "Error, can't connect to Shoutcast server! " + the
// error text, the password masked. With a list of SIDs (Shoutcast v2) or
// mounts (Icecast) each gets the update in turn and a line of its own, which
// then names it. Once one of them cannot reach the server at all, the rest are
// not sent and get that error too, so a dead server holds the caller for one
// time limit only. Nothing is thrown, nothing is retried.
void UpdateShoutcast(HttpClient &client, const ShoutcastSettings &settings, MessageSink &sink,
                     const QString &song);
