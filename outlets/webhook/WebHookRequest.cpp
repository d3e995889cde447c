/*
 * Fills the web hook's URL and body templates with a song's values, each encoded for where it
 * lands. Both go through Fill, which scans the template once and passes each value through an
 * encoder. The URL gets percent-encoding; for the body, the encoder is the one BodyEncodingFor
 * picks from the content type.
 */
#include "WebHookRequest.h"

#include "JsonFeed.h"

#include <QUrl>

#include <array>
#include <functional>

namespace {

QString SecondsText(const WebHookSong &song) {
    // A duration that DurationSeconds cannot read leaves %seconds empty rather than failing the
    // call.
    const std::optional<qint64> seconds = DurationSeconds(song.duration);
    return seconds ? QString::number(*seconds) : QString();
}

// One pass over `text`: each placeholder (compared without regard to ASCII
// case) gives way to encode(value); everything else is copied.
QString Fill(const QString &text, const WebHookSong &song,
             const std::function<QString(const QString &)> &encode) {
    // Names are tried in this order and the first prefix match wins. No name is a prefix of
    // another, so "%titles" gives the title followed by "s".
    const std::array<std::pair<QLatin1StringView, QString>, 4> values = {{
        {QLatin1StringView("%artist"), song.artist},
        {QLatin1StringView("%title"), song.title},
        {QLatin1StringView("%duration"), song.duration},
        {QLatin1StringView("%seconds"), SecondsText(song)},
    }};
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // A "%" that starts no name, as in "100%", fails every test below and is copied as it is.
        // The scan then moves on by one character.
        if (text[i] == u'%') {
            for (const auto &[name, value] : values) {
                if (QStringView(text).sliced(i).startsWith(name, Qt::CaseInsensitive)) {
                    out.append(encode(value));
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.append(text[i++]);
    }
    return out;
}

QString Percent(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

WebHookBodyEncoding BodyEncodingFor(const QString &contentType) {
    // Parameters such as "; charset=utf-8" do not change the kind.
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    // For example, "Application/LD+JSON; charset=utf-8" becomes "application/ld+json" and counts
    // as JSON.
    if (type == u"application/json" || type.endsWith(u"+json"))
        return WebHookBodyEncoding::Json;
    if (type == u"application/x-www-form-urlencoded")
        return WebHookBodyEncoding::Form;
    return WebHookBodyEncoding::Plain;
}

QString FillWebHookUrl(const QString &urlTemplate, const WebHookSong &song) {
    return Fill(urlTemplate, song, Percent);
}

QByteArray FillWebHookBody(const QString &bodyTemplate, WebHookBodyEncoding encoding,
                           const WebHookSong &song) {
    switch (encoding) {
    case WebHookBodyEncoding::Json:
        // The first and last characters of JsonString's result are dropped, leaving only the
        // escaped content. The template must then supply the surrounding quotes itself.
        return Fill(bodyTemplate, song,
                    [](const QString &v) { return JsonString(v).mid(1).chopped(1); })
            .toUtf8();
    case WebHookBodyEncoding::Form:
        return Fill(bodyTemplate, song,
                    [](const QString &v) {
                        // Form encoding writes a space as "+"; a "+" of the value
                        // is already "%2B".
                        return Percent(v).replace(QStringLiteral("%20"), QStringLiteral("+"));
                    })
            .toUtf8();
    case WebHookBodyEncoding::Plain:
        break;
    }
    return Fill(bodyTemplate, song, [](const QString &v) { return v; }).toUtf8();
}
