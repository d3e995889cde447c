/*
 * Turns the program's argument list into a CommandLine record and answers errors, --help and
 * --version before anything else starts. ParseCommandLine reads the arguments once, left to right,
 * and stops at the first error; its lambdas keep to one settings file, one command a run and the
 * Section/Key=value form. AnswerWithoutStarting then reads the record: an error goes to standard
 * error with exit code 2, help or version to standard output, and anything else lets the program
 * start. SettingsPathOf turns the chosen or default settings file into a full path, which
 * UsageText can name on its last line.
 */
#include "CommandLine.h"

#include "OravineVersion.h"
#include "SettingsLocation.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Used both for the exact "--settings" and for the "--settings=" prefix, so the two spellings
// cannot drift apart.
const QString SettingsOption = QStringLiteral("--settings");

// Names an earlier command in the "two commands" error. Set gives "--set" even when --set-file
// chose it, because both share ShellCommand::Set; None gives an empty string.
QString CommandOption(ShellCommand command) {
    switch (command) {
    case ShellCommand::List:
        return QStringLiteral("--list");
    case ShellCommand::Get:
        return QStringLiteral("--get");
    case ShellCommand::Set:
        return QStringLiteral("--set");
    case ShellCommand::SetPassword:
        return QStringLiteral("--set-password");
    case ShellCommand::Render:
        return QStringLiteral("--render");
    case ShellCommand::Check:
        return QStringLiteral("--check");
    case ShellCommand::Status:
        return QStringLiteral("--status");
    case ShellCommand::None:
        break;
    }
    return QString();
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments) {
    CommandLine line;
    bool settingsGiven = false;
    // Sets the settings file once; a second one would leave it unclear which
    // file the program reads and, above all, which one it overwrites.
    auto takeSettings = [&](const QString &file) {
        // An empty name comes from a missing file after "--settings" or from a bare "--settings=".
        if (file.isEmpty())
            line.error = QStringLiteral("--settings needs a file name: --settings FILE");
        else if (settingsGiven)
            line.error = QStringLiteral("--settings is given twice; give one settings file");
        else
            line.settingsPath = file;
        settingsGiven = true;
    };
    // One command a run: --set and --set-file are one command, the others
    // each their own.
    auto takeCommand = [&](ShellCommand command, const QString &option) {
        // Giving the same command again passes here, which is how --set and --set-file mix and
        // repeat. The --headless check covers --headless given before the command; the --headless
        // branch below covers it given after, so the order does not matter.
        if (line.command != ShellCommand::None && line.command != command)
            line.error = QStringLiteral("%1 and %2 are two commands; give one at a time")
                             .arg(CommandOption(line.command), option);
        else if (line.headless)
            line.error =
                QStringLiteral("%1 is a command of its own; it does not go with --headless")
                    .arg(option);
        // Set even when an error was just recorded; the loop ends at its next check, and the other
        // fields keep what was read.
        line.command = command;
    };
    // A following argument that starts with "-" is taken as the next option, not a value. For
    // «oravine --render --check», --render gets no file and --check then fails as a second
    // command.
    const auto hasValue = [&](qsizetype i) {
        return i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'));
    };
    // "Section/Key=value" split at its first "="; nothing without one.
    const auto assignment = [&](const QString &text, bool fromFile) {
        // Splits at the first "=": «Main/Port=21=x» gives name «Main/Port» and value «21=x». An
        // "=" at position 0 (empty name) or none at all (-1) is refused; an empty value after "="
        // is kept.
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            line.error =
                fromFile ? QStringLiteral("--set-file needs Section/Key=FILE, not \"%1\"").arg(text)
                         : QStringLiteral("--set needs Section/Key=value, not \"%1\"").arg(text);
            return;
        }
        line.assignments.append({text.left(equals), text.mid(equals + 1), fromFile});
    };
    // Starts at 1 to skip the program's own name, and stops at the first error, so the arguments
    // after it are never read.
    for (qsizetype i = 1; i < arguments.size() && line.error.isEmpty(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--headless")) {
            if (line.command != ShellCommand::None)
                line.error = QStringLiteral("%1 is a command of its own; it does not go with "
                                            "--headless")
                                 .arg(CommandOption(line.command));
            line.headless = true;
        } else if (argument == QLatin1String("--list")) {
            takeCommand(ShellCommand::List, argument);
        } else if (argument == QLatin1String("--check")) {
            takeCommand(ShellCommand::Check, argument);
        } else if (argument == QLatin1String("--status")) {
            takeCommand(ShellCommand::Status, argument);
        } else if (argument == QLatin1String("--render")) {
            takeCommand(ShellCommand::Render, argument);
            // The file is optional; without one, the record leaves renderFile empty.
            if (hasValue(i))
                line.renderFile = arguments.at(++i);
        } else if (argument == QLatin1String("--get")) {
            takeCommand(ShellCommand::Get, argument);
            // A second --get passes takeCommand as the same command, so a second key is caught by
            // keyName.
            if (!hasValue(i))
                line.error = QStringLiteral("--get needs a key: --get Section/Key");
            else if (!line.keyName.isEmpty())
                line.error = QStringLiteral("--get is given twice; give one key");
            else
                line.keyName = arguments.at(++i);
        } else if (argument == QLatin1String("--set")) {
            takeCommand(ShellCommand::Set, argument);
            if (!hasValue(i))
                line.error = QStringLiteral("--set needs at least one Section/Key=value");
            // Takes every argument up to the next option as an assignment: «--set A/x=1 B/y=2»
            // gives two.
            while (line.error.isEmpty() && hasValue(i))
                assignment(arguments.at(++i), false);
        } else if (argument == QLatin1String("--set-file")) {
            takeCommand(ShellCommand::Set, argument);
            // Takes exactly one file per --set-file; repeat the option to set more.
            if (!hasValue(i))
                line.error = QStringLiteral("--set-file needs Section/Key=FILE");
            else
                assignment(arguments.at(++i), true);
        } else if (argument == QLatin1String("--set-password")) {
            takeCommand(ShellCommand::SetPassword, argument);
            const QStringList outlets = {QStringLiteral("ftp"), QStringLiteral("shoutcast"),
                                         QStringLiteral("database"), QStringLiteral("webhook")};
            // The outlet is checked before it is consumed; on an error i is not advanced, but the
            // loop ends anyway.
            if (!hasValue(i) || !outlets.contains(arguments.at(i + 1)))
                line.error =
                    QStringLiteral("--set-password needs ftp, shoutcast, database or webhook");
            else if (!line.passwordOutlet.isEmpty())
                line.error = QStringLiteral("--set-password is given twice; set one at a time");
            else
                line.passwordOutlet = arguments.at(++i);
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Help and version only set flags and parsing goes on, so a later mistake still ends
            // in an error.
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == SettingsOption) {
            // An option in the file's place means the file was forgotten; a file
            // whose name begins with "-" can still be given as --settings=FILE.
            const bool hasFile =
                i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'));
            // An empty name here makes takeSettings record the missing-file error.
            takeSettings(hasFile ? arguments.at(++i) : QString());
        } else if (argument.startsWith(SettingsOption + QLatin1Char('='))) {
            // Everything after "=", so a file whose name starts with "-" can be given this way.
            takeSettings(argument.mid(SettingsOption.size() + 1));
        } else if (argument.startsWith(QLatin1Char('-'))) {
            line.error = QStringLiteral("unknown option \"%1\"").arg(argument);
        } else {
            line.error = QStringLiteral("unexpected argument \"%1\"; oravine takes options only")
                             .arg(argument);
        }
    }
    return line;
}

QString UsageText(const QString &settingsPath) {
    QString text = QStringLiteral(
        "Usage: oravine [--headless] [--settings FILE]\n"
        "       oravine [--settings FILE] COMMAND\n"
        "       oravine --help | --version\n"
        "\n"
        "Publishes what a radio station is playing: watches the playout log and, at each\n"
        "change, uploads the playlist by FTP, updates the Shoutcast or Icecast title and\n"
        "stores the song in MySQL/MariaDB. Without options it opens its window.\n"
        "\n"
        "Options:\n"
        "  --headless       run without a window, as the service does\n"
        "                   (systemctl --user enable --now oravine); the window and the\n"
        "                   commands below share its settings\n"
        "  --settings FILE  keep the settings in FILE instead of Settings.ini\n"
        "  -h, --help       print this text and end\n"
        "  --version        print the version and end\n"
        "\n"
        "Commands (each ends when done; a copy running with the same settings file\n"
        "takes a change at once):\n"
        "  --list                     print every key as Section/Key=value\n"
        "  --get Section/Key          print one key's value\n"
        "  --set Section/Key=VALUE... set one or more keys\n"
        "  --set-file Section/Key=FILE\n"
        "                             set a template or the replacement rules from FILE\n"
        "  --set-password ftp|shoutcast|database|webhook\n"
        "                             read a password (webhook: the header line) from\n"
        "                             standard input, store it protected\n"
        "  --render [FILE]            write the playlist as it would be published now\n"
        "  --check                    test every active outlet, one line per step\n"
        "  --status                   the latest result of each outlet, from the history\n"
        "\n"
        "Exit codes: 0 done (--check, --status: everything active works), 1 failed,\n"
        "2 a mistake on the command line or a value refused.\n"
        "\n"
        "Settings.ini is kept beside the executable when that folder is writable, else\n"
        "in $XDG_CONFIG_HOME/oravine/ (~/.config/oravine/ when XDG_CONFIG_HOME is not\n"
        "set). The key that protects the stored passwords is settings.key in that same\n"
        "config folder.\n");
    // Only a caller that knows the path gets the extra line; the default argument leaves it off.
    if (!settingsPath.isEmpty())
        text += QStringLiteral("This run's settings file: %1\n").arg(settingsPath);
    return text;
}

QString VersionText() {
    return QStringLiteral("oravine " ORAVINE_VERSION "\n");
}

std::optional<int> AnswerWithoutStarting(const CommandLine &commandLine) {
    // Checked before help, so «oravine --help --bogus» prints the error and exits with code 2.
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "oravine: %s\nTry \"oravine --help\" for the options.\n",
                     qPrintable(commandLine.error));
        return 2;
    }
    // When both are given, help wins and the version is not printed.
    if (commandLine.help || commandLine.version) {
        const QString text =
            commandLine.help ? UsageText(SettingsPathOf(commandLine)) : VersionText();
        std::fputs(qPrintable(text), stdout);
        // Exit code 1 when standard output cannot be flushed, such as a closed pipe, so a lost
        // text is not reported as done.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

QString SettingsPathOf(const CommandLine &commandLine) {
    // A relative path, given or default, is resolved against the current working directory.
    return QFileInfo(commandLine.settingsPath.isEmpty() ? DefaultSettingsPath()
                                                        : commandLine.settingsPath)
        .absoluteFilePath();
}
