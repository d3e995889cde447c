#pragma once

#include <QString>
#include <QStringList>

#include <QList>

#include <optional>

// A command answered from a shell and ended, without running a station.
enum class ShellCommand { None, List, Get, Set, SetPassword, Render, Check, Status };

// One "Section/Key=value" of --set, or "Section/Key=FILE" of --set-file.
struct SettingAssignment {
    QString name;
    QString value;
    bool fromFile = false;

    bool operator==(const SettingAssignment &) const = default;
};

// What the program was asked to do on its command line.
struct CommandLine {
    bool headless = false;
    QString settingsPath;
    bool help = false;
    bool version = false;
    ShellCommand command = ShellCommand::None;
    // --get: the key's name as written.
    QString keyName;
    // --set and --set-file, in the order given.
    QList<SettingAssignment> assignments;
    // --set-password: ftp, shoutcast or database.
    QString passwordOutlet;
    // --render FILE; empty: standard output.
    QString renderFile;
    // Empty when the command line was understood; otherwise one line saying what
    // was wrong with it (no "oravine:" prefix, no hint).
    QString error;
};

// Reads `arguments` as QCoreApplication::arguments() gives them: the program's
// own name first, then its options. Understands --headless, --settings FILE,
// --settings=FILE, --help, -h, --version and the shell commands --list,
// --get KEY, --set KEY=VALUE..., --set-file KEY=FILE, --set-password OUTLET,
// --render [FILE], --check and --status (--set and --set-file may be given
// together and repeated). An unknown option, a stray argument, a --settings
// without a file name or a second --settings, an option without its value, two
// different commands or a command with --headless sets `error`; the other
// fields then keep whatever was read before it.
CommandLine ParseCommandLine(const QStringList &arguments);

// The text of --help, ending with a line break; with `settingsPath`, a last
// line names the settings file this run uses.
QString UsageText(const QString &settingsPath = QString());

// The settings file the command line names, or the default one, as a full path.
QString SettingsPathOf(const CommandLine &commandLine);

// The text of --version: "oravine <version>" and a line break.
QString VersionText();

// Answers the requests that need no window and no settings: prints the error
// with a hint on standard error (exit code 2), the usage text or the version on
// standard output (exit code 0). Returns the exit code when the program should
// end here, nothing when it should start.
std::optional<int> AnswerWithoutStarting(const CommandLine &commandLine);
