#pragma once

#include "CommandLine.h"
#include "SettingsKeys.h"

#include <QString>

#include <cstdio>

// The commands that read and change the settings file: --list, --get, --set
// (with --set-file) and --set-password. Each returns its exit code; `out`
// takes the results, `err` the mistakes and notes.
int ListSettings(const QString &path, FILE *out, FILE *err);
int GetSetting(const QString &path, const QString &name, FILE *out, FILE *err);
int SetSettings(const QString &path, const QList<SettingAssignment> &assignments, FILE *err);
// Reads the password from `in`: without echo when it is a terminal, else its
// first line.
int SetPassword(const QString &path, const QString &outlet, FILE *in, FILE *err);

// The line a running copy shows after reading its settings again: "Settings
// read again from <path>: changed [FTP] Host, ..." or "...: no key changed".
QString ReloadReport(const QString &path, const QList<SettingKey> &taken);

// Tells the copy that runs with `path` (the lock names it) to read the
// settings again; a note on `err` says who was told, or who could not be.
void TellRunningCopy(const QString &path, FILE *err);
