/*
 * Calls posted from any thread are queued under the mutex and run on this object's thread; only a
 * post into an empty list queues a RunAll wake-up.
 */
#include "PostedCalls.h"

void PostedCalls::Post(std::function<void()> call) {
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = m_calls.empty();
        m_calls.push_back(std::move(call));
    }
    // One wake-up for all that wait.
    if (first)
        QMetaObject::invokeMethod(this, "RunAll", Qt::QueuedConnection);
}

void PostedCalls::RunAll() {
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping the list out lets the calls run without the lock, so a call that posts again
        // starts a new list with its own wake-up.
        calls.swap(m_calls);
    }
    for (const std::function<void()> &call : calls)
        call();
}
