/*
 * Maps outlets and outcomes to the names the window and the history file use, and sorts the
 * database worker's text messages into success, note or failure. HealthLogFile matches these same
 * names when it reads lines back, so renaming one here leaves older history lines unreadable.
 */
#include "HealthClassify.h"

#include <QRegularExpression>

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
    // Outlet::Window, and any value the switch does not handle, falls through to "Window" below.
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
    case Outcome::Skipped:
        return QStringLiteral("skipped");
    // Outcome::Note, and any value the switch does not handle, falls through to "note" below.
    case Outcome::Note:
        break;
    }
    return QStringLiteral("note");
}

Classified ClassifyDataBaseMessage(const QString &message) {
    // This matches "Record saved to DB" and, for example, "3 records saved to DB".
    static const QRegularExpression saved(QStringLiteral("^(Record|\\d+ records) saved to DB$"));
    if (saved.match(message).hasMatch())
        return {Outlet::Database, Outcome::Success};
    if (message == u"Connection parameter is changed" || message == u"Start test" ||
        message == u"Try connect to DataBase Server" || message == u"Try Check DB structure" ||
        message == u"Same airing as the last row: no second row" ||
        message.startsWith(u"Rows waiting for the database: ") ||
        (message.startsWith(u"The song queue ") && message.contains(u" can be written again: ")))
        return {Outlet::Database, Outcome::Note};
    // Any message not listed above counts as a failure, reworded messages included.
    return {Outlet::Database, Outcome::Failure};
}
