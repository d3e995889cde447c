#include "Application.h"
#include "CommandLine.h"
#include "FormMain.h"
#include "SignalCloser.h"

#include <QIcon>

namespace {

QStringList ArgumentsOf(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char **argv) {
    // Help, version and a mistyped option are answered before any application
    // object exists, so they work without a display.
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    if (const std::optional<int> exitCode = AnswerWithoutStarting(commandLine))
        return *exitCode;

    Application application(argc, argv);
    // A top-level window has its own task bar button; closing it ends the program.
    application.setQuitOnLastWindowClosed(true);
    // The same icon as the desktop entry's; the desktop file name lets Wayland
    // compositors match the window to that entry.
    application.setWindowIcon(QIcon(QStringLiteral(":/icons/oravine.svg")));
    application.setDesktopFileName(QStringLiteral("org.oravine.Oravine"));
    TFormMain FormMain;
    const SignalCloser closer(&FormMain);
    FormMain.show();
    return application.exec();
}
