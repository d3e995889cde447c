#pragma once

#include <QString>

// Where an outlet reports a result (the engine passes it on to its output):
// one line for the message area, and the time of a success for a status panel.
class MessageSink {
public:
    virtual ~MessageSink() = default;

    virtual void AppendMessage(const QString &line) = 0;
    virtual void SetStatusPanel(int index, const QString &text) = 0;
};
