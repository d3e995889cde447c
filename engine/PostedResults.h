#pragma once

#include "EngineOutput.h"
#include "MessageSink.h"

#include <QObject>

// Where an outlet on a thread of its own reports: each result is passed to
// the output on the thread of `context` (the engine's), in the order reported,
// and dropped once `context` is gone.
class PostedResults final : public MessageSink {
public:
    PostedResults(QObject &context, EngineOutput &output)
        : m_context(context)
        , m_output(output) {}

    void Report(const OutletResult &result) override {
        QMetaObject::invokeMethod(
            &m_context, [output = &m_output, result] { output->Report(result); },
            Qt::QueuedConnection);
    }

private:
    QObject &m_context;
    EngineOutput &m_output;
};
