#include "CommandLine.h"

#include "OravineVersion.h"

#include <cstdio>

namespace {

const QString SettingsOption = QStringLiteral("--settings");

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments) {
    CommandLine line;
    bool settingsGiven = false;
    // Sets the settings file once; a second one would leave it unclear which
    // file the program reads and, above all, which one it overwrites.
    auto takeSettings = [&](const QString &file) {
        if (file.isEmpty())
            line.error = QStringLiteral("--settings needs a file name: --settings FILE");
        else if (settingsGiven)
            line.error = QStringLiteral("--settings is given twice; give one settings file");
        else
            line.settingsPath = file;
        settingsGiven = true;
    };
    for (qsizetype i = 1; i < arguments.size() && line.error.isEmpty(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--headless")) {
            line.headless = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == SettingsOption) {
            // An option in the file's place means the file was forgotten; a file
            // whose name begins with "-" can still be given as --settings=FILE.
            const bool hasFile =
                i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'));
            takeSettings(hasFile ? arguments.at(++i) : QString());
        } else if (argument.startsWith(SettingsOption + QLatin1Char('='))) {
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

QString UsageText() {
    return QStringLiteral(
        "Usage: oravine [--headless] [--settings FILE]\n"
        "       oravine --help | --version\n"
        "\n"
        "Publishes what a radio station is playing: watches the playout log and, at each\n"
        "change, uploads the playlist by FTP, updates the Shoutcast title and stores the\n"
        "song in MySQL/MariaDB. Without options it opens its window.\n"
        "\n"
        "Options:\n"
        "  --headless       run without a window, as the service does\n"
        "                   (systemctl --user enable --now oravine); set it up with the\n"
        "                   window first, the two share their settings\n"
        "  --settings FILE  keep the settings in FILE instead of Settings.ini\n"
        "  -h, --help       print this text and end\n"
        "  --version        print the version and end\n"
        "\n"
        "Settings.ini is kept beside the executable when that folder is writable, else\n"
        "in $XDG_CONFIG_HOME/oravine/ (~/.config/oravine/ when XDG_CONFIG_HOME is not\n"
        "set). The key that protects the stored passwords is settings.key in that same\n"
        "config folder.\n");
}

QString VersionText() {
    return QStringLiteral("oravine " ORAVINE_VERSION "\n");
}

std::optional<int> AnswerWithoutStarting(const CommandLine &commandLine) {
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "oravine: %s\nTry \"oravine --help\" for the options.\n",
                     qPrintable(commandLine.error));
        return 2;
    }
    if (commandLine.help || commandLine.version) {
        const QString text = commandLine.help ? UsageText() : VersionText();
        std::fputs(qPrintable(text), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}
