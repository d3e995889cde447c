#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

// Closes the window through its ordinary close path (so the settings are saved)
// when the process gets SIGTERM or SIGINT, and when the desktop session ends.
// The signal handler only writes one byte to a pipe; the closing itself runs on
// the GUI thread when the socket notifier sees that byte. One instance at a time.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    // `window` is not owned; a window already gone is left alone.
    explicit SignalCloser(QWidget *window, QObject *parent = nullptr);
    ~SignalCloser() override;

private:
    void OnSignalByte();
    void CloseWindow();

    QPointer<QWidget> m_window;
    QSocketNotifier *m_notifier = nullptr;
};
