#pragma once

#include "MessageSink.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Keeps the results an outlet reports from its own thread, for the test's.
class ResultLog final : public MessageSink {
public:
    void Report(const OutletResult &result) override {
        const std::lock_guard lock(m_mutex);
        m_results.append(result);
    }

    QList<OutletResult> Results() const {
        const std::lock_guard lock(m_mutex);
        return m_results;
    }

    // The texts of the results with `outcome`, in the order reported.
    QStringList Texts(Outcome outcome) const {
        QStringList texts;
        for (const OutletResult &result : Results())
            if (result.outcome == outcome)
                texts.append(result.text);
        return texts;
    }

private:
    mutable std::mutex m_mutex;
    QList<OutletResult> m_results;
};

// Holds a test server's answer until the test opens it, so a job stays
// running as long as the test needs (never longer than a minute).
class AnswerGate {
public:
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::minutes(1), [this] { return m_open; });
    }
    void Open() {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};
