/*
 * Names the program, gives it the window font, and catches any exception that escapes event
 * delivery.
 */
#include "Application.h"

#include "ErrorBox.h"
#include "WindowFont.h"

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Oravine"));
    setApplicationDisplayName(QStringLiteral("Oravine"));
    setFont(WindowFont());
}

bool Application::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The exception goes to the general error box; returning false reports the event as not
        // handled, and the program keeps running.
        ShowCurrentException();
        return false;
    }
}
