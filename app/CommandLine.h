#pragma once

#include <QString>
#include <QStringList>

// What the program was asked to do on its command line.
struct CommandLine {
    bool headless = false; // --headless: publish without a window
    QString settingsPath;  // --settings FILE (or --settings=FILE); empty: the default place
    bool help = false;     // --help, -h
    bool version = false;  // --version
    QString error;         // set when the line cannot be understood
};

// `arguments` as main() got them, the program's name first. Options of one
// dash and their values are left to Qt (-platform, -style, ...).
CommandLine ParseCommandLine(const QStringList &arguments);

// The text --help prints.
QString UsageText();

// "Oravine <version>".
QString VersionText();
