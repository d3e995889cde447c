#pragma once

#include "HealthEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsStore;

// oravine --status: how each outlet stands by the history file the window
// (and the program without one) writes. One line per outlet, the playout log
// first: "off", "ok", "failing" or "no result yet", then the last success and
// the last failure with their times and texts, and for the database the rows
// waiting. Passed when no active outlet's last result is a failure.
struct StatusReport {
    QStringList lines;
    bool passed = true;
};
// `waitingRows`: the rows in the database queue, when it can be read.
StatusReport StationStatus(const QList<HealthEvent> &history, const SettingsStore &settings,
                           std::optional<qint64> waitingRows);

// Reads the settings, the history and the queue, prints the lines on standard
// output; exit code 0 when passed, 1 otherwise.
int StatusCommand(const QString &settingsPath);
