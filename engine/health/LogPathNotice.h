#pragma once

#include <QString>

#include <optional>

// The playout log's problems as lines for a program without a light to turn
// red: one line when the log becomes missing, a folder, a symbolic link that
// leads nowhere or otherwise unreadable, one when it can be read again, and
// nothing on the ticks in between.
class LogPathNotice {
public:
    // Looks at `logPath` before a refresh cycle. The line to print when its
    // state changed since the last look ("Playout log: not found (PATH)",
    // "Playout log: can be read again (PATH)"); nothing otherwise. A log that
    // was never a problem says nothing.
    std::optional<QString> Check(const QString &logPath);

private:
    QString m_told; // the problem line printed last; empty while the log reads
};
