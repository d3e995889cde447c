#include "HealthClassify.h"

#include "DurationText.h"
#include "LogText.h"
#include "OravineError.h"
#include "ReplaceList.h"
#include "SongLine.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool IsBadDuration(const QString &message) {
    return message == u"Invalid Timespan format" || message == u"Timespan element too long";
}

bool IsTooLarge(const QString &message) {
    return message.startsWith(u"The playout log ") && message.contains(u" is too large");
}

// The number of the first song line whose duration, after the replacement
// rules, cannot be read; 0 when every line reads or the file cannot be read.
// The reader stops at that line, so it is the one its message is about.
qsizetype BadDurationLine(const QString &path, const QString &replaceList) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    try {
        const LogText text(file.readAll());
        qsizetype line = 1;
        for (qsizetype pos = text.Begin(); !text.AtEnd(pos); ++line) {
            const qsizetype end = text.LineEnd(pos);
            if (end != pos) {
                const SongFields fields = CutSongLine(text.Decode(pos, end));
                try {
                    DurationTicks(ApplyReplaceList(fields.durationText, replaceList));
                } catch (const OravineError &) {
                    return line;
                }
            }
            pos = text.NextLine(end);
        }
    } catch (const OravineError &) {
        // Broken UTF-8: no line to name.
    }
    return 0;
}

} // namespace

QString OutletName(Outlet outlet) {
    switch (outlet) {
    case Outlet::PlayoutLog:
        return QStringLiteral("Playout log");
    case Outlet::Ftp:
        return QStringLiteral("FTP");
    case Outlet::TitleUpdate:
        return QStringLiteral("Title update");
    case Outlet::Database:
        return QStringLiteral("Database");
    case Outlet::WebHook:
        return QStringLiteral("Web hook");
    case Outlet::Window:
        break;
    }
    return QStringLiteral("Window");
}

QString OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success:
        return QStringLiteral("ok");
    case Outcome::Failure:
        return QStringLiteral("failed");
    case Outcome::Note:
        break;
    }
    return QStringLiteral("note");
}

Classified ClassifyResultLine(const QString &line) {
    // The FTP outlet names SFTP in its lines when it publishes that way.
    if (line.startsWith(u"FTP update, ok!") || line.startsWith(u"SFTP update, ok!"))
        return {Outlet::Ftp, Outcome::Success};
    if (line.startsWith(u"Error, can't connect to FTP server!") ||
        line.startsWith(u"Can't connect to FTP server!") ||
        line.startsWith(u"Error, can't connect to SFTP server!") ||
        line.startsWith(u"Can't connect to SFTP server!"))
        return {Outlet::Ftp, Outcome::Failure};
    if (line.startsWith(u"Shoutcast update, ok!"))
        return {Outlet::TitleUpdate, Outcome::Success};
    if (line.startsWith(u"Error, can't connect to Shoutcast server!"))
        return {Outlet::TitleUpdate, Outcome::Failure};
    if (line.startsWith(u"Web hook, ok!"))
        return {Outlet::WebHook, Outcome::Success};
    if (line.startsWith(u"Error, web hook failed!"))
        return {Outlet::WebHook, Outcome::Failure};
    return {Outlet::Window, Outcome::Note};
}

Classified ClassifyDataBaseMessage(const QString &message) {
    static const QRegularExpression saved(QStringLiteral("^(Record|\\d+ records) saved to DB$"));
    if (saved.match(message).hasMatch())
        return {Outlet::Database, Outcome::Success};
    if (message == u"Connection parameter is changed" || message == u"Start test" ||
        message == u"Try connect to DataBase Server" || message == u"Try Check DB structure" ||
        message == u"Same airing as the last row: no second row" ||
        message.startsWith(u"Rows waiting for the database: ") ||
        (message.startsWith(u"The song queue ") && message.contains(u" can be written again: ")))
        return {Outlet::Database, Outcome::Note};
    return {Outlet::Database, Outcome::Failure};
}

Classified ClassifyCycleError(const QString &message) {
    if (message.startsWith(u"Cannot open file \"") || IsBadDuration(message) ||
        IsTooLarge(message) || message.startsWith(u"No mapping for the Unicode character") ||
        message.startsWith(u"The replacement rules in ") ||
        message.startsWith(u"Not enough memory to read the playout log"))
        return {Outlet::PlayoutLog, Outcome::Failure};
    if (message == u"Invalid characters in path" ||
        message.endsWith(u"is not a valid integer value"))
        return {Outlet::Ftp, Outcome::Failure};
    return {Outlet::Window, Outcome::Failure};
}

QString LogPathProblem(const QString &path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("not found");
    if (info.isDir())
        return QStringLiteral("is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    return QString();
}

QString LogProblemText(const QString &message, const QString &path, const QString &replaceList) {
    if (IsBadDuration(message)) {
        const qsizetype line = BadDurationLine(path, replaceList);
        return line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(message) : message;
    }
    if (IsTooLarge(message))
        return QStringLiteral("too large");
    if (message.startsWith(u"Cannot open file \"")) {
        const QString problem = LogPathProblem(path);
        return problem.isEmpty() ? QStringLiteral("cannot be read") : problem;
    }
    return message;
}
