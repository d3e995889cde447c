#pragma once

#include <QApplication>

// The application object: names the program "Oravine" and, as a last line of
// defence, turns an exception escaping any event handler into the general error
// box instead of ending the process. The window's own handlers are guarded
// already; this catches what a future handler forgets.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
