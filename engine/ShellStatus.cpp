/*
 * Builds the --status report from the history file. For each outlet in LitOutlets it finds the
 * latest success and latest failure in the history, decides the state from the outlet's switch and
 * from which of the two came last, and writes one line. StatusCommand gathers the inputs: the
 * settings, the history from the default folder, and the row count of the song queue beside the
 * settings file. Settings errors and a missing history file go to standard error as notes, and the
 * exit code is 1 when any active outlet is failing.
 */
#include "ShellStatus.h"

#include "HealthLogFile.h"
#include "SettingsEdit.h"
#include "SettingsSession.h"
#include "SettingsStore.h"
#include "SongQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

using K = SettingKey;

namespace {

// The switch that makes an outlet active; the playout log always is.
std::optional<SettingKey> SwitchOf(Outlet outlet) {
    // An outlet with no switch, the playout log or anything reaching default, has no off state and
    // is always treated as active.
    switch (outlet) {
    case Outlet::Ftp:
        return K::FtpUpload;
    case Outlet::TitleUpdate:
        return K::ShoutcastActive;
    case Outlet::Database:
        return K::DbAutoSave;
    case Outlet::WebHook:
        return K::WebHookActive;
    default:
        return std::nullopt;
    }
}

// The time is shown in the local zone, and newlines in the text become spaces so each outlet keeps
// to one output line.
QString Stamp(const HealthEvent &event) {
    return event.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(": ") + QString(event.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The rows waiting as the worker last told them in the history.
std::optional<qint64> WaitingFromHistory(const QList<HealthEvent> &history) {
    // The scan runs newest first, so the latest count wins; only Database events are matched. A
    // text "Rows waiting for the database: 12" gives 12.
    static const QRegularExpression waiting(
        QStringLiteral("^Rows waiting for the database: (\\d+)"));
    for (auto event = history.crbegin(); event != history.crend(); ++event) {
        if (event->outlet != Outlet::Database)
            continue;
        const QRegularExpressionMatch match = waiting.match(event->text);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}

} // namespace

StatusReport StationStatus(const QList<HealthEvent> &history, const SettingsStore &settings,
                           std::optional<qint64> waitingRows) {
    StatusReport report;
    for (const Outlet outlet : LitOutlets) {
        const HealthEvent *success = nullptr;
        const HealthEvent *failure = nullptr;
        // The history is walked in order and each match overwrites its pointer, so both end up at
        // this outlet's last success and last failure; notes and skipped events are ignored.
        for (const HealthEvent &event : history) {
            if (event.outlet != outlet)
                continue;
            if (event.outcome == Outcome::Success)
                success = &event;
            else if (event.outcome == Outcome::Failure)
                failure = &event;
        }
        const std::optional<SettingKey> on = SwitchOf(outlet);
        const bool active = !on || settings.Flag(*on);
        // The history is oldest first: of the two, the later one is the last attempt.
        const bool failing = failure && (!success || failure->when > success->when ||
                                         (failure->when == success->when && failure > success));
        // On equal times, `failing` compares the two pointers; both point into `history`, so the
        // one later in the list counts as the last attempt.
        QString state;
        // "off" wins even when the history ends in a failure; *on is safe here because !active
        // means `on` holds a switch.
        if (!active)
            state = QStringLiteral("off (%1=0)").arg(SettingPathName(*on));
        else if (!success && !failure)
            state = QStringLiteral("no result yet");
        else
            state = failing ? QStringLiteral("failing") : QStringLiteral("ok");
        // Only an active outlet whose last attempt failed clears passed; "no result yet" and "off"
        // both pass.
        if (active && failing)
            report.passed = false;
        QString line = OutletName(outlet) + QStringLiteral(": ") + state;
        line += QStringLiteral("; last success ") +
                (success ? Stamp(*success) : QStringLiteral("none"));
        line += QStringLiteral("; last failure ") +
                (failure ? Stamp(*failure) : QStringLiteral("none"));
        if (outlet == Outlet::Database) {
            // The count read from the queue file is preferred; without it the last count in the
            // history is used, and without either the line says "unknown".
            const std::optional<qint64> rows =
                waitingRows ? waitingRows : WaitingFromHistory(history);
            line += QStringLiteral("; rows waiting: ") +
                    (rows ? QString::number(*rows) : QStringLiteral("unknown"));
        }
        report.lines << line;
    }
    return report;
}

int StatusCommand(const QString &settingsPath) {
    SettingsSession session(settingsPath);
    session.Load();
    for (const QString &error : session.Errors())
        std::fputs(qPrintable(QStringLiteral("oravine: ") + error + QLatin1Char('\n')), stderr);
    // The history comes from the default state folder, not from beside the settings file.
    const HealthLogFile file(HealthLogFile::DefaultFolder());
    if (!QFileInfo::exists(file.Path()))
        std::fputs(qPrintable(QStringLiteral("oravine: no history in %1 yet\n")
                                  .arg(QDir::toNativeSeparators(file.Path()))),
                   stderr);
    // The queue beside the settings, where the worker keeps it.
    std::optional<qint64> waiting;
    // The queue file is looked for in the settings file's own folder.
    const QString queuePath = QFileInfo(settingsPath).absolutePath() + QLatin1Char('/') +
                              QLatin1String(SongQueue::FileName);
    if (QFileInfo::exists(queuePath)) {
        SongQueue queue(queuePath);
        // When the queue is missing or cannot be opened, `waiting` stays empty and StationStatus
        // falls back to the history.
        if (queue.Open(false))
            waiting = queue.Count();
    }
    const StatusReport report = StationStatus(file.ReadAll(), session.Store(), waiting);
    std::fputs(qPrintable(report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    return report.passed ? 0 : 1;
}
