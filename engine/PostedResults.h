#pragma once

#include "EngineOutput.h"
#include "MessageSink.h"

#include <QObject>

#include <mutex>
#include <vector>

// Where an outlet on a thread of its own reports: each result is passed to
// the output on the thread of `context` (the engine's), in the order reported,
// and dropped once `context` is gone.
//
// The results cross over through a list of our own under a std::mutex rather
// than inside Qt's posted event alone, so that the hand-over is one the race
// detector can see (Qt's own locks are not built for it).
class PostedResults final : public MessageSink {
public:
    PostedResults(QObject &context, EngineOutput &output)
        : m_context(context)
        , m_output(output) {}

    void Report(const OutletResult &result) override {
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.push_back(result);
        }
        QMetaObject::invokeMethod(
            &m_context, [this] { Deliver(); }, Qt::QueuedConnection);
    }

private:
    void Deliver() {
        std::vector<OutletResult> results;
        {
            const std::lock_guard lock(m_mutex);
            results.swap(m_waiting);
        }
        for (const OutletResult &result : results)
            m_output.Report(result);
    }

    QObject &m_context;
    EngineOutput &m_output;
    std::mutex m_mutex;
    std::vector<OutletResult> m_waiting;
};
