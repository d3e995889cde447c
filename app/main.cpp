#include "Application.h"
#include "FormMain.h"
#include "SignalCloser.h"

int main(int argc, char **argv) {
    Application application(argc, argv);
    // A top-level window has its own task bar button; closing it ends the program.
    application.setQuitOnLastWindowClosed(true);
    TFormMain FormMain;
    const SignalCloser closer(&FormMain);
    FormMain.show();
    return application.exec();
}
