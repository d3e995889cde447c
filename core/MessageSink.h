#pragma once

#include <QString>

// What an outlet needs of the window to report a result: one line appended to
// the message area, and the time of a success in a status bar panel.
class MessageSink {
public:
    virtual ~MessageSink() = default;

    virtual void AppendMessage(const QString &line) = 0;
    virtual void SetStatusPanel(int index, const QString &text) = 0;
};
