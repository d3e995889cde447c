#include "Application.h"
#include "CommandLine.h"
#include "ConsoleEcho.h"
#include "FormMain.h"
#include "Headless.h"
#include "InstanceLock.h"
#include "SettingsLocation.h"
#include "ShellCommands.h"
#include "SignalCloser.h"

#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <csignal>

namespace {

QStringList ArgumentsOf(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char **argv) {
    // oravine --set tells the copy holding the lock to read its settings
    // again with this signal; until the handler stands it must not kill.
    std::signal(SIGUSR1, SIG_IGN);
    // Help, version and a mistyped option are answered before any application
    // object exists, so they work without a display.
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    if (const std::optional<int> exitCode = AnswerWithoutStarting(commandLine))
        return *exitCode;
    if (commandLine.command != ShellCommand::None)
        return RunShellCommand(argc, argv, commandLine);
    if (commandLine.headless)
        return RunHeadless(argc, argv, commandLine);

    Application application(argc, argv);
    // A top-level window has its own task bar button; closing it ends the program.
    application.setQuitOnLastWindowClosed(true);
    // The same icon as the desktop entry's; the desktop file name lets Wayland
    // compositors match the window to that entry.
    application.setWindowIcon(QIcon(QStringLiteral(":/icons/oravine.svg")));
    application.setDesktopFileName(QStringLiteral("org.oravine.Oravine"));

    FormMainOptions options;
    options.settingsPath = QFileInfo(commandLine.settingsPath.isEmpty() ? DefaultSettingsPath()
                                                                        : commandLine.settingsPath)
                               .absoluteFilePath();
    MakeSettingsFolder(options.settingsPath);
    InstanceLock lock(options.settingsPath);
    if (const std::optional<QString> refusal = lock.Take()) {
        // Nothing runs yet, so this box may wait; the file stays untouched.
        EchoToConsole(*refusal);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Oravine"), *refusal,
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }

    // Installed before the window is built: a signal that comes while it loads
    // closes it once it stands.
    TFormMain *window = nullptr;
    bool signalled = false;
    // A hang-up closes the window (its terminal is gone); oravine --set asks
    // it to take the edited keys into its fields and go on.
    const SignalCloser closer(
        [&window, &signalled] {
            if (window)
                window->CloseForSignal();
            else
                signalled = true;
        },
        [&window] {
            // Before the window stands, loading reads the file anyway.
            if (window)
                window->ReloadSettingsForSignal();
        },
        SignalCloser::HangUp::Closes);
    TFormMain formMain(options);
    window = &formMain;
    if (signalled)
        QTimer::singleShot(0, &formMain, [&formMain] { formMain.CloseForSignal(); });
#ifndef QT_NO_SESSIONMANAGER
    // The end of the desktop session closes like a signal.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &formMain,
                     [&formMain](QSessionManager &) { formMain.CloseForSignal(); });
#endif
    formMain.show();
    return application.exec();
}
