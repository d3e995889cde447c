#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Runs `close` (which saves the settings and ends the program) when the
// process gets SIGTERM or SIGINT, and SIGHUP runs `reload` (the service
// convention: read the settings file again) or, without one, `close` too: a
// closed terminal or ssh session must not kill a copy without saving. The
// signal handler only writes the signal's number to a pipe; the callbacks run
// on the main thread when the socket notifier sees it, also while a box is
// open. Widget-free, so the program without a window uses it too. One
// instance at a time.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    explicit SignalCloser(std::function<void()> close, std::function<void()> reload = {},
                          QObject *parent = nullptr);
    ~SignalCloser() override;

private:
    void OnSignalByte();

    std::function<void()> m_close;
    std::function<void()> m_reload;
    QSocketNotifier *m_notifier = nullptr;
};
