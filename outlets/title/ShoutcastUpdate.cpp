#include "ShoutcastUpdate.h"

#include "HttpClient.h"
#include "HttpRequest.h"
#include "IcecastAnswer.h"
#include "LocalTime.h"
#include "MessageSink.h"
#include "PasswordMask.h"

#include <exception>

namespace {

const QString ErrorPrefix = QStringLiteral("Error, can't connect to Shoutcast server! ");

// One request of an update: to one SID or mount.
struct Destination {
    QByteArray target;
    QString name; // for the result line when there are several, e.g. "mount /live"
};

// How one request ended, in the words of its result line.
struct RequestEnd {
    bool ok = false;
    bool serverUnreachable = false; // the rest of a list would fare no better
    QString errorText;
    bool serverText = false; // errorText is the server's own (status line, message)
};

RequestEnd JudgeShoutcast(const HttpGetResult &result) {
    switch (result.kind) {
    case HttpGetResult::Kind::Success:
    // Servers that take the update and hang up without answering count as a success.
    case HttpGetResult::Kind::ClosedEarly:
        return {true, false, {}, false};
    case HttpGetResult::Kind::HttpStatus:
        return {false, false, result.errorText, true};
    case HttpGetResult::Kind::Failure:
        break;
    }
    return {false, true, result.errorText, false};
}

RequestEnd JudgeIcecast(const HttpGetResult &result) {
    const IcecastVerdict verdict = JudgeIcecastAnswer(result.body);
    switch (result.kind) {
    case HttpGetResult::Kind::Success:
        if (verdict.confirmed)
            return {true, false, {}, false};
        if (verdict.message.isEmpty())
            return {false, false, QStringLiteral("The server did not confirm the update"), false};
        return {false, false, verdict.message, true};
    case HttpGetResult::Kind::HttpStatus:
        return {false, false, verdict.message.isEmpty() ? result.errorText : verdict.message, true};
    // Icecast always answers; a server that hangs up has not taken the update.
    case HttpGetResult::Kind::ClosedEarly:
        return {false, false, QStringLiteral("The server closed the connection without answering"),
                false};
    case HttpGetResult::Kind::Failure:
        break;
    }
    return {false, true, result.errorText, false};
}

// The requests of one update, or an error text when the settings allow none.
QList<Destination> Destinations(const ShoutcastSettings &settings, const QString &song,
                                QString &error) {
    QList<Destination> destinations;
    if (settings.ServerType == ShoutcastSettings::Icecast2) {
        if (settings.User.contains(u':')) {
            error = QStringLiteral("User field holds a colon, which HTTP Basic does not allow");
            return {};
        }
        const QStringList mounts = SplitListField(settings.Mount);
        if (mounts.isEmpty())
            error = QStringLiteral("Mount field is empty");
        for (QString mount : mounts) {
            // Icecast's mount names begin with "/"; "live" means "/live".
            if (!mount.startsWith(u'/'))
                mount.prepend(u'/');
            destinations.append(
                {IcecastRequestTarget(mount, song), QStringLiteral("mount ") + mount});
        }
        return destinations;
    }
    if (settings.ServerType != ShoutcastSettings::Shoutcast) {
        error = QStringLiteral("Server type %1 is not known (0 Shoutcast, 1 Icecast 2)")
                    .arg(settings.ServerType);
        return {};
    }
    const QStringList sids = settings.UseV2 ? SplitListField(settings.SID) : QStringList();
    // Version 1, or version 2 with an empty SID field: one request, the SID as typed.
    if (sids.isEmpty())
        return {{ShoutcastRequestTarget(settings, settings.SID, song), {}}};
    for (const QString &sid : sids)
        destinations.append(
            {ShoutcastRequestTarget(settings, sid, song), QStringLiteral("SID ") + sid});
    return destinations;
}

} // namespace

QStringList SplitListField(const QString &text) {
    QStringList items;
    for (const QString &item : text.split(u',')) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

QByteArray ShoutcastRequestTarget(const ShoutcastSettings &settings, const QString &sid,
                                  const QString &song) {
    QByteArray target = "/admin.cgi?";
    if (settings.UseV2)
        target += "sid=" + PercentEncodeValue(sid) + "&type=xml&";
    target += "pass=" + PercentEncodeValue(settings.Password) +
              "&mode=updinfo&song=" + PercentEncodeValue(song);
    return target;
}

QByteArray IcecastRequestTarget(const QString &mount, const QString &song) {
    return "/admin/metadata?mount=" + PercentEncodeValue(mount) +
           "&mode=updinfo&song=" + PercentEncodeValue(song) + "&charset=UTF-8";
}

QString MaskShoutcastPassword(const QString &text, const ShoutcastSettings &settings) {
    const QString &password = settings.Password;
    if (password.isEmpty())
        return text;
    // A server that echoes the request or the credentials shows the password
    // in whatever form it got or re-made (percent-encoded, lower-cased, as
    // character references, cut across lines), or as HTTP Basic's Base64.
    const QString basic = QString::fromLatin1(BasicAuthorization(settings.User, password).mid(6));
    return MaskSecrets(text, {password, basic});
}

void UpdateShoutcast(HttpClient &client, const ShoutcastSettings &settings, MessageSink &sink,
                     const QString &song) {
    QDateTime started = QDateTime::currentDateTime();
    const auto report = [&](const RequestEnd &outcome, const QString &name) {
        const QString suffix = name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name);
        OutletResult result{Outlet::TitleUpdate, Outcome::Success, started,
                            QDateTime::currentDateTime(), QString()};
        if (outcome.ok) {
            result.text = QStringLiteral("Shoutcast update, ok!") +
                          LongTimeText(result.ended.time()) + suffix;
        } else {
            // Masked before a server's text is folded and cut short, so no part
            // of the password is left.
            const QString masked = MaskShoutcastPassword(outcome.errorText, settings);
            result.outcome = Outcome::Failure;
            result.text =
                ErrorPrefix + (outcome.serverText ? ServerTextAsOneLine(masked) : masked) + suffix;
        }
        sink.Report(result);
        started = QDateTime::currentDateTime();
    };
    try {
        QString error;
        QList<Destination> destinations = Destinations(settings, song, error);
        if (!error.isEmpty()) {
            report({false, true, error, false}, {});
            return;
        }
        // A single destination needs no name in its line.
        if (destinations.size() == 1)
            destinations.first().name.clear();

        const bool icecast = settings.ServerType == ShoutcastSettings::Icecast2;
        const HttpEndpoint endpoint{settings.URL, settings.Port, settings.HTTPS,
                                    settings.CertificateSHA256};
        const QByteArray authorization = icecast
                                             ? BasicAuthorization(settings.User, settings.Password)
                                             : BasicAuthorization({}, {});
        std::optional<RequestEnd> unreachable;
        for (const Destination &destination : destinations) {
            if (unreachable) {
                report(*unreachable, destination.name);
                continue;
            }
            const HttpGetResult result = client.Get(endpoint, destination.target, authorization);
            const RequestEnd outcome = icecast ? JudgeIcecast(result) : JudgeShoutcast(result);
            report(outcome, destination.name);
            if (outcome.serverUnreachable)
                unreachable = outcome;
        }
    } catch (const std::exception &error) {
        // The client reports its failures as results; this is only out of memory and the like.
        report({false, true, QString::fromLocal8Bit(error.what()), false}, {});
    }
}
