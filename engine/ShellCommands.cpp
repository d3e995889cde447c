/*
 * Creates the QCoreApplication that the shell commands run under, works out the settings path from
 * the command line, and hands off to the one command asked for, returning that command's exit code
 * unchanged.
 */
#include "ShellCommands.h"

#include "CommandLine.h"
#include "SettingsCommands.h"
#include "SettingsLocation.h"
#include "ShellCheck.h"
#include "ShellRender.h"
#include "ShellStatus.h"

#include <QCoreApplication>

#include <cstdio>

int RunShellCommand(int &argc, char **argv, const CommandLine &commandLine) {
    QCoreApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Oravine"));
    // The path is worked out once, before the switch, so every command acts on the same settings
    // file.
    const QString path = SettingsPathOf(commandLine);
    switch (commandLine.command) {
    case ShellCommand::List:
        return ListSettings(path, stdout, stderr);
    case ShellCommand::Get:
        return GetSetting(path, commandLine.keyName, stdout, stderr);
    case ShellCommand::Set:
        // Only the commands that write make the settings folder first; --list, --get, --render,
        // --check and --status use what is already there.
        MakeSettingsFolder(path);
        return SetSettings(path, commandLine.assignments, stderr);
    case ShellCommand::SetPassword:
        MakeSettingsFolder(path);
        return SetPassword(path, commandLine.passwordOutlet, stdin, stderr);
    case ShellCommand::Render:
        return RenderCommand(path, commandLine.renderFile);
    case ShellCommand::Check:
        return CheckCommand(path);
    case ShellCommand::Status:
        return StatusCommand(path);
    case ShellCommand::None:
        break;
    }
    // ShellCommand::None, and any value the switch does not handle, ends here with exit code 2.
    return 2;
}
