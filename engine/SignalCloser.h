#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Runs `close` (which saves the settings and ends the program) when the
// process gets SIGTERM or SIGINT. The
// signal handler only writes one byte to a pipe; `close` runs on the main
// thread when the socket notifier sees that byte, also while a box is open.
// Widget-free, so the program without a window uses it too. One instance at a time.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    explicit SignalCloser(std::function<void()> close, QObject *parent = nullptr);
    ~SignalCloser() override;

private:
    void OnSignalByte();

    std::function<void()> m_close;
    QSocketNotifier *m_notifier = nullptr;
};
