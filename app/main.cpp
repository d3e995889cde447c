#include "Application.h"
#include "ConsoleEcho.h"
#include "FormMain.h"
#include "InstanceLock.h"
#include "SettingsLocation.h"
#include "SignalCloser.h"

#include <QMessageBox>
#include <QSessionManager>

int main(int argc, char **argv) {
    Application application(argc, argv);
    // A top-level window has its own task bar button; closing it ends the program.
    application.setQuitOnLastWindowClosed(true);

    FormMainOptions options;
    options.settingsPath = DefaultSettingsPath();
    InstanceLock lock(options.settingsPath);
    if (const std::optional<QString> refusal = lock.Take()) {
        // Nothing runs yet, so this box may wait; the file stays untouched.
        EchoToConsole(*refusal);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Oravine"), *refusal, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }

    TFormMain FormMain(options);
    const SignalCloser closer([&FormMain] { FormMain.CloseForSignal(); });
#ifndef QT_NO_SESSIONMANAGER
    // The end of the desktop session closes like a signal.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &FormMain,
                     [&FormMain](QSessionManager &) { FormMain.CloseForSignal(); });
#endif
    FormMain.show();
    return application.exec();
}
