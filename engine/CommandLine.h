#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the program was asked to do on its command line.
struct CommandLine {
    bool headless = false;
    QString settingsPath;
    bool help = false;
    bool version = false;
    // Empty when the command line was understood; otherwise one line saying what
    // was wrong with it (no "oravine:" prefix, no hint).
    QString error;
};

// Reads `arguments` as QCoreApplication::arguments() gives them: the program's
// own name first, then its options. Understands --headless, --settings FILE,
// --settings=FILE, --help, -h and --version. An unknown option, a stray argument,
// a --settings without a file name or a second --settings sets `error`; the
// other fields then keep whatever was read before it.
CommandLine ParseCommandLine(const QStringList &arguments);

// The text of --help, ending with a line break.
QString UsageText();

// The text of --version: "oravine <version>" and a line break.
QString VersionText();

// Answers the requests that need no window and no settings: prints the error
// with a hint on standard error (exit code 2), the usage text or the version on
// standard output (exit code 0). Returns the exit code when the program should
// end here, nothing when it should start.
std::optional<int> AnswerWithoutStarting(const CommandLine &commandLine);
