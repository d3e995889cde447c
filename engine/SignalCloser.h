#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Runs `close` (which saves the settings and ends the program) when the
// process gets SIGTERM or SIGINT. SIGUSR1 runs `reload` (read the settings
// file again; oravine --set sends it) and is ignored without one. SIGHUP runs
// `reload` too (the service convention) unless `hangUp` says it closes, or
// there is no `reload`: a closed terminal or ssh session must not kill a copy
// without saving. The
// signal handler only writes the signal's number to a pipe; the callbacks run
// on the main thread when the socket notifier sees it, also while a box is
// open. Widget-free, so the program without a window uses it too. One
// instance at a time.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    enum class HangUp { Reloads, Closes };

    explicit SignalCloser(std::function<void()> close, std::function<void()> reload = {},
                          HangUp hangUp = HangUp::Reloads, QObject *parent = nullptr);
    ~SignalCloser() override;

private:
    void OnSignalByte();

    std::function<void()> m_close;
    std::function<void()> m_reload;
    HangUp m_hangUp;
    QSocketNotifier *m_notifier = nullptr;
};
