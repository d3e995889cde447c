#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;

// oravine --check: the settings as the file gives them, then the playout log
// read and rendered, then every active outlet tested the way its Test button
// does it. One line per step ("<part>: <step>: ok", or "...: failed: <why>"
// for the step that ended that part); an outlet that is off says so.
// Changes nothing listeners see: no playlist is published, no title sent, no
// row stored (a test file is stored and deleted on the FTP server, and the
// database's table is made when it is missing, as the Test buttons do).
struct CheckResult {
    QStringList lines;
    bool passed = true;
};
CheckResult CheckStation(const SettingsStore &settings);

// Runs the check for the settings file and prints its lines on standard
// output; exit code 0 when everything active works, 1 otherwise.
int CheckCommand(const QString &settingsPath);
