#include "ShoutcastUpdate.h"

#include "HttpClient.h"
#include "HttpRequest.h"
#include "LocalTime.h"
#include "MessageSink.h"
#include "PasswordMask.h"

#include <exception>

QByteArray ShoutcastRequestTarget(const ShoutcastSettings &settings, const QString &song) {
    QByteArray target = "/admin.cgi?";
    if (settings.UseV2)
        target += "sid=" + PercentEncodeValue(settings.SID) + "&type=xml&";
    target += "pass=" + PercentEncodeValue(settings.Password) +
              "&mode=updinfo&song=" + PercentEncodeValue(song);
    return target;
}

QString MaskShoutcastPassword(const QString &text, const QString &password) {
    if (password.isEmpty())
        return text;
    // A server that echoes the request in its status line or message shows the
    // password as it went out (percent-encoded), re-encoded with lower-case
    // digits, or decoded; our status line reads its UTF-8 bytes as Latin-1.
    const QString encoded = QString::fromLatin1(PercentEncodeValue(password));
    QString masked = text;
    for (const QString &form :
         {password, encoded, encoded.toLower(), QString::fromLatin1(password.toUtf8())})
        masked = MaskPassword(masked, form);
    return masked;
}

void UpdateShoutcast(HttpClient &client, const ShoutcastSettings &settings, MessageSink &sink,
                     const QString &song) {
    static const QString errorPrefix = QStringLiteral("Error, can't connect to Shoutcast server! ");
    HttpGetResult result;
    try {
        result = client.Get(settings.URL, settings.Port, ShoutcastRequestTarget(settings, song));
    } catch (const std::exception &error) {
        // The client reports its failures as results; this is only out of memory and the like.
        sink.AppendMessage(errorPrefix + MaskShoutcastPassword(QString::fromLocal8Bit(error.what()),
                                                               settings.Password));
        return;
    }

    switch (result.kind) {
    case HttpGetResult::Kind::Success:
    // Servers that take the update and hang up without answering count as a success.
    case HttpGetResult::Kind::ClosedEarly:
        sink.AppendMessage(QStringLiteral("Shoutcast update, ok!") + CurrentLongTimeText());
        sink.SetStatusPanel(3, CurrentLongTimeText());
        break;
    case HttpGetResult::Kind::HttpStatus:
    case HttpGetResult::Kind::Failure:
        sink.AppendMessage(errorPrefix +
                           MaskShoutcastPassword(result.errorText, settings.Password));
        break;
    }
}
