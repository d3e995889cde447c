#pragma once

#include "OravineError.h"
#include "OutletResult.h"

#include <QString>

class OutletHealth;

// What the engine reports, recorded against each outlet in the history: the
// outlets' results, database messages, general errors (a box in the window, a
// line without one) and refresh cycles. The window and the program without a
// window both record through it, so their history files read alike. What the
// message area, the boxes and standard error show stays as it is.
class HealthRecorder {
public:
    explicit HealthRecorder(OutletHealth &health)
        : m_health(health) {}

    // A result of the FTP upload or the title update, as its line or box shows it;
    // a note of a retry also tells the outlet's light when it comes.
    void Result(const OutletResult &result);
    // A message of the database worker.
    void DataBaseMessage(const QString &message);
    // The message of a general error (the window's box). A refresh cycle's
    // error that CycleFailed recorded already is not recorded again.
    void ErrorBox(const QString &message);

    // Before a refresh cycle: a playout log that cannot be read turns its light
    // red with the reason ("not found", "is a folder", "cannot be read"), once
    // per reason, without a box; one that can be read again after such a
    // reason turns it green.
    void BeforeCycle(const QString &logPath);
    // The refresh cycle read and showed the playout log.
    void LogRead(const QString &logPath);
    // The refresh cycle ended with `message`, which its error box will show.
    void CycleFailed(const OravineError &error, const QString &logPath);

private:
    OutletHealth &m_health;
    QString m_cycleError; // recorded by CycleFailed, its box still to come
};
