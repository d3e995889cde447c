/*
 * Table-driven tests of ParseCommandLine: each case gives the arguments after the program's name
 * and the CommandLine fields expected back, either the plain options (headless, settings path,
 * help, version, error text) or a shell command with its Section/Key assignments and its one extra
 * value. The first element of the list is always dropped as the program's name, so every case
 * prepends one. A case with a mistake still states the fields read around it, so a wrong partial
 * result shows up too.
 */
#include "CommandLine.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Fields are checked even beside an error: "--settings=a.ini --settings b.ini" keeps "a.ini" with
// the twice-given error, and "--help --bogus" keeps help true.
TEST(CommandLine, ReadsEachOptionAndNamesEveryMistake) {
    struct Case {
        QStringList arguments; // after the program's name
        bool headless;
        const char *settings;
        bool help;
        bool version;
        // Compared through QString::fromUtf8, so "" here must match an empty error string from the
        // parser.
        const char *error; // empty when the line is understood
    };
    const Case cases[] = {
        {{}, false, "", false, false, ""},
        {{u"--headless"_qs}, true, "", false, false, ""},
        {{u"--settings"_qs, u"/srv/radio/Settings.ini"_qs},
         false,
         "/srv/radio/Settings.ini",
         false,
         false,
         ""},
        {{u"--settings=/srv/radio/Settings.ini"_qs, u"--headless"_qs},
         true,
         "/srv/radio/Settings.ini",
         false,
         false,
         ""},
        // Only the first "=" separates; a name beginning with "-" is taken in this form.
        {{u"--settings=-a=b.ini"_qs}, false, "-a=b.ini", false, false, ""},
        {{u"--settings"_qs, u"Mein Sender.ini"_qs}, false, "Mein Sender.ini", false, false, ""},
        {{u"-h"_qs}, false, "", true, false, ""},
        {{u"--help"_qs}, false, "", true, false, ""},
        {{u"--headless"_qs, u"--version"_qs}, true, "", false, true, ""},
        {{u"--settings"_qs},
         false,
         "",
         false,
         false,
         "--settings needs a file name: --settings FILE"},
        {{u"--settings="_qs},
         false,
         "",
         false,
         false,
         "--settings needs a file name: --settings FILE"},
        // The option after --settings is not taken for its file.
        {{u"--settings"_qs, u"--headless"_qs},
         false,
         "",
         false,
         false,
         "--settings needs a file name: --settings FILE"},
        {{u"--settings=a.ini"_qs, u"--settings"_qs, u"b.ini"_qs},
         false,
         "a.ini",
         false,
         false,
         "--settings is given twice; give one settings file"},
        {{u"--headles"_qs}, false, "", false, false, "unknown option \"--headles\""},
        {{u"--Headless"_qs}, false, "", false, false, "unknown option \"--Headless\""},
        {{u"-v"_qs}, false, "", false, false, "unknown option \"-v\""},
        {{u"--help=1"_qs}, false, "", false, false, "unknown option \"--help=1\""},
        {{u"--settingsfile"_qs}, false, "", false, false, "unknown option \"--settingsfile\""},
        {{u"Settings.ini"_qs},
         false,
         "",
         false,
         false,
         "unexpected argument \"Settings.ini\"; oravine takes options only"},
        // A mistake is reported even when help was asked for first.
        {{u"--help"_qs, u"--bogus"_qs}, false, "", true, false, "unknown option \"--bogus\""},
    };
    for (const Case &c : cases) {
        // A full path as the name shows that the first element is dropped whatever it holds, not
        // matched against a known program name.
        const CommandLine line =
            ParseCommandLine(QStringList{u"/usr/bin/oravine"_qs} + c.arguments);
        // The joined arguments name the failing case, e.g. "--settings Mein Sender.ini"; the join
        // blurs a space inside one argument into two.
        const std::string what = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(line.headless, c.headless) << what;
        EXPECT_EQ(line.settingsPath, QString::fromUtf8(c.settings)) << what;
        EXPECT_EQ(line.help, c.help) << what;
        EXPECT_EQ(line.version, c.version) << what;
        EXPECT_EQ(line.error, QString::fromUtf8(c.error)) << what;
    }
}

// Each list here starts at the name itself, with nothing prepended.
TEST(CommandLine, TheProgramsOwnNameIsNotAnArgument) {
    EXPECT_EQ(ParseCommandLine({u"oravine"_qs}).error, QString());
    // An empty list, without even a name, reads as a line with no mistake.
    EXPECT_EQ(ParseCommandLine({}).error, QString());
    // "--headless" stands in the name's place here, so only "--version" is read and headless stays
    // false.
    EXPECT_TRUE(ParseCommandLine({u"--headless"_qs, u"--version"_qs}).version);
    EXPECT_FALSE(ParseCommandLine({u"--headless"_qs, u"--version"_qs}).headless);
}

} // namespace

namespace {

// Shell commands share the CommandLine struct with the plain options; each case fills in only the
// members its command uses.
TEST(CommandLine, ReadsTheShellCommandsAndTheirValues) {
    struct Case {
        QStringList arguments; // after the program's name
        ShellCommand command;
        // The third member is true only for values given through --set-file; "FTP/Host=a=b" splits
        // at the first "=", keeping "a=b" as the value, and "FTP/Host=" gives an empty value.
        QList<SettingAssignment> assignments;
        // Only one of the three can apply to a command, so one column serves them all; the loop
        // below picks the field to compare by the command.
        const char *other; // --get's key, --set-password's outlet or --render's file
        const char *error;
    };
    const Case cases[] = {
        {{u"--list"_qs}, ShellCommand::List, {}, "", ""},
        {{u"--settings"_qs, u"a.ini"_qs, u"--check"_qs}, ShellCommand::Check, {}, "", ""},
        {{u"--status"_qs}, ShellCommand::Status, {}, "", ""},
        {{u"--get"_qs, u"Skins/Skin Name"_qs}, ShellCommand::Get, {}, "Skins/Skin Name", ""},
        {{u"--set"_qs, u"FTP/Host=a=b"_qs, u"Form/Left=-5"_qs, u"--set-file"_qs,
          u"HTML Template/Header=h.html"_qs},
         ShellCommand::Set,
         {{u"FTP/Host"_qs, u"a=b"_qs, false},
          {u"Form/Left"_qs, u"-5"_qs, false},
          {u"HTML Template/Header"_qs, u"h.html"_qs, true}},
         "",
         ""},
        {{u"--set"_qs, u"FTP/Host="_qs},
         ShellCommand::Set,
         {{u"FTP/Host"_qs, u""_qs, false}},
         "",
         ""},
        {{u"--set-password"_qs, u"database"_qs}, ShellCommand::SetPassword, {}, "database", ""},
        {{u"--render"_qs}, ShellCommand::Render, {}, "", ""},
        {{u"--render"_qs, u"out.html"_qs}, ShellCommand::Render, {}, "out.html", ""},
        {{u"--set"_qs}, ShellCommand::Set, {}, "", "--set needs at least one Section/Key=value"},
        {{u"--set"_qs, u"FTP/Host"_qs},
         ShellCommand::Set,
         {},
         "",
         "--set needs Section/Key=value, not \"FTP/Host\""},
        {{u"--get"_qs}, ShellCommand::Get, {}, "", "--get needs a key: --get Section/Key"},
        {{u"--set-password"_qs, u"icecast"_qs},
         ShellCommand::SetPassword,
         {},
         "",
         "--set-password needs ftp, shoutcast, database or webhook"},
        {{u"--list"_qs, u"--check"_qs},
         ShellCommand::Check,
         {},
         "",
         "--list and --check are two commands; give one at a time"},
        {{u"--headless"_qs, u"--status"_qs},
         ShellCommand::Status,
         {},
         "",
         "--status is a command of its own; it does not go with --headless"},
        {{u"--render"_qs, u"--headless"_qs},
         ShellCommand::Render,
         {},
         "",
         "--render is a command of its own; it does not go with --headless"},
    };
    // On an error, only the error text and the command are checked: "--list --check" reports
    // Check, the later of the two commands.
    for (const Case &c : cases) {
        const CommandLine line = ParseCommandLine(QStringList{u"oravine"_qs} + c.arguments);
        const QString label = c.arguments.join(u' ');
        EXPECT_EQ(line.error, QString::fromUtf8(c.error)) << label.toStdString();
        EXPECT_EQ(line.command, c.command) << label.toStdString();
        // The assignments and other values of an error case are left at their defaults and not
        // compared.
        if (*c.error)
            continue;
        EXPECT_EQ(line.assignments, c.assignments) << label.toStdString();
        // For List, Check, Status and Set the chain falls through to renderFile, which those cases
        // expect to be empty.
        const QString other = line.command == ShellCommand::Get           ? line.keyName
                              : line.command == ShellCommand::SetPassword ? line.passwordOutlet
                                                                          : line.renderFile;
        EXPECT_EQ(other, QString::fromUtf8(c.other)) << label.toStdString();
        // No accepted shell command case gives --headless, and each combination that does is an
        // error above.
        EXPECT_FALSE(line.headless) << label.toStdString();
    }
}

} // namespace
