#include "Application.h"
#include "CommandLine.h"
#include "ConsoleEcho.h"
#include "FormMain.h"
#include "Headless.h"
#include "InstanceLock.h"
#include "LogWatchHook.h"
#include "SettingsLocation.h"
#include "SignalCloser.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(arguments);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(commandLine.error), qPrintable(UsageText()));
        return 2;
    }
    if (commandLine.help) {
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    }
    if (commandLine.version) {
        std::puts(qPrintable(VersionText()));
        return 0;
    }
    if (commandLine.headless)
        return RunHeadless(argc, argv, commandLine);

    Application application(argc, argv);
    // A top-level window has its own task bar button; closing it ends the program.
    application.setQuitOnLastWindowClosed(true);

    FormMainOptions options;
    options.settingsPath = QFileInfo(commandLine.settingsPath.isEmpty()
                                         ? DefaultSettingsPath()
                                         : commandLine.settingsPath)
                               .absoluteFilePath();
    MakeSettingsFolder(options.settingsPath);
    InstanceLock lock(options.settingsPath);
    if (const std::optional<QString> refusal = lock.Take()) {
        // Nothing runs yet, so this box may wait; the file stays untouched.
        EchoToConsole(*refusal);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Oravine"), *refusal, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }

    // Installed before the window is built: a signal that comes while it loads
    // is handled as soon as the event loop runs.
    TFormMain *window = nullptr;
    bool signalled = false;
    const SignalCloser closer([&window, &signalled] {
        if (window)
            window->CloseForSignal();
        else
            signalled = true;
    });
    TFormMain FormMain(options);
    window = &FormMain;
    if (signalled)
        QTimer::singleShot(0, &FormMain, [&FormMain] { FormMain.CloseForSignal(); });
    const LogWatchHook watch(FormMain.PublishingEngine());
#ifndef QT_NO_SESSIONMANAGER
    // The end of the desktop session closes like a signal.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &FormMain,
                     [&FormMain](QSessionManager &) { FormMain.CloseForSignal(); });
#endif
    FormMain.show();
    return application.exec();
}
