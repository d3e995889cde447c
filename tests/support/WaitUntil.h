#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Polls `done` every 50 ms until it holds or `ms` have passed; whether it
// held. The event loop does not run meanwhile: for waiting on another process
// or thread, where QTest::qWaitFor would also deliver this thread's events.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 20000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}
