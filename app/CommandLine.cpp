/*
 * Turns main()'s arguments into a CommandLine and supplies the help and version texts. Parsing
 * stops at the first error and keeps the fields already set.
 */
#include "CommandLine.h"

CommandLine ParseCommandLine(const QStringList &arguments) {
    CommandLine line;
    // Starts at 1 to skip the program's name. Words without two leading dashes, such as Qt's
    // single-dash options and their values, are passed over.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--headless") {
            line.headless = true;
        } else if (argument == u"--help" || argument == u"-h") {
            line.help = true;
        } else if (argument == u"--version") {
            line.version = true;
        } else if (argument == u"--settings") {
            // A missing or empty next argument is an error. Otherwise ++i takes it as the path, so
            // the loop never reads it as an option.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                line.error = QStringLiteral("--settings needs the path of a settings file");
                return line;
            }
            line.settingsPath = arguments.at(++i);
        } else if (argument.startsWith(u"--settings=")) {
            // 11 is the length of "--settings=", so "--settings=a.ini" gives "a.ini".
            line.settingsPath = argument.mid(11);
            if (line.settingsPath.isEmpty()) {
                line.error = QStringLiteral("--settings needs the path of a settings file");
                return line;
            }
        } else if (argument.startsWith(u"--")) {
            // This is checked last, so the known long options above match first. Any other word
            // with two leading dashes, even a bare "--", is an error.
            line.error = QStringLiteral("Unknown option %1").arg(argument);
            return line;
        }
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: oravine [--headless] [--settings FILE]\n"
        "Publishes the playlist of a playout log by FTP, to a Shoutcast server and to a\n"
        "database.\n"
        "\n"
        "  --headless       run without a window (no display needed); results and\n"
        "                   errors go to standard error; SIGTERM or SIGINT saves the\n"
        "                   settings and ends it\n"
        "  --settings FILE  use FILE instead of Settings.ini beside the program (or in\n"
        "                   ~/.config/oravine/ when the program's folder is not writable)\n"
        "  --help           show this text\n"
        "  --version        show the version\n");
}

QString VersionText() {
    // ORAVINE_VERSION must be a string literal, because it is joined to the text at compile time.
    return QStringLiteral("Oravine " ORAVINE_VERSION);
}
