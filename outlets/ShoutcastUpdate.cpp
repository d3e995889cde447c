#include "ShoutcastUpdate.h"

#include "HttpClient.h"
#include "HttpRequest.h"
#include "LocalTime.h"
#include "MessageSink.h"

#include <exception>

QByteArray ShoutcastRequestTarget(const ShoutcastSettings &settings, const QString &song) {
    QByteArray target = "/admin.cgi?";
    if (settings.UseV2)
        target += "sid=" + PercentEncodeValue(settings.SID) + "&type=xml&";
    target += "pass=" + PercentEncodeValue(settings.Password) +
              "&mode=updinfo&song=" + PercentEncodeValue(song);
    return target;
}

void UpdateShoutcast(HttpClient &client, const ShoutcastSettings &settings, MessageSink &sink,
                     const QString &song) {
    static const QString errorPrefix = QStringLiteral("Error, can't connect to Shoutcast server! ");
    HttpGetResult result;
    try {
        result = client.Get(settings.URL, settings.Port, ShoutcastRequestTarget(settings, song));
    } catch (const std::exception &error) {
        // The client reports its failures as results; this is only out of memory and the like.
        sink.AppendMessage(errorPrefix + QString::fromLocal8Bit(error.what()));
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
        sink.AppendMessage(errorPrefix + result.errorText);
        break;
    }
}
