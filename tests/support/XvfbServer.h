#pragma once

#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb), reachable through its Unix socket
// only, for running the window on a real display. It picks a free display
// number itself and is stopped when this object dies. No window manager runs
// on it.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False (with the reason in Error()) when the server did not come up.
    bool IsRunning() const { return !m_display.isEmpty(); }
    QString Error() const { return m_error; }

    // The value for DISPLAY, as ":N".
    QString Display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};
