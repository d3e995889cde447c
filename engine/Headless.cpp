/*
 * Starts the engine without a window. It resolves the settings path and refuses to start when the
 * file cannot be read (exit 2) or another copy holds its lock (exit 1), in that order. It then
 * builds the console output, the service manager and the engine, and gives SignalCloser two
 * handlers. The first saves the settings, prints each text the save returns, and ends the event
 * loop with 1 only when saving threw. The second reads the settings again and prints which keys
 * changed.
 */
#include "Headless.h"

#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "Engine.h"
#include "ErrorText.h"
#include "IniFile.h"
#include "InstanceLock.h"
#include "OravineError.h"
#include "ServiceManager.h"
#include "SettingsCommands.h"
#include "SettingsLocation.h"
#include "SignalCloser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

int RunHeadless(int &argc, char **argv, const CommandLine &commandLine) {
    QCoreApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Oravine"));

    // An empty settings path falls back to the default; it is made absolute so the lock, the load
    // and the messages all name one file.
    const QString settingsPath =
        QFileInfo(commandLine.settingsPath.isEmpty() ? DefaultSettingsPath()
                                                     : commandLine.settingsPath)
            .absoluteFilePath();
    MakeSettingsFolder(settingsPath);
    try {
        // Running on defaults would publish with the wrong settings and then
        // overwrite the file at the end: better not to start.
        IniFile::Load(settingsPath);
    } catch (const OravineError &error) {
        ConsoleOutput::Line(ErrorBoxText(error.Message()), ConsoleOutput::Priority::Error);
        return 2;
    }
    InstanceLock lock(settingsPath);
    if (const std::optional<QString> refusal = lock.Take()) {
        ConsoleOutput::Line(*refusal, ConsoleOutput::Priority::Error);
        return 1;
    }

    ConsoleOutput output;
    ServiceManager service;
    output.SetServiceManager(&service);
    Engine engine(settingsPath, output);
    // Before loading: a signal that comes meanwhile is handled once the loop runs.
    const SignalCloser closer(
        [&engine] {
            int code = 0;
            try {
                for (const QString &text : engine.SaveSettings())
                    ConsoleOutput::Line(ErrorBoxText(text), ConsoleOutput::Priority::Error);
            } catch (const OravineError &error) {
                ConsoleOutput::Line(ErrorBoxText(error.Message()), ConsoleOutput::Priority::Error);
                // Texts returned by a save that did not throw still end with 0; only a thrown
                // error gives 1.
                code = 1;
            }
            QCoreApplication::exit(code);
        },
        [&engine, &settingsPath] {
            ConsoleOutput::Line(ReloadReport(settingsPath, engine.ReloadSettings()));
        });
    ConsoleOutput::Line(QStringLiteral("Oravine runs without a window, with the settings of ") +
                        QDir::toNativeSeparators(settingsPath));
    engine.Start();
    // Readiness is sent only after the engine has started, so the exec below is the loop the
    // watchdog pings come from.
    service.Ready();
    return application.exec();
}
